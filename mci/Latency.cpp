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

// Buffers of about 190 ms: SDL's PulseAudio driver wakes the sound server once per buffer, so small
// ones cost CPU there and here for nothing (with 93 ms the server spent three times what it spends
// for mpg123, with 186 ms about the same); Latency accounts for the lag. Larger ones would halve the
// server's share again but leave more sound queued when Stop pauses the device: 372 ms buffers
// played on for 0.44 s after Stop, 186 ms ones for 0.25 s, 93 ms ones for 0.1 s.
int CallbackFrames(long rate)
{
    int frames = 512;
    while (frames < 8192 && frames * 2 * 5 <= rate)
        frames *= 2;
    return frames;
}

double DriverLatencyBuffers(std::string_view driver)
{
    const auto found = std::find_if(kDriverLatencies.begin(), kDriverLatencies.end(),
                                    [&](const TDriverLatency& d) { return d.Driver == driver; });
    return found == kDriverLatencies.end() ? kUnknownDriverBuffers : found->Buffers;
}

int64_t HeardFrames(int64_t takenFrames, std::chrono::nanoseconds sinceLastRead, int64_t latencyFrames, long rate)
{
    const int64_t elapsedFrames = sinceLastRead.count() / 1000 * rate / 1000000;
    const int64_t stillHeld = std::max<int64_t>(0, latencyFrames - std::max<int64_t>(0, elapsedFrames));
    return std::max<int64_t>(0, takenFrames - stillHeld);
}

} // namespace mci
