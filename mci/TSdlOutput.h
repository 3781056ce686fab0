#pragma once
// The SDL audio device and the ring it drains. The callback runs on SDL's audio thread: it takes
// what the ring holds, pads an underrun with silence, and never allocates, throws or waits for the
// decoder. Open, SetPlaying and the destructor belong to the device's command thread.

#include <SDL2/SDL_audio.h>

#include <cstddef>
#include <cstdint>

#include "TAudioRing.h"

namespace mci {

class TSdlOutput {
public:
    TSdlOutput();
    TSdlOutput(const TSdlOutput&) = delete;
    TSdlOutput& operator=(const TSdlOutput&) = delete;
    // Closes the SDL device first, so the callback has exited before the ring goes.
    ~TSdlOutput();

    // Opens the default output, paused, in signed 16-bit at rate and channels (SDL converts when
    // the device cannot). 0 or meNoAudioOutput.
    int Open(long rate, int channels);

    // Frames per audio callback at rate: a power of two from 512 to 8192, about 190 ms when the
    // rate allows.
    static int CallbackFrames(long rate);

    TAudioRing& Ring() { return FRing; }
    void SetPlaying(bool playing);

    // Frames of the ring's current generation that the listener has heard.
    int64_t HeardFrames() const;
    // How long the output holds a sample after the callback took it.
    TAudioRing::TClock::duration Latency() const;

private:
    static void SDLCALL Callback(void* self, Uint8* out, int length);

    TAudioRing FRing;
    bool FAudioInit = false;
    SDL_AudioDeviceID FDevice = 0;
    long FRate = 0;
    std::size_t FFrameBytes = 0;
    int64_t FLatencyFrames = 0;
};

} // namespace mci
