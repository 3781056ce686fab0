// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoverCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string_view>

#include <QByteArray>
#include <QCryptographicHash>

#include "ApplicationId.h"
#include "TFolder.h"

namespace {

// A name the desktop's image loaders know the type by; they read the bytes anyway.
constexpr std::pair<std::string_view, std::string_view> kExtensions[] = {
    {"image/jpeg", ".jpg"}, {"image/png", ".png"}, {"image/gif", ".gif"},
    {"image/webp", ".webp"}, {"image/bmp", ".bmp"},
};
constexpr std::size_t kHashLength = 64;  // BLAKE2b-256 in hex

String Extension(const String& mimeType)
{
    for (const auto& [type, extension] : kExtensions)
        if (mimeType == type)
            return String(extension);
    return "";
}

// A name CacheCover gives: pruning counts these and nothing else of the folder.
bool IsCoverName(std::string_view name)
{
    if (name.size() < kHashLength || !std::all_of(name.begin(), name.begin() + kHashLength, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return false;
    const std::string_view extension = name.substr(kHashLength);
    return extension.empty() || std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const auto& known) {
               return known.second == extension;
           });
}

// Marks the cover there as used, so that pruning keeps it; false when it is not there whole (a
// crash after the rename may have left it short), which a write puts right.
bool MarkUsed(const TFolder& folder, const String& name, std::size_t size)
{
    const TFileHandle file = folder.OpenFile(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    return file.IsOpen() && ::fstat(file.Fd(), &info) == 0 && S_ISREG(info.st_mode)
        && std::uintmax_t(info.st_size) == size && ::futimens(file.Fd(), nullptr) == 0;
}

// Said once a run for each folder, not at each file opened.
void TellNotUsed(const TFolder& folder)
{
    static String told;
    if (told != folder.Path()) {
        told = folder.Path();
        std::cerr << "quillo: covers not cached: " << folder.ErrorText() << std::endl;
    }
}

} // namespace

String CoverFolder()
{
    return XdgBaseFolder("XDG_CACHE_HOME", ".cache") + ApplicationId + "/covers/";
}

String CacheCover(const String& folder, const std::vector<uint8_t>& cover, const String& mimeType)
{
    if (cover.empty())
        return "";
    const TFolder covers = TFolder::OpenOwn(folder, true);
    if (!covers.IsOpen()) {
        if (covers.Error() == ELOOP)
            TellNotUsed(covers);
        return "";
    }
    // BLAKE2b: a third of SHA-256's time on a 10 MB cover (bench/mci/TagsBench.cpp).
    const std::string_view bytes(reinterpret_cast<const char*>(cover.data()), cover.size());
    const String name = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                 QCryptographicHash::Blake2b_256)
                            .toHex()
                            .toStdString()
        + Extension(mimeType);
    if (!MarkUsed(covers, name, cover.size())) {
        // A cache: a cover lost in a crash is written again, so it is not synced to the disk.
        try {
            covers.Replace(name, bytes, 0600, false);
        } catch (const EStreamError&) {
            return "";
        }
        // The one just written stays, however large; of the others, the oldest go.
        covers.KeepNewest(kKeptCovers - 1, [&name](std::string_view other) { return IsCoverName(other) && other != name; },
                          kKeptCoverBytes - std::min<std::uintmax_t>(cover.size(), kKeptCoverBytes));
    }
    return "file://" + QByteArray::fromStdString(folder + name).toPercentEncoding("/").toStdString();
}
