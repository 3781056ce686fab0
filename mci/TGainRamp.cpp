// SPDX-License-Identifier: GPL-3.0-or-later
#include "TGainRamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace mci {

// Smoothstep, squared: no slope at either end, and the square takes the loudness down sooner, as
// the ear hears it (in decibels) rather than as a straight line in amplitude would.
double TGainRamp::Gain(int64_t frame, int64_t start, int64_t frames)
{
    if (frame < start)
        return 1.0;
    if (frames <= 0 || frame >= start + frames)
        return 0.0;
    const double t = double(frame - start) / double(frames);
    const double left = 1.0 - t * t * (3.0 - 2.0 * t);
    return left * left;
}

int64_t TGainRamp::Start(int64_t from, int64_t frames, uint64_t generation, int64_t base)
{
    std::lock_guard lock(FMutex);
    FStart = std::max(from, FGeneration == generation ? FNext : base);
    FFrames = frames;
    FActive = true;
    return FStart;
}

bool TGainRamp::Cancel()
{
    std::lock_guard lock(FMutex);
    FActive = false;
    return std::exchange(FFaded, false);
}

void TGainRamp::Apply(uint8_t* data, std::size_t bytes, int channels, int64_t frame, uint64_t generation)
{
    std::lock_guard lock(FMutex);
    const std::size_t frameBytes = std::size_t(channels) * sizeof(int16_t);
    const int64_t count = int64_t(bytes / frameBytes);
    FGeneration = generation;
    FNext = frame + count;
    if (!FActive || FNext <= FStart)
        return;
    FFaded = true;
    for (int64_t i = std::max<int64_t>(FStart - frame, 0); i < count; ++i) {
        const double gain = Gain(frame + i, FStart, FFrames);
        uint8_t* at = data + std::size_t(i) * frameBytes;
        for (int c = 0; c < channels; ++c, at += sizeof(int16_t)) {
            int16_t sample;
            std::memcpy(&sample, at, sizeof sample);
            sample = int16_t(std::lround(sample * gain));
            std::memcpy(at, &sample, sizeof sample);
        }
    }
}

} // namespace mci
