// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The queue between a device's decoder thread (the one writer) and an output driver's own thread
// (the one reader), kept once for every driver: the sdl driver's audio callback and the tests' null
// driver's clock pull from it, the pulse driver pushes what its server has room for. It holds the
// one mutex and condition variable they share, the bytes queued, the generation, what the reader
// took, and every wake-up between them (as mpv keeps it in audio/out/buffer.c):
// - the reader never waits for the writer inside Read; it holds the lock for one copy;
// - the writer waits while the queue is full, and at its generation's end for the driver's report
//   to change (Await): the reader taking bytes changes it, and the driver says when it has more
//   to say (Changed: it heard, started, paused, read its server's clock);
// - Flush discards what is queued and starts a new generation, which wakes a waiting writer and
//   makes it drop the rest of what it was writing, so a stop or seek never waits for the decoder;
// - Break (the reader is gone for good) ends every wait of the writer.
// The pulse driver reads it under libpulse's lock too, so there the loop's lock comes first.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "TAudioOutput.h"

namespace mci {

class TOutputBuffer {
public:
    using TClock = std::chrono::steady_clock;

    explicit TOutputBuffer(std::size_t capacity);

    // Writer: queues all of data unless the queue is flushed or broken meanwhile (returns false).
    bool Write(const uint8_t* data, std::size_t count, uint64_t generation);
    // Writer, at its generation's end: marks it so, then waits until the report counts other
    // changes than `seen` did, at most `most` if given (TAudioOutput::Await); false when seen's
    // generation was flushed or the queue broken first.
    bool Await(const TOutputState& seen, std::optional<std::chrono::nanoseconds> most);

    // Reader: copies up to count bytes, returns how many; never waits.
    std::size_t Read(uint8_t* out, std::size_t count);
    // The driver: its report may say more now.
    void Changed();
    // Reader: waits until `count` bytes (at most the capacity) are queued, the writer has reached its
    // generation's end, or the queue is broken; false when none came by the deadline.
    bool WaitQueued(std::size_t count, TClock::time_point deadline);

    // Any thread: discards what is queued and returns the new generation.
    uint64_t Flush();
    // Any thread: the reader is gone; every write and wait fails from now on.
    void Break();

    struct TReadCount {
        uint64_t Generation;
        uint64_t Bytes;              // taken by the reader since the flush
        TClock::time_point LastRead; // when it last took bytes
        std::size_t Queued;          // bytes queued
        bool WriterAtEnd;            // the writer waits at its generation's end
        bool Broken;
        uint64_t Changes;            // how often the driver's report changed

        // The queue's part of a driver's report, in frames of frameBytes: the generation, what
        // was written and is queued, and the changes; the driver adds the rest.
        TOutputState Report(std::size_t frameBytes) const;
    };
    TReadCount ReadCount() const;

private:
    bool Over(uint64_t generation) const { return FGeneration != generation || FBroken; }

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<uint8_t> FData;
    bool FBroken = false;
    std::size_t FHead = 0;  // next byte to read
    std::size_t FSize = 0;  // bytes queued
    uint64_t FGeneration = 0;
    uint64_t FReadBytes = 0;
    TClock::time_point FLastRead;
    bool FWriterAtEnd = false;
    uint64_t FChanges = 0;
};

} // namespace mci
