// SPDX-License-Identifier: GPL-3.0-or-later
#include "TStrings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TFileHandle.h"
#include "TFolder.h"

namespace {

// Reads in chunks until a NUL or the end of the file and returns the bytes before it; every
// failure throws, so a caller never gets part of a text.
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
        // text holds at most Capacity bytes here, so want is at least 1 and a read of 0 can only
        // mean the end of the file.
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
        // Tested before the size, so exactly Capacity bytes followed by a NUL still pass.
        if (nul)
            return text;
        if (text.size() > TStrings::Capacity)
            throw EInvalidOperation(SysConst::SMemoTooLarge);
    }
}

} // namespace

String TStrings::Strings(int index) const
{
    // Checked while still signed: a negative index cast to size_t would be huge.
    if (index < 0 || index >= Count())
        return String();
    return LeftStr(FLines[static_cast<std::size_t>(index)], MaxLineLength);
}

void TStrings::LoadFromFile(const String& fileName)
{
    // Cleared before reading, so that a throw from ReadText leaves the list empty.
    Clear();
    SetText(ReadText(fileName));
}

void TStrings::SaveToFile(const String& fileName, mode_t mode) const
{
    TFolder::Open(ExtractFilePath(fileName)).Replace(ExtractFileName(fileName), Text(), mode, true);
}

String TStrings::Text() const
{
    // Takes the lines whole from FLines, not through Strings, which would cut long ones.
    String text;
    for (const String& line : FLines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStrings::SetText(std::string_view text)
{
    // text must not view this list's own lines, which are destroyed here.
    Clear();
    text = text.substr(0, text.find('\0'));
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        Add(String(text.substr(start, i - start)));
        // Takes CR LF as one break: "a\r\n\nb" gives "a", "" and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        Add(String(text.substr(start)));
}
