// SPDX-License-Identifier: GPL-3.0-or-later
#include "TBufferedReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mci {

namespace {

// Serves reads from one window of the file held in memory, refilled with pread at the reader's own
// offset once that offset leaves the window. A seek only moves the offset, so the next read
// decides whether the system must be asked. The static forms turn a library's opaque handle back
// into the object.
constexpr std::size_t kBufferSize = 128 * 1024;

} // namespace

TBufferedReader::TBufferedReader(int fd) : FFd(fd), FBuffer(kBufferSize) {}

// Refills the buffer at the current offset; false at the end of the file or on an error.
bool TBufferedReader::Fill()
{
    ssize_t got;
    do
        got = pread(FFd, FBuffer.data(), FBuffer.size(), FOffset);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        FError = errno;
        return false;
    }
    FBufferStart = FOffset;
    // At the end of the file this leaves the window empty, so a later read asks the system again.
    FBufferFill = std::size_t(got);
    return got > 0;
}

ssize_t TBufferedReader::Read(void* out, std::size_t count)
{
    auto* to = static_cast<uint8_t*>(out);
    std::size_t done = 0;
    while (done < count) {
        // A window from 131072 holding 131072 bytes serves offset 200000 from index 68928; offset
        // 262144 needs a refill.
        if (FOffset < FBufferStart || FOffset >= FBufferStart + off_t(FBufferFill)) {
            // Bytes already copied are returned first: with 40 left, a read of 100 gives 40.
            if (!Fill())
                return FError != 0 && done == 0 ? -1 : ssize_t(done);
        }
        const std::size_t at = std::size_t(FOffset - FBufferStart);
        const std::size_t n = std::min(count - done, FBufferFill - at);
        std::memcpy(to + done, FBuffer.data() + at, n);
        done += n;
        FOffset += off_t(n);
    }
    return ssize_t(done);
}

off_t TBufferedReader::Seek(off_t offset, int whence)
{
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = FOffset;
    } else if (whence == SEEK_END) {
        if ((base = Size()) < 0)
            return -1;
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if (base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    FOffset = base + offset;
    return FOffset;
}

off_t TBufferedReader::Size() const
{
    struct stat info {};
    return fstat(FFd, &info) == 0 ? info.st_size : -1;
}

ssize_t TBufferedReader::ReadHandle(void* handle, void* out, std::size_t count)
{
    return static_cast<TBufferedReader*>(handle)->Read(out, count);
}

off_t TBufferedReader::SeekHandle(void* handle, off_t offset, int whence)
{
    return static_cast<TBufferedReader*>(handle)->Seek(offset, whence);
}

} // namespace mci
