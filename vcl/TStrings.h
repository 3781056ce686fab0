// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line list of a memo: the buffer through which bookmark files are read and written.
// Lines are kept byte for byte as added or read; reading one gives at most MaxLineLength
// characters of it.

#include <cstddef>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "SysUtils.h"

class TStrings {
public:
    // A bookmark is two lines, a path at most PATH_MAX (4096) bytes: 1 MiB is far above any
    // real one and bounds what a stray huge file can cost.
    static constexpr std::size_t Capacity = 1 << 20;
    static constexpr std::size_t MaxLineLength = 4096;

    void Clear() { FLines.clear(); }
    void Add(const String& line) { FLines.push_back(line); }
    int Count() const { return static_cast<int>(FLines.size()); }

    // Line index without its break, at most MaxLineLength characters; empty when there is none.
    String Strings(int index) const;
    String operator[](int index) const { return Strings(index); }

    // Every line followed by CR LF.
    String Text() const;

    // Replaces the lines by text before its first NUL; a line ends at CR LF, CR or LF, and a
    // break at the very end starts no further line.
    void SetText(std::string_view text);

    // SetText with the text of a regular file. Raises EFOpenError, EReadError or
    // EInvalidOperation (more than Capacity bytes before the first NUL), leaving the list empty.
    void LoadFromFile(const String& fileName);

    // Writes Text(). The old file stays as it was unless the whole new text reached the disk:
    // raises EFCreateError when the file cannot be created, EWriteError when not everything
    // could be written. A new file gets mode less the umask: 0644 as any file the program
    // creates, or 0600 for what only its user should read.
    void SaveToFile(const String& fileName, mode_t mode = 0644) const;

private:
    std::vector<String> FLines;
};
