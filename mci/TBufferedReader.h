// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a file for a decoding library through a large buffer. The libraries' own readers ask the
// system for a few bytes at a time (libmpg123 a frame header, then the frame), which dominates a
// seek that has to walk the frames of a long file. Each library's callbacks sit in its decoder.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace mci {

class TBufferedReader {
public:
    explicit TBufferedReader(int fd);

    // As POSIX read and lseek, on the reader's own offset.
    ssize_t Read(void* out, std::size_t count);
    off_t Seek(off_t offset, int whence);
    off_t Tell() const { return FOffset; }
    // The file's size, or -1 with errno set.
    off_t Size() const;

    // errno of the last read the system refused, 0 if none.
    int Error() const { return FError; }

    // The shapes mpg123_replace_reader_handle takes; handle is a TBufferedReader.
    static ssize_t ReadHandle(void* handle, void* out, std::size_t count);
    static off_t SeekHandle(void* handle, off_t offset, int whence);

private:
    bool Fill();

    int FFd;
    std::vector<uint8_t> FBuffer;
    off_t FBufferStart = 0;    // file offset of FBuffer[0]
    std::size_t FBufferFill = 0;
    off_t FOffset = 0;
    int FError = 0;
};

} // namespace mci
