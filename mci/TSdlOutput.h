// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sdl output driver, a pull driver: an SDL audio device and the output buffer its callback
// drains, for systems without a PulseAudio-compatible server (plain ALSA and the others SDL
// reaches; SDL_AUDIODRIVER picks one).
// SDL's callback API can neither cork nor flush: what SDL has taken plays out after Pause and
// Flush. SDL tells nothing of its lag, so the delay reported is the driver's lag (Latency.h),
// run down in real time since the callback last took sound.
//
// Threads: SDL's audio is started, and a device opened and closed, on SDL's thread (TSdlCalls.h),
// which a caller waits for kServerAnswerLimit at most. The callback runs on SDL's audio thread; it
// takes what the buffer holds, pads an underrun with silence, and never allocates, throws or waits
// for the decoder. The decoder thread and the command thread meet only in the buffer (see
// TOutputBuffer.h): all else here is fixed at Open.

#include <SDL2/SDL_audio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "TAudioOutput.h"
#include "TOutputBuffer.h"

namespace mci {

class TSdlOutput final : public TAudioOutput {
public:
    TSdlOutput();
    // Pauses the SDL device first, so the callback has exited before the buffer goes; the close
    // itself is queued on SDL's thread.
    ~TSdlOutput() override;

    // On SDL's thread: opens the default output, paused (SDL converts when the device cannot play
    // the format). 0 or meNoAudioOutput.
    int Open(long rate, int channels, bool report);

    // Frames per audio callback at rate: a power of two from 512 to 8192, about 190 ms when the
    // rate allows.
    static int CallbackFrames(long rate);

    bool Write(const uint8_t* data, std::size_t bytes, uint64_t generation) override;
    bool Await(const TOutputState& seen, std::optional<std::chrono::nanoseconds> most) override;
    void Start() override;
    void Pause() override;
    uint64_t Flush() override;
    TOutputState State() override;

private:
    static void SDLCALL Callback(void* self, Uint8* out, int length);
    bool Failed() const;

    TOutputBuffer FBuffer;
    bool FAudioInit = false;
    SDL_AudioDeviceID FDevice = 0;
    long FRate = 0;
    std::size_t FFrameBytes = 0;
    int64_t FLatencyFrames = 0;
};

} // namespace mci
