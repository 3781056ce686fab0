// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a file for libmpg123 through a large buffer. libmpg123's own reader asks the system for a
// few bytes at a time (a frame header, then the frame), which dominates a seek that has to walk
// the frames of a long file.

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
