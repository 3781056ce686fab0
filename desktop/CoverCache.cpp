// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoverCache.h"

#include <dirent.h>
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

// Leaves the kKeptCovers files with the latest modification times; temporary files (".cover-")
// and anything else whose name starts with "." are not counted.
void Prune(const String& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::pair<timespec, String>> covers;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        const String path = folder + entry->d_name;
        if (entry->d_name[0] != '.' && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            covers.emplace_back(info.st_mtim, path);
    }
    ::closedir(dir);
    if (covers.size() <= kKeptCovers)
        return;
    const auto older = [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec : a.first.tv_nsec < b.first.tv_nsec;
    };
    const auto extra = std::ptrdiff_t(covers.size() - kKeptCovers);
    std::partial_sort(covers.begin(), covers.begin() + extra, covers.end(), older);
    for (auto it = covers.begin(); it != covers.begin() + extra; ++it)
        ::unlink(it->second.c_str());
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
        Prune(folder);
    }
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString();
}
