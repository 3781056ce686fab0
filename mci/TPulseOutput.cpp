// SPDX-License-Identifier: GPL-3.0-or-later
#include "TPulseOutput.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

#include "AudioOutputDrivers.h"
#include "Mci.h"

namespace mci {

namespace {

// The server's buffer. Cork and flush make its size cost no tail after Stop, so it is sized for
// few wake-ups: the player refills it about every kRefillMs. The server asks its sink for half of
// the buffer less two refills (20 ms). A sink asked for more, which wakes the server less, loses
// the start of a play on PulseAudio's rewinding null sink: started before its buffer is full, the
// stream runs dry in the sink's first mix, seconds of it unheard and counted as heard; started
// full, a rewind of 500 ms or more for it still costs that sink's monitor about 360 ms of the
// start, as it does a stream set up as Audacious sets its own.
constexpr int64_t kBufferMs = 1000;
constexpr int64_t kRefillMs = 480;
// Playback starts (after open, a seek or an underrun) once this much is queued.
constexpr int64_t kStartMs = 20;
// What the decoder may queue beyond the server's buffer, and how much it queues before a push.
constexpr int64_t kQueueMs = 200;
constexpr int64_t kPartMs = 50;

// Locks the loop for a scope; not taken on the loop's own thread, which holds it already.
class TLoopLock {
public:
    TLoopLock(const TPulseLibrary& pa, pa_threaded_mainloop* loop) : Pa(pa), FLoop(loop) { Pa.pa_threaded_mainloop_lock(FLoop); }
    ~TLoopLock() { Pa.pa_threaded_mainloop_unlock(FLoop); }
    TLoopLock(const TLoopLock&) = delete;
    TLoopLock& operator=(const TLoopLock&) = delete;

private:
    const TPulseLibrary& Pa;
    pa_threaded_mainloop* FLoop;
};

} // namespace

int OpenPulseOutput(const TOutputFormat& format, bool report, std::unique_ptr<TAudioOutput>& output)
{
    const TPulseLibrary* pa = Pulse();
    if (!pa) {
        if (report)
            ReportFailure("libpulse", "cannot load", "libpulse.so.0 or one of its functions is missing");
        return meNoAudioOutput;
    }
    auto pulse = std::make_unique<TPulseOutput>(*pa);
    const int result = pulse->Open(format, report);
    if (result == meNone)
        output = std::move(pulse);
    return result;
}

// A closed stream stays connected, corked and empty, this long or until the next one is open.
// PulseAudio's sink runs at the lowest latency its streams ask for, corked ones too, and with none
// it mixes up to 2 s ahead; a stream that asks for little can take back only that much, so one
// opened just after the last went would start up to 2 s late (a new file, a bookmark opened while
// one plays). While the old stream lingers the sink stays as it was, and the new one starts at once.
constexpr pa_usec_t kLingerUsec = 2500000;

namespace {

// The stream that lingers, with its loop and connection; the next one to close replaces it, and
// its timer ends the stream and the connection on the loop's thread.
class TParting {
public:
    TParting(const TPulseLibrary& pa, pa_threaded_mainloop* loop, pa_context* context, pa_stream* stream)
        : Pa(pa), FLoop(loop), FContext(context), FStream(stream)
    {
    }
    TParting(const TParting&) = delete;
    TParting& operator=(const TParting&) = delete;
    ~TParting()
    {
        {
            TLoopLock lock(Pa, FLoop);
            if (FTimer)
                Pa.pa_threaded_mainloop_get_api(FLoop)->time_free(FTimer);
            End();
        }
        Pa.pa_threaded_mainloop_stop(FLoop);
        Pa.pa_threaded_mainloop_free(FLoop);
    }

    // Holds the loop's lock.
    void Linger()
    {
        Pa.pa_stream_set_state_callback(FStream, nullptr, nullptr);
        Pa.pa_stream_set_write_callback(FStream, nullptr, nullptr);
        Pa.pa_stream_set_latency_update_callback(FStream, nullptr, nullptr);
        Pa.pa_context_set_subscribe_callback(FContext, nullptr, nullptr);
        Pa.pa_context_set_state_callback(FContext, nullptr, nullptr);
        if (pa_operation* corked = Pa.pa_stream_cork(FStream, 1, nullptr, nullptr))
            Pa.pa_operation_unref(corked);
        FTimer = Pa.pa_context_rttime_new(FContext, Pa.pa_rtclock_now() + kLingerUsec, TimeUp, this);
    }

    // Holds the loop's lock.
    void End()
    {
        if (FStream) {
            Pa.pa_stream_disconnect(FStream);
            Pa.pa_stream_unref(FStream);
            FStream = nullptr;
        }
        if (FContext) {
            Pa.pa_context_disconnect(FContext);
            Pa.pa_context_unref(FContext);
            FContext = nullptr;
        }
    }

private:
    static void TimeUp(pa_mainloop_api* api, pa_time_event* timer, const struct timeval*, void* self)
    {
        auto& parting = *static_cast<TParting*>(self);
        api->time_free(timer);
        parting.FTimer = nullptr;
        parting.End();
    }

    const TPulseLibrary& Pa;
    pa_threaded_mainloop* FLoop;
    pa_context* FContext;
    pa_stream* FStream;
    pa_time_event* FTimer = nullptr;
};

std::mutex gPartingMutex;

// The stream that lingers, if any. Made on first use, after the library was loaded, so that it
// ends before the library's table at exit.
std::unique_ptr<TParting>& Parting()
{
    static std::unique_ptr<TParting> parting;
    return parting;
}

} // namespace

TPulseOutput::~TPulseOutput()
{
    if (!FLoop)
        return;
    auto parting = std::make_unique<TParting>(Pa, FLoop, FContext, FStream);
    {
        TLoopLock lock(Pa, FLoop);
        for (pa_operation* pending : FPending) {
            Pa.pa_operation_cancel(pending);
            Pa.pa_operation_unref(pending);
        }
        if (!FOpen || Broken())
            parting->End();
        else
            parting->Linger();
    }
    std::unique_ptr<TParting> before;
    {
        std::lock_guard lock(gPartingMutex);
        before = std::exchange(Parting(), std::move(parting));
    }
}

int TPulseOutput::Open(const TOutputFormat& format, bool report)
{
    FRate = format.Rate;
    FChannels = format.Channels;
    FFrameBytes = std::size_t(format.Channels) * 2;
    FBuffer = std::make_unique<TOutputBuffer>(std::size_t(kQueueMs * format.Rate / 1000) * FFrameBytes);
    FGeneration = FBuffer->ReadCount().Generation;
    FVolumeHook = format.VolumeHook;
    const auto fail = [&](const char* what, int error = -1) {
        if (report)
            ReportFailure("PulseAudio", what,
                          Pa.pa_strerror(error >= 0 ? error : FContext ? Pa.pa_context_errno(FContext) : PA_ERR_INTERNAL));
        return meNoAudioOutput;
    };
    if (!(FLoop = Pa.pa_threaded_mainloop_new()))
        return fail("cannot make a main loop");
    if (!(FContext = Pa.pa_context_new(Pa.pa_threaded_mainloop_get_api(FLoop), "Tunorra")))
        return fail("cannot make a context");
    Pa.pa_context_set_state_callback(FContext, ContextState, this);
    // No autospawn: without a server the sdl driver is tried at once.
    if (Pa.pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail("cannot connect to the sound server");
    if (Pa.pa_threaded_mainloop_start(FLoop) < 0)
        return fail("cannot start its main loop");
    TLoopLock lock(Pa, FLoop);
    if (const int error = WaitConnected(Pa, FLoop, FContext))
        return fail("cannot connect to the sound server", error);
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, uint32_t(format.Rate), uint8_t(format.Channels)};
    if (!(FStream = Pa.pa_stream_new(FContext, "Playback", &sampleFormat, nullptr)))
        return fail("cannot make a stream");
    Pa.pa_stream_set_state_callback(FStream, StreamState, this);
    Pa.pa_stream_set_write_callback(FStream, Writable, this);
    Pa.pa_stream_set_latency_update_callback(FStream, LatencyUpdated, this);
    const auto bytes = [&](int64_t ms) { return uint32_t(ms * format.Rate / 1000 * int64_t(FFrameBytes)); };
    pa_buffer_attr attributes{};
    attributes.maxlength = bytes(kBufferMs);
    attributes.tlength = bytes(kBufferMs);
    attributes.prebuf = bytes(kStartMs);
    attributes.minreq = bytes(kRefillMs);
    attributes.fragsize = uint32_t(-1);
    pa_cvolume volume{};
    if (format.Volume >= 0) {
        FVolume = std::clamp(format.Volume, 0.0, 1.0);
        Pa.pa_cvolume_set(&volume, uint32_t(format.Channels), pa_volume_t(std::lround(FVolume * PA_VOLUME_NORM)));
    }
    const auto flags =
        pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (Pa.pa_stream_connect_playback(FStream, nullptr, &attributes, flags, format.Volume >= 0 ? &volume : nullptr,
                                      nullptr) < 0)
        return fail("cannot open a stream");
    // PipeWire's pulse server holds a stream that no session manager links in its creating state.
    if (!WaitOnLoop(Pa, FLoop, FContext, [&] {
            return !PA_STREAM_IS_GOOD(Pa.pa_stream_get_state(FStream)) ||
                   Pa.pa_stream_get_state(FStream) == PA_STREAM_READY;
        }))
        return fail("cannot open a stream", PA_ERR_TIMEOUT);
    if (Pa.pa_stream_get_state(FStream) != PA_STREAM_READY)
        return fail("cannot open a stream");
    Pa.pa_context_set_subscribe_callback(FContext, Changed, this);
    if (pa_operation* subscribed = Pa.pa_context_subscribe(FContext, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        Pa.pa_operation_unref(subscribed);
    Track(Pa.pa_context_get_sink_input_info(FContext, Pa.pa_stream_get_index(FStream), InputInfo, this));
    FOpen = true;
    // This stream holds the sink now: the one before need linger no more.
    std::unique_ptr<TParting> before;
    {
        std::lock_guard parting(gPartingMutex);
        before = std::move(Parting());
    }
    return meNone;
}

// A part at a time into the buffer (which waits while it is full), each pushed on at once.
bool TPulseOutput::Write(const uint8_t* data, std::size_t bytes, uint64_t generation)
{
    const std::size_t part = std::size_t(kPartMs * FRate / 1000) * FFrameBytes;
    while (bytes > 0) {
        const std::size_t n = std::min(part, bytes);
        if (!FBuffer->Write(data, n, generation))
            return false;
        TLoopLock lock(Pa, FLoop);
        if (generation != FGeneration || Broken())
            return false;
        Push();
        data += n;
        bytes -= n;
    }
    return true;
}

// Moves what the buffer holds into the server, as far as it has room; what the buffer holds is
// always the current generation's, since a flush takes this lock.
void TPulseOutput::Push()
{
    if (Broken())
        return;
    std::size_t room = Pa.pa_stream_writable_size(FStream);
    if (room == std::size_t(-1))
        return;
    uint8_t chunk[16384];
    const std::size_t most = sizeof chunk - sizeof chunk % FFrameBytes;
    for (room -= room % FFrameBytes; room > 0;) {
        const std::size_t n = FBuffer->Read(chunk, std::min(room, most));
        if (n == 0 || Pa.pa_stream_write(FStream, chunk, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        FWritten += int64_t(n / FFrameBytes);
        room -= n;
    }
}

// The decoder waits at its generation's end, all of it written. A server that sounds a tail
// shorter than it likes only once more comes (PipeWire's: the stream stands with it unread) is
// asked to play out what it holds.
bool TPulseOutput::Await(const TOutputState& seen, std::optional<std::chrono::nanoseconds> most)
{
    {
        TLoopLock lock(Pa, FLoop);
        const pa_timing_info* timing = Broken() ? nullptr : Pa.pa_stream_get_timing_info(FStream);
        if (timing && !timing->playing && !timing->read_index_corrupt && !timing->write_index_corrupt &&
            timing->read_index < timing->write_index && !FCorked && !FDraining && seen.Generation == FGeneration &&
            FBuffer->ReadCount().Queued == 0) {
            FDraining = true;
            if (pa_operation* drained = Pa.pa_stream_drain(FStream, nullptr, nullptr))
                Pa.pa_operation_unref(drained);
        }
    }
    return FBuffer->Await(seen, most);
}

void TPulseOutput::Start()
{
    TLoopLock lock(Pa, FLoop);
    SetCorked(false);
}

void TPulseOutput::Pause()
{
    TLoopLock lock(Pa, FLoop);
    SetCorked(true);
}

// Waits for the server, so that the clock read next counts from there.
void TPulseOutput::SetCorked(bool corked)
{
    if (Broken() || corked == FCorked)
        return;
    FCorked = corked;
    AwaitAnswer(Pa.pa_stream_cork(FStream, corked ? 1 : 0, Done, this));
    if (corked)
        AwaitAnswer(Pa.pa_stream_update_timing_info(FStream, Done, this));
    ReadClock();  // the clock stood or ran till now, and does the other from here
    if (corked)
        CountSounded();
    FTakenAt = 0;  // the sink's latency runs down only while the stream plays
    FDraining = false;
    FBuffer->Changed();
    Pa.pa_threaded_mainloop_signal(FLoop, 0);
}

uint64_t TPulseOutput::Flush()
{
    TLoopLock lock(Pa, FLoop);
    FGeneration = FBuffer->Flush();
    FWritten = 0;
    FSounded = 0;
    FTakenAt = 0;
    FDraining = false;
    if (!Broken()) {
        // The server drops what is queued and writes on from where it reads: the new
        // generation's first frame is heard when the clock reaches the write index.
        AwaitAnswer(Pa.pa_stream_flush(FStream, Done, this));
        AwaitAnswer(Pa.pa_stream_update_timing_info(FStream, Done, this));
        if (const pa_timing_info* timing = Pa.pa_stream_get_timing_info(FStream))
            FStartIndex = timing->write_index / int64_t(FFrameBytes);
    }
    Pa.pa_threaded_mainloop_signal(FLoop, 0);
    return FGeneration;
}

// Corked, the count is the one made when the cork took hold: a sink that cannot take back what it
// mixed plays that out, and its later reports would move the place after the Stop. Once the
// server is gone, it is the place kept where the sound stopped.
TOutputState TPulseOutput::State()
{
    TLoopLock lock(Pa, FLoop);
    TOutputState state = FBuffer->ReadCount().Report(FFrameBytes);
    state.Failed = Broken();
    state.Playing = !FCorked && !state.Failed;
    if (state.Playing) {
        AskClock();
        ReadClock();
        CountSounded();
    }
    // What the server took is what was pushed; a write it refused is not counted.
    state.Written = FWritten + state.Queued;
    state.Delay = std::max<int64_t>(0, FWritten - FSounded);
    return state;
}

double TPulseOutput::Volume()
{
    TLoopLock lock(Pa, FLoop);
    return FVolume;
}

void TPulseOutput::SetVolume(double volume)
{
    TLoopLock lock(Pa, FLoop);
    FVolume = std::clamp(volume, 0.0, 1.0);
    if (Broken())
        return;
    pa_cvolume levels{};
    Pa.pa_cvolume_set(&levels, uint32_t(FChannels), pa_volume_t(std::lround(FVolume * PA_VOLUME_NORM)));
    if (pa_operation* set = Pa.pa_context_set_sink_input_volume(FContext, Pa.pa_stream_get_index(FStream), &levels,
                                                                 VolumeSet, this)) {
        ++FVolumeSets;
        Track(set);
    }
}

bool TPulseOutput::Broken() const
{
    return FStalled || Pa.pa_context_get_state(FContext) != PA_CONTEXT_READY ||
           Pa.pa_stream_get_state(FStream) != PA_STREAM_READY;
}

// Waits until the server has answered, or the connection is gone. A server that does not answer
// in time is taken as gone.
void TPulseOutput::AwaitAnswer(pa_operation* operation)
{
    if (!operation)
        return;
    if (!WaitOnLoop(Pa, FLoop, FContext,
                    [&] { return Pa.pa_operation_get_state(operation) != PA_OPERATION_RUNNING || Broken(); })) {
        FStalled = true;
        ContextState(FContext, this);
    }
    Pa.pa_operation_unref(operation);
}

// What the clock just read says was sounded. Once the sink has taken all that was pushed, the
// clock stops short of the end by the sink's latency, which it keeps reporting: that much is
// heard in real time from when it was first seen so.
void TPulseOutput::CountSounded()
{
    FSounded = FClock - FStartIndex;
    const pa_timing_info* timing = Pa.pa_stream_get_timing_info(FStream);
    if (FWritten == 0 || !timing || timing->read_index_corrupt || timing->write_index_corrupt ||
        timing->read_index < timing->write_index) {
        FTakenAt = 0;
        return;
    }
    const pa_usec_t now = Pa.pa_rtclock_now();
    if (FTakenAt == 0) {
        FTakenAt = now;
        FTakenLeft = FWritten - FSounded;
    }
    const int64_t ran = int64_t(now - FTakenAt) * FRate / 1000000;
    FSounded = std::max(FSounded, FWritten - std::max<int64_t>(0, FTakenLeft - ran));
}

// Keeps the last reading while the server's indexes are being brought up to date.
void TPulseOutput::ReadClock()
{
    const pa_timing_info* timing = Broken() ? nullptr : Pa.pa_stream_get_timing_info(FStream);
    if (!timing || timing->read_index_corrupt)
        return;
    int64_t usec = int64_t(timing->transport_usec) - int64_t(timing->sink_usec);
    FClockRuns = timing->playing && !FCorked;
    if (FClockRuns)
        usec += int64_t(Pa.pa_timeval_age(&timing->timestamp));
    FClock = std::max<int64_t>(0, timing->read_index / int64_t(FFrameBytes) + usec * FRate / 1000000);
    FClockAt = Pa.pa_rtclock_now();
}

// A report older than this is asked for afresh when the clock is read, so that a sink that has
// just started, stalled or moved is seen within a listener's notice.
constexpr pa_usec_t kFreshUsec = 20000;

void TPulseOutput::AskClock()
{
    const pa_timing_info* timing = Pa.pa_stream_get_timing_info(FStream);
    if (FAsking || (timing && Pa.pa_timeval_age(&timing->timestamp) < kFreshUsec))
        return;
    if (pa_operation* asked = Pa.pa_stream_update_timing_info(FStream, ClockAnswered, this)) {
        FAsking = true;
        Track(asked);
    }
}

// The server has just gone: the sound ran on from the clock's last reading until now if it was
// running then, and never past what was written.
void TPulseOutput::KeepPlace()
{
    if (FLost)
        return;
    FLost = true;
    const pa_usec_t ran = FClockRuns && !FCorked ? Pa.pa_rtclock_now() - FClockAt : 0;
    FSounded = FClock + int64_t(ran) * FRate / 1000000 - FStartIndex;
}

void TPulseOutput::Signal(void* self)
{
    auto& output = *static_cast<TPulseOutput*>(self);
    output.Pa.pa_threaded_mainloop_signal(output.FLoop, 0);
}

void TPulseOutput::ContextState(pa_context*, void* self)
{
    auto& output = *static_cast<TPulseOutput*>(self);
    if (output.FOpen && output.Broken()) {
        output.KeepPlace();
        output.FBuffer->Break();
    }
    Signal(self);
}

void TPulseOutput::Writable(pa_stream*, std::size_t, void* self)
{
    static_cast<TPulseOutput*>(self)->Push();
    Signal(self);
}

void TPulseOutput::LatencyUpdated(pa_stream*, void* self)
{
    auto& output = *static_cast<TPulseOutput*>(self);
    output.ReadClock();
    output.FBuffer->Changed();
    Signal(self);
}

void TPulseOutput::ClockAnswered(pa_stream*, int, void* self)
{
    auto& output = *static_cast<TPulseOutput*>(self);
    output.FAsking = false;
    LatencyUpdated(nullptr, self);
}

void TPulseOutput::Changed(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self)
{
    auto& output = *static_cast<TPulseOutput*>(self);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || !output.FStream ||
        index != output.Pa.pa_stream_get_index(output.FStream))
        return;
    output.Track(output.Pa.pa_context_get_sink_input_info(context, index, InputInfo, self));
}

// Keeps an operation that calls back into the output until it is done, so that a connection
// left to linger calls nothing back once the output has gone.
void TPulseOutput::Track(pa_operation* operation)
{
    if (!operation)
        return;
    std::erase_if(FPending, [&](pa_operation* pending) {
        if (Pa.pa_operation_get_state(pending) == PA_OPERATION_RUNNING)
            return false;
        Pa.pa_operation_unref(pending);
        return true;
    });
    FPending.push_back(operation);
}

// Runs on the loop's thread: the hook is told only of a change from outside, not of our own.
void TPulseOutput::InputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* self)
{
    auto& output = *static_cast<TPulseOutput*>(self);
    // A reply to a query sent before our own write still carries the old volume.
    if (eol || !info || output.FVolumeSets > 0)
        return;
    const double volume = std::min(1.0, double(output.Pa.pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM);
    if (std::abs(volume - output.FVolume) < 1.0 / PA_VOLUME_NORM)
        return;
    output.FVolume = volume;
    if (output.FVolumeHook)
        output.FVolumeHook(volume);
}

void TPulseOutput::VolumeSet(pa_context*, int, void* self)
{
    --static_cast<TPulseOutput*>(self)->FVolumeSets;
}

} // namespace mci
