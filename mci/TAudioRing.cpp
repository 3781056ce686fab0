// SPDX-License-Identifier: GPL-3.0-or-later
#include "TAudioRing.h"

#include <algorithm>
#include <cstring>

namespace mci {

// Bytes go from Write through a circular buffer to Read, with one mutex over all the state and one
// condition variable for the waits. Write and WaitDrained work for a generation number; once Flush
// has raised it, a call holding the old number returns false. Read, Flush and Break notify after
// releasing the lock, so a woken thread need not block on it.
TAudioRing::TAudioRing(std::size_t capacity) : FData(capacity) {}

bool TAudioRing::Write(const uint8_t* data, std::size_t count, uint64_t generation)
{
    std::unique_lock lock(FMutex);
    while (count > 0) {
        FChanged.wait(lock, [&] { return FGeneration != generation || FBroken || FSize < FData.size(); });
        if (FGeneration != generation || FBroken)
            return false;
        // A copy stops at the physical end and the loop goes on at 0: with capacity 8, FHead 6 and
        // FSize 1, three bytes go one to index 7, two to index 0.
        const std::size_t tail = (FHead + FSize) % FData.size();
        const std::size_t n = std::min({count, FData.size() - FSize, FData.size() - tail});
        std::memcpy(FData.data() + tail, data, n);
        FSize += n;
        data += n;
        count -= n;
    }
    return true;
}

bool TAudioRing::WaitDrained(uint64_t generation, TClock::duration afterLastRead)
{
    std::unique_lock lock(FMutex);
    const auto over = [&] { return FGeneration != generation || FBroken; };
    FChanged.wait(lock, [&] { return over() || FSize == 0; });
    // Only a flush or a break can change FLastRead now, so one timed wait suffices.
    FChanged.wait_until(lock, FLastRead + afterLastRead, over);
    return !over();
}

std::size_t TAudioRing::Read(uint8_t* out, std::size_t count)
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
        // An empty read leaves FLastRead alone, or repeated callbacks would keep postponing the
        // end of the drain.
        if (done > 0) {
            FReadBytes += done;
            FLastRead = TClock::now();
        }
    }
    FChanged.notify_all();
    return done;
}

uint64_t TAudioRing::Flush()
{
    uint64_t generation;
    {
        std::lock_guard lock(FMutex);
        // The count restarts under the same lock as the new generation, so ReadCount never pairs
        // one generation with another's bytes.
        FHead = FSize = 0;
        FReadBytes = 0;
        generation = ++FGeneration;
    }
    FChanged.notify_all();
    return generation;
}

void TAudioRing::Break()
{
    {
        std::lock_guard lock(FMutex);
        FBroken = true;
    }
    FChanged.notify_all();
}

TAudioRing::TReadCount TAudioRing::ReadCount() const
{
    std::lock_guard lock(FMutex);
    return {FGeneration, FReadBytes, FLastRead};
}

} // namespace mci
