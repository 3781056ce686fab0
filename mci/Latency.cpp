// SPDX-License-Identifier: GPL-3.0-or-later
#include "Latency.h"

#include <algorithm>
#include <array>

namespace mci {

namespace {

struct TDriverLatency {
    std::string_view Driver;
    double Buffers;
};

// disk and dummy write at once. For SDL's pulseaudio driver, a capture of a null sink's monitor
// put the sound 1.5 buffers behind each callback (within 20 ms). pipewire and alsa are taken as
// one buffer held by the server or the card beside the one being written.
constexpr std::array kDriverLatencies{
    TDriverLatency{"disk", 0.0},      TDriverLatency{"dummy", 0.0},    TDriverLatency{"pulseaudio", 1.5},
    TDriverLatency{"pipewire", 2.0},  TDriverLatency{"alsa", 2.0},
};

constexpr double kUnknownDriverBuffers = 2.0;

} // namespace

double DriverLatencyBuffers(std::string_view driver)
{
    const auto found = std::find_if(kDriverLatencies.begin(), kDriverLatencies.end(),
                                    [&](const TDriverLatency& d) { return d.Driver == driver; });
    return found == kDriverLatencies.end() ? kUnknownDriverBuffers : found->Buffers;
}

int64_t StillHeld(int64_t takenFrames, std::chrono::nanoseconds sinceLastRead, int64_t latencyFrames, long rate)
{
    const int64_t elapsedFrames = sinceLastRead.count() / 1000 * rate / 1000000;
    const int64_t held = std::max<int64_t>(0, latencyFrames - std::max<int64_t>(0, elapsedFrames));
    return std::clamp<int64_t>(held, 0, std::max<int64_t>(0, takenFrames));
}

} // namespace mci
