// SPDX-License-Identifier: GPL-3.0-or-later
#include "TStrings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out.
class TFileHandle {
public:
    explicit TFileHandle(int fd) : FFd(fd) {}
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle() { Close(); }

    int Fd() const { return FFd; }
    void Reset(int fd)
    {
        Close();
        FFd = fd;
    }
    bool IsOpen() const { return FFd >= 0; }
    // False when the kernel reports a late write failure (for example on NFS).
    bool Close()
    {
        const int fd = std::exchange(FFd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd;
};

String ReadText(const String& fileName)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    TFileHandle file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode))
        throw EFOpenError(Format(SysConst::SFOpenError, fileName));

    // Stops at the first NUL, which ends the text, or one byte past Capacity, which is too much.
    String text;
    char chunk[64 * 1024];
    for (;;) {
        const std::size_t want = std::min(sizeof chunk, TStrings::Capacity + 1 - text.size());
        const ssize_t got = ::read(file.Fd(), chunk, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EReadError(SysConst::SReadError);
        if (got == 0)
            return text;
        const auto* nul = static_cast<const char*>(std::memchr(chunk, 0, static_cast<std::size_t>(got)));
        text.append(chunk, nul ? static_cast<std::size_t>(nul - chunk) : static_cast<std::size_t>(got));
        if (nul)
            return text;
        if (text.size() > TStrings::Capacity)
            throw EInvalidOperation(SysConst::SMemoTooLarge);
    }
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

// A new file in the target's folder, so that a rename can replace the target in one step.
String CreateTempIn(const String& folder, const String& fileName, mode_t mode, TFileHandle& file)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const String name = folder + ".tmp-" + std::to_string(random()) + std::to_string(random());
        file.Reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
        if (file.IsOpen())
            return name;
        if (errno != EEXIST)
            break;
    }
    throw EFCreateError(Format(SysConst::SFCreateError, fileName));
}

// Replaces fileName by text, or leaves it as it was and raises.
void ReplaceFile(const String& fileName, std::string_view text, mode_t mode)
{
    const String folder = ExtractFilePath(fileName);
    TFileHandle file(-1);
    const String temp = CreateTempIn(folder, fileName, mode, file);
    const bool written = WriteAll(file.Fd(), text) && ::fsync(file.Fd()) == 0 && file.Close();
    const int renameError = written && ::rename(temp.c_str(), fileName.c_str()) != 0 ? errno : 0;
    if (!written || renameError != 0) {
        ::unlink(temp.c_str());
        if (IsCreateError(renameError))
            throw EFCreateError(Format(SysConst::SFCreateError, fileName));
        throw EWriteError(SysConst::SWriteError);
    }
    // Makes the rename itself survive a crash. A failure is not reported: the new text is in
    // place, and at worst a crash brings the intact old file back. Some file systems refuse it.
    TFileHandle directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.IsOpen())
        ::fsync(directory.Fd());
}

} // namespace

String TStrings::Strings(int index) const
{
    if (index < 0 || index >= Count())
        return String();
    return LeftStr(FLines[static_cast<std::size_t>(index)], MaxLineLength);
}

void TStrings::LoadFromFile(const String& fileName)
{
    Clear();
    SetText(ReadText(fileName));
}

void TStrings::SaveToFile(const String& fileName, mode_t mode) const
{
    ReplaceFile(fileName, Text(), mode);
}

String TStrings::Text() const
{
    String text;
    for (const String& line : FLines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStrings::SetText(std::string_view text)
{
    Clear();
    text = text.substr(0, text.find('\0'));
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        Add(String(text.substr(start, i - start)));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        Add(String(text.substr(start)));
}
