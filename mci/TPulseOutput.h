// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pulse output driver: one libpulse stream on the default sink (not named, so the stream
// follows the user's choice of output), served by PulseAudio or by PipeWire's pipewire-pulse.
// Pause corks the stream, so the sound stops at once and what the server holds stays for Start;
// Flush drops it. The server's buffer holds the sound, large enough that player and server wake
// rarely; ours only what it has no room for yet. The position is the server's own clock for the
// stream: the frame the sink took last, less what the sink holds before it sounds it, run on in
// real time from the server's report only while the server says the stream plays, and asked for
// afresh when the state is read. (The library's own interpolation runs on from an uncork while
// a sink has not started yet, as one waking up or one that had mixed far ahead, and then holds
// still until the sound catches up.) The output reports what it pushed less what that clock says
// was sounded as its delay.
//
// A server that dies takes its clock with it: the output keeps the clock's last reading, and when
// the server goes, reckons on from there to the moment it went, so the place where the sound
// stopped stays known whether or not anyone asked for the position just before.
//
// A closed output leaves its stream corked on the server until the next one is open, 2.5 s at
// most (TPulseOutput.cpp says why), on its own loop, which calls nothing of the output back.
//
// A push driver on the output buffer: the decoder thread queues into it and pushes on what the
// server has room for; the loop's write callback pushes the rest as the server asks for more.
//
// Threads: libpulse's threaded main loop runs the callbacks on its own thread with its lock held,
// the volume hook among them (TAudioOutput.h); the decoder thread (Write, Await, State) and the
// command thread take the same lock and wait on its signal, or in the output buffer. Lock order:
// the loop's lock, then the buffer's. A dead server ends every wait: the context or the stream
// leaves the ready state, the loop signals and the buffer breaks. So does one that does not answer
// within kServerAnswerLimit: the output then counts as failed, as if the server had gone. The clock's reading and the kept
// place are written only under the loop's lock, by the loop's callbacks (a timing report, a state
// change) and by the readers alike.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TAudioOutput.h"
#include "TOutputBuffer.h"
#include "TPulseLibrary.h"

namespace mci {

class TPulseOutput final : public TAudioOutput {
public:
    explicit TPulseOutput(const TPulseLibrary& pulse) : Pa(pulse) {}
    ~TPulseOutput() override;

    // Connects to the server and opens a corked stream. 0 or meNoAudioOutput.
    int Open(const TOutputFormat& format, bool report);

    bool Write(const uint8_t* data, std::size_t bytes, uint64_t generation) override;
    bool Await(const TOutputState& seen, std::optional<std::chrono::nanoseconds> most) override;
    void Start() override;
    void Pause() override;
    uint64_t Flush() override;
    TOutputState State() override;
    double Volume() override;
    void SetVolume(double volume) override;

private:
    // These hold the loop's lock.
    bool Broken() const;
    void Push();
    void AwaitAnswer(pa_operation* operation);
    void SetCorked(bool corked);
    void CountSounded();
    void ReadClock();
    void AskClock();
    void KeepPlace();
    void Track(pa_operation* operation);

    static void Signal(void* self);
    static void ContextState(pa_context*, void* self);
    static void StreamState(pa_stream*, void* self) { ContextState(nullptr, self); }
    static void LatencyUpdated(pa_stream*, void* self);
    static void ClockAnswered(pa_stream*, int, void* self);
    static void Writable(pa_stream*, std::size_t, void* self);
    static void Done(pa_stream*, int, void* self) { Signal(self); }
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
    std::unique_ptr<TOutputBuffer> FBuffer;  // what is not yet pushed to the server
    uint64_t FGeneration = 0;  // the buffer's
    int64_t FStartIndex = 0;   // the stream's frame (its write index) at which this generation begins
    int64_t FWritten = 0;      // frames of this generation pushed to the server
    int64_t FSounded = 0;      // of those, sounded at the last count; kept when the server goes
    pa_usec_t FTakenAt = 0;    // when the sink was seen to have taken all that was pushed; 0: not so
    int64_t FTakenLeft = 0;    // what it had not sounded of it then
    int64_t FClock = 0;      // the stream's clock at its last reading, in frames since the stream began
    pa_usec_t FClockAt = 0;  // when that was, on pa_rtclock_now
    bool FClockRuns = false; // the server said then that the stream was playing
    bool FAsking = false;    // a timing update asked for has not come yet
    bool FOpen = false;      // the stream was ready: from now on a broken one means the server went
    bool FLost = false;      // the server went, and FSounded says where the sound stopped
    bool FStalled = false;   // the server did not answer in time: taken as gone
    bool FCorked = true;
    bool FDraining = false;  // asked to play out its tail since the last flush or cork
    double FVolume = 1.0;
    int FVolumeSets = 0;  // our own volume writes the server has not confirmed yet
    std::function<void(double)> FVolumeHook;
    std::vector<pa_operation*> FPending;  // operations that call back here, not yet seen done
};

} // namespace mci
