// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fade to silence, applied to signed 16-bit frames where the decoder hands them to the output.
// It is set by frame of the file, not by time: the decoder runs ahead of what is heard by all the
// output holds, so a fade set now can begin only at the first frame not yet handed over, and it is
// heard where it was put however far ahead the decoder is. The gain of a frame follows from its
// index alone, so the curve is the same however the frames come in chunks; frames past the fade
// stay silent until it is cancelled.
//
// Threads: Start and Cancel come from the device's command thread, Apply from its decoder thread;
// one lock of its own, which nothing is called under.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace mci {

class TGainRamp {
public:
    // The gain of `frame` in a fade of `frames` frames beginning at `start`: 1 before, 0 after, in
    // between falling with no slope at either end, so that neither end is heard as a corner.
    static double Gain(int64_t frame, int64_t start, int64_t frames);

    // Fades over `frames` frames from `from`, or from the first frame of generation not yet handed
    // over when that comes later: base, until Apply has handed over frames of generation. Returns
    // the frame where the fade begins.
    int64_t Start(int64_t from, int64_t frames, uint64_t generation, int64_t base);
    // Full gain from now on. Whether frames handed over since the last Cancel were faded (by this
    // fade or one it replaced): those the output still holds would be heard faded.
    bool Cancel();

    // Fades `bytes` of whole frames of `channels` samples in place, the first being `frame`, and
    // notes them as handed over in generation.
    void Apply(uint8_t* data, std::size_t bytes, int channels, int64_t frame, uint64_t generation);

private:
    std::mutex FMutex;
    bool FActive = false;
    bool FFaded = false;  // frames below full gain handed over since the last Cancel
    int64_t FStart = 0;
    int64_t FFrames = 0;
    uint64_t FGeneration = 0;  // of the frames handed over last
    int64_t FNext = 0;         // the frame after them
};

} // namespace mci
