// SPDX-License-Identifier: GPL-3.0-or-later
#include "TOutputBuffer.h"

#include <algorithm>
#include <cstring>

namespace mci {

// Keeps a fixed ring of bytes, located by FHead and FSize: Write copies in behind the queued bytes
// and Read takes from the front. FMutex guards all the state, and one condition variable serves
// every wait, so a change wakes all waiters and each tests its own condition again. A writer
// passes the generation it writes for; once Flush has moved on or Break has run, its wait ends
// with false.
TOutputBuffer::TOutputBuffer(std::size_t capacity) : FData(capacity) {}

bool TOutputBuffer::Write(const uint8_t* data, std::size_t count, uint64_t generation)
{
    std::unique_lock lock(FMutex);
    while (count > 0) {
        FChanged.wait(lock, [&] { return Over(generation) || FSize < FData.size(); });
        if (Over(generation))
            return false;
        const std::size_t tail = (FHead + FSize) % FData.size();
        // A copy stops at the storage's end and the next pass wraps: with 10 bytes of storage,
        // FHead 8 and FSize 1, tail is 9 and one byte is copied; then tail is 0.
        const std::size_t n = std::min({count, FData.size() - FSize, FData.size() - tail});
        std::memcpy(FData.data() + tail, data, n);
        FSize += n;
        data += n;
        count -= n;
        FChanged.notify_all();  // a reader may wait for enough to be queued
    }
    return true;
}

bool TOutputBuffer::Await(const TOutputState& seen, std::optional<std::chrono::nanoseconds> most)
{
    std::unique_lock lock(FMutex);
    if (Over(seen.Generation))
        return false;
    FWriterAtEnd = true;
    FChanged.notify_all();
    // Comparing with the count in seen catches a change made between that report and this call,
    // which would otherwise be slept through.
    const auto done = [&] { return Over(seen.Generation) || FChanges != seen.Changes; };
    if (most)
        FChanged.wait_for(lock, *most, done);
    else
        FChanged.wait(lock, done);
    return !Over(seen.Generation);
}

std::size_t TOutputBuffer::Read(uint8_t* out, std::size_t count)
{
    std::size_t done = 0;
    {
        std::lock_guard lock(FMutex);
        const std::size_t wanted = std::min(count, FSize);
        while (done < wanted) {
            const std::size_t n = std::min(wanted - done, FData.size() - FHead);
            std::memcpy(out + done, FData.data() + FHead, n);
            FHead = (FHead + n) % FData.size();
            done += n;
        }
        FSize -= done;
        // An empty read counts as no change, so polling an empty queue does not end Await.
        if (done > 0) {
            FReadBytes += done;
            FLastRead = TClock::now();
            ++FChanges;
        }
    }
    FChanged.notify_all();
    return done;
}

void TOutputBuffer::Changed()
{
    {
        std::lock_guard lock(FMutex);
        ++FChanges;
    }
    FChanged.notify_all();
}

bool TOutputBuffer::WaitQueued(std::size_t count, TClock::time_point deadline)
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_until(lock, deadline, [&] {
        // Without the cap, a count above the capacity could never be met.
        return FBroken || FWriterAtEnd || FSize >= std::min(count, FData.size());
    });
}

uint64_t TOutputBuffer::Flush()
{
    uint64_t generation;
    {
        std::lock_guard lock(FMutex);
        FHead = FSize = 0;
        FReadBytes = 0;
        FWriterAtEnd = false;
        generation = ++FGeneration;
    }
    FChanged.notify_all();
    return generation;
}

void TOutputBuffer::Break()
{
    {
        std::lock_guard lock(FMutex);
        FBroken = true;
    }
    FChanged.notify_all();
}

TOutputBuffer::TReadCount TOutputBuffer::ReadCount() const
{
    std::lock_guard lock(FMutex);
    return {FGeneration, FReadBytes, FLastRead, FSize, FWriterAtEnd, FBroken, FChanges};
}

TOutputState TOutputBuffer::TReadCount::Report(std::size_t frameBytes) const
{
    TOutputState state;
    state.Generation = Generation;
    state.Queued = int64_t(Queued / frameBytes);
    // At 4 bytes a frame, 400 bytes taken and 80 queued give 120 frames written.
    state.Written = int64_t(Bytes / frameBytes) + state.Queued;
    state.Changes = Changes;
    return state;
}

} // namespace mci
