// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoverCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include <QByteArray>
#include <QCryptographicHash>

#include "ApplicationId.h"

namespace {

// A name the desktop's image loaders know the type by; they read the bytes anyway.
String Extension(const String& mimeType)
{
    static const std::pair<std::string_view, std::string_view> kExtensions[] = {
        {"image/jpeg", ".jpg"}, {"image/png", ".png"}, {"image/gif", ".gif"},
        {"image/webp", ".webp"}, {"image/bmp", ".bmp"},
    };
    for (const auto& [type, extension] : kExtensions)
        if (mimeType == type)
            return String(extension);
    return "";
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += std::size_t(put);
    }
    return true;
}

// Another process's reader never sees half a cover: the bytes go to a temporary file, renamed
// into place once whole.
bool WriteAtomically(const String& folder, const String& path, const std::vector<uint8_t>& cover)
{
    String temporary = folder + ".cover-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, cover);
    if (::close(fd) == 0 && written && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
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
    // BLAKE2b: a third of SHA-256's time on a 10 MB cover (bench/mci/TagsBench.cpp).
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(cover.data()), qsizetype(cover.size())), QCryptographicHash::Blake2b_256);
    const String path = folder + hash.toHex().toStdString() + Extension(mimeType);
    // Already there: only marked as used, so that pruning keeps it.
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) {
        ForceDirectories(folder);
        if (!WriteAtomically(folder, path, cover))
            return "";
        // Temporary files (".cover-") and anything else whose name starts with "." do not count.
        KeepNewest(folder, kKeptCovers, [](std::string_view name) { return !name.starts_with('.'); });
    }
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString();
}
