// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pulse output driver: one libpulse stream on the default sink (not named, so the stream
// follows the user's choice of output), served by PulseAudio or by PipeWire's pipewire-pulse.
// Pause corks the stream, so the sound stops at once and what the server holds stays for Start;
// Flush drops it. The server's buffer is the only one, large enough that player and server wake
// rarely; the position comes from the stream's own clock (pa_stream_get_time, interpolated).
//
// Threads: libpulse's threaded main loop runs the callbacks on its own thread with its lock held;
// the decoder thread (Write, WaitHeard) and the command thread take the same lock and wait on its
// signal. A dead server ends every wait: the context or the stream leaves the ready state and
// the loop signals.

#include <cstdint>
#include <functional>

#include "TAudioOutput.h"
#include "TPulseLibrary.h"

namespace mci {

class TPulseOutput final : public TAudioOutput {
public:
    explicit TPulseOutput(const TPulseLibrary& pulse) : Pa(pulse) {}
    ~TPulseOutput() override;

    // Connects to the server and opens a corked stream. 0 or meNoAudioOutput.
    int Open(const TOutputFormat& format, bool report);

    bool Write(const uint8_t* data, std::size_t bytes, uint64_t generation) override;
    bool WaitHeard(uint64_t generation, int64_t frames) override;
    void Start() override;
    void Pause() override;
    uint64_t Flush() override;
    int64_t HeardFrames() override;
    bool Failed() override;
    double Volume() override;
    void SetVolume(double volume) override;

private:
    // These hold the loop's lock.
    bool Broken() const;
    void Await(pa_operation* operation);
    void SetCorked(bool corked);
    int64_t Heard();

    static void Signal(void* self);
    static void ContextState(pa_context*, void* self) { Signal(self); }
    static void StreamState(pa_stream*, void* self) { Signal(self); }
    static void Writable(pa_stream*, std::size_t, void* self) { Signal(self); }
    static void Done(pa_stream*, int, void* self) { Signal(self); }
    static void TimeUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) { Signal(self); }
    static void Changed(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void InputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* self);
    static void VolumeSet(pa_context*, int, void* self);

    const TPulseLibrary& Pa;
    pa_threaded_mainloop* FLoop = nullptr;
    pa_context* FContext = nullptr;
    pa_stream* FStream = nullptr;
    long FRate = 0;
    int FChannels = 0;
    std::size_t FFrameBytes = 0;
    uint64_t FGeneration = 0;
    int64_t FBase = 0;     // the stream's frame at which this generation's first frame is heard
    int64_t FWritten = 0;  // frames of this generation written
    int64_t FHeard = 0;    // the last count heard, kept when the server goes
    bool FCorked = true;
    double FVolume = 1.0;
    int FVolumeSets = 0;  // our own volume writes the server has not confirmed yet
    std::function<void(double)> FVolumeHook;
};

} // namespace mci
