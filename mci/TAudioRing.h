// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The byte ring between the decoder thread (the one writer) and the audio callback (the one
// reader), with the one mutex and condition variable they share. The reader never waits: it
// holds the lock for one copy. The writer waits while the ring is full. Flush discards what is
// queued and starts a new generation, which wakes a waiting writer and makes it drop the rest of
// what it was writing, so a stop or seek never waits for the decoder.
//
// The ring also counts what the reader took since the last flush, and when it last took
// something, which is all the position needs. It can be broken for good when its reader is
// gone, which ends every wait of the writer.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mci {

class TAudioRing {
public:
    using TClock = std::chrono::steady_clock;

    explicit TAudioRing(std::size_t capacity);

    // Writer: queues all of data unless the ring is flushed or broken meanwhile (returns false).
    bool Write(const uint8_t* data, std::size_t count, uint64_t generation);
    // Writer: waits until the reader has taken everything of generation and at least afterLastRead
    // has passed since it last took something; false when flushed or broken first.
    bool WaitDrained(uint64_t generation, TClock::duration afterLastRead);

    // Reader (the audio callback): copies up to count bytes, returns how many; never waits.
    std::size_t Read(uint8_t* out, std::size_t count);

    // Any thread: discards what is queued and returns the new generation.
    uint64_t Flush();
    // Any thread: the reader is gone; every write and wait fails from now on.
    void Break();

    struct TReadCount {
        uint64_t Generation;
        uint64_t Bytes;              // taken by the reader since the flush
        TClock::time_point LastRead; // when it last took bytes
    };
    TReadCount ReadCount() const;

private:
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<uint8_t> FData;
    bool FBroken = false;
    std::size_t FHead = 0;  // next byte to read
    std::size_t FSize = 0;  // bytes queued
    uint64_t FGeneration = 0;
    uint64_t FReadBytes = 0;
    TClock::time_point FLastRead;
};

} // namespace mci
