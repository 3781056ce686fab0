// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the listener hears lags what the audio callback took: the output still holds its own
// buffer and whatever the sound server keeps queued. Shrinking the buffers would shrink the lag
// but costs CPU, so the lag is accounted for instead.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace mci {

// How many callback buffers an SDL audio driver holds between a callback and the speaker.
double DriverLatencyBuffers(std::string_view driver);

// Frames taken but not yet heard, given the frames the callback has taken, how long ago it last
// took some, the output's lag in frames and the rate: the lag counts down in real time after each
// callback.
int64_t StillHeld(int64_t takenFrames, std::chrono::nanoseconds sinceLastRead, int64_t latencyFrames, long rate);

} // namespace mci
