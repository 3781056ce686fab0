// SPDX-License-Identifier: GPL-3.0-or-later
#include "TFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view TemporaryPrefix = ".tmp-";
constexpr std::size_t TemporaryDigits = 20;  // two 32-bit random numbers in decimal
constexpr time_t StaleSeconds = 60;

bool IsTemporaryName(std::string_view name)
{
    if (!name.starts_with(TemporaryPrefix))
        return false;
    name.remove_prefix(TemporaryPrefix.size());
    return !name.empty() && name.size() <= TemporaryDigits
        && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// path's last TFolder::OwnLevels names, base set to what comes before them.
std::vector<String> OwnNames(const String& path, String& base)
{
    std::vector<String> names;
    std::size_t end = path.find_last_not_of('/');
    std::size_t start = 0;
    while (end != String::npos && names.size() < std::size_t(TFolder::OwnLevels)) {
        const std::size_t slash = path.rfind('/', end);
        start = slash == String::npos ? 0 : slash + 1;
        names.insert(names.begin(), path.substr(start, end + 1 - start));
        end = slash == String::npos || slash == 0 ? String::npos : path.find_last_not_of('/', slash);
    }
    base = path.substr(0, start);
    return names;
}

TFileHandle OpenDirectory(int at, const char* path, int flags)
{
    return TFileHandle(::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
}

// Each regular file of the folder fd, as seen without following a link.
void ForEachFile(int fd, const std::function<void(const char* name, const struct stat& info)>& take)
{
    // A description of its own, which the listing owns: reading moves no position of fd's.
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            take(entry->d_name, info);
    }
    ::closedir(dir);
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Errors of rename that say the name cannot be a file there, not that the data did not fit.
bool IsCreateError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EBUSY:
        return true;
    default:
        return false;
    }
}

} // namespace

TFolder TFolder::Open(const String& path)
{
    TFolder folder(path);
    folder.FHandle = OpenDirectory(AT_FDCWD, path.empty() ? "." : path.c_str(), 0);
    if (!folder.IsOpen())
        folder.Fail(errno, path);
    return folder;
}

TFolder TFolder::OpenOwn(const String& path, bool make)
{
    TFolder folder(path);
    String at;
    const std::vector<String> names = OwnNames(path, at);
    if (make)
        ForceDirectories(at);
    TFileHandle handle = OpenDirectory(AT_FDCWD, at.empty() ? "." : at.c_str(), 0);
    int error = errno;
    for (const String& name : names) {
        if (!handle.IsOpen())
            break;
        if (make)
            ::mkdirat(handle.Fd(), name.c_str(), 0700);
        TFileHandle below = OpenDirectory(handle.Fd(), name.c_str(), O_NOFOLLOW);
        error = errno;
        // Linux says ENOTDIR for a link to a folder there; told as a link.
        struct stat info {};
        if (!below.IsOpen() && ::fstatat(handle.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(info.st_mode))
            error = ELOOP;
        handle = std::move(below);
        at += name + "/";
    }
    if (handle.IsOpen())
        folder.FHandle = std::move(handle);
    else
        folder.Fail(error, at.size() > 1 && at.ends_with('/') ? at.substr(0, at.size() - 1) : at);
    return folder;
}

void TFolder::Fail(int error, String path)
{
    FError = error;
    FFailedPath = std::move(path);
}

String TFolder::ErrorText() const
{
    if (FError == ELOOP)
        return FFailedPath + " is a symbolic link";
    return FFailedPath + ": " + std::strerror(FError);
}

bool TFolder::Has(const String& name) const
{
    struct stat info {};
    return ::fstatat(FHandle.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

TFileHandle TFolder::OpenFile(const String& name, int flags, mode_t mode) const
{
    return TFileHandle(::openat(FHandle.Fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

void TFolder::Replace(const String& name, std::string_view bytes, mode_t mode, bool durable) const
{
    const String shown = FPath + name;
    // A new name in this folder, so that a rename can replace the target in one step.
    std::random_device random;
    String temporary;
    TFileHandle file;
    for (int attempt = 0; attempt < 100 && IsOpen() && !file.IsOpen(); ++attempt) {
        temporary = String(TemporaryPrefix) + std::to_string(random()) + std::to_string(random());
        file = OpenFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
        if (!file.IsOpen() && errno != EEXIST)
            break;
    }
    if (!file.IsOpen())
        throw EFCreateError(Format(SysConst::SFCreateError, shown));
    const bool written = WriteAll(file.Fd(), bytes) && (!durable || ::fsync(file.Fd()) == 0) && file.Close();
    const int renameError =
        written && ::renameat(FHandle.Fd(), temporary.c_str(), FHandle.Fd(), name.c_str()) != 0 ? errno : 0;
    if (!written || renameError != 0) {
        ::unlinkat(FHandle.Fd(), temporary.c_str(), 0);
        if (IsCreateError(renameError))
            throw EFCreateError(Format(SysConst::SFCreateError, shown));
        throw EWriteError(SysConst::SWriteError);
    }
    // Makes the rename itself survive a crash. A failure is not reported: the new bytes are in
    // place, and at worst a crash brings the intact old file back. Some file systems refuse it.
    if (durable)
        ::fsync(FHandle.Fd());
}

void TFolder::KeepNewest(std::size_t keep, const std::function<bool(std::string_view name)>& counts,
                         std::uintmax_t bytes) const
{
    struct TFile {
        timespec Modified;
        String Name;
        std::uintmax_t Size;
    };
    std::vector<TFile> files;
    std::uintmax_t total = 0;
    ForEachFile(FHandle.Fd(), [&](const char* name, const struct stat& info) {
        if (!counts(name))
            return;
        files.push_back({info.st_mtim, name, std::uintmax_t(info.st_size)});
        total += std::uintmax_t(info.st_size);
    });
    std::sort(files.begin(), files.end(), [](const TFile& a, const TFile& b) {
        return std::tie(a.Modified.tv_sec, a.Modified.tv_nsec, a.Name) < std::tie(b.Modified.tv_sec, b.Modified.tv_nsec, b.Name);
    });
    // unlinkat removes a name that became a link since as the link, never what it points at.
    for (auto file = files.begin(); file != files.end() && (std::size_t(files.end() - file) > keep || total > bytes); ++file) {
        ::unlinkat(FHandle.Fd(), file->Name.c_str(), 0);
        total -= file->Size;
    }
}

void TFolder::RemoveStaleTemporaries() const
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ForEachFile(FHandle.Fd(), [&](const char* name, const struct stat& info) {
        if (IsTemporaryName(name) && info.st_mtim.tv_sec < now.tv_sec - StaleSeconds)
            ::unlinkat(FHandle.Fd(), name, 0);
    });
}
