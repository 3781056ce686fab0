// SPDX-License-Identifier: GPL-3.0-or-later
#include "TNullOutput.h"

#include <algorithm>

#include "Mci.h"
#include "MciDrivers.h"
#include "TOutputBuffer.h"

namespace mcitest {

using namespace mci;

namespace {

// What the decoder may queue ahead of the sink, as a server's buffer bounds it.
constexpr std::size_t kQueueFrames = 32768;
constexpr int32_t kSilence = INT32_MIN;

} // namespace

// Queued: what the decoder wrote and the sink has not taken, in the output buffer; held: taken,
// not yet heard (the server's buffer, kept across a pause as a corked stream keeps it, dropped by
// a flush).
class TNullOutput final : public TAudioOutput {
public:
    TNullOutput(TNullSink& sink, int channels)
        : FSink(sink), FChannels(channels), FBuffer(std::make_shared<TOutputBuffer>(kQueueFrames * FrameBytes()))
    {
    }
    ~TNullOutput() override
    {
        std::lock_guard lock(FSink.FMutex);
        FSink.FOutput = nullptr;
    }

    bool Write(const uint8_t* data, std::size_t bytes, uint64_t generation) override
    {
        return FBuffer->Write(data, bytes, generation);
    }
    bool Await(const TOutputState& seen, std::optional<std::chrono::nanoseconds> most) override
    {
        return FBuffer->Await(seen, most);
    }

    void Start() override { SetPlaying(true); }
    void Pause() override { SetPlaying(false); }
    uint64_t Flush() override
    {
        std::lock_guard lock(FSink.FMutex);
        FHeld.clear();
        FHeardSamples = 0;
        return FBuffer->Flush();
    }
    // What the sink has taken and not yet heard is its delay.
    TOutputState State() override
    {
        std::lock_guard lock(FSink.FMutex);
        const auto count = FBuffer->ReadCount();
        TOutputState state = count.Report(FrameBytes());
        state.Delay = state.Written - state.Queued - FHeardSamples / FChannels + FSink.FDelayError;
        state.Playing = FPlaying && !count.Broken;
        state.Failed = count.Broken;
        return state;
    }

    // The sink's, under its lock.
    const std::shared_ptr<TOutputBuffer>& Buffer() const { return FBuffer; }
    std::size_t FrameBytes() const { return std::size_t(FChannels) * 2; }

    // The clock moves `frames` on: as many frames enter the held ones, silence where the decoder
    // queued too little, and whatever was held longer than the latency is heard.
    void Advance(int64_t frames)
    {
        if (!FPlaying || FBuffer->ReadCount().Broken || FSink.FStalled)
            return;
        const std::size_t wanted = std::size_t(frames * FChannels);
        std::vector<int16_t> taken(wanted);
        const std::size_t got = FBuffer->Read(reinterpret_cast<uint8_t*>(taken.data()), wanted * 2) / 2;
        FHeld.insert(FHeld.end(), taken.begin(), taken.begin() + std::ptrdiff_t(got));
        FHeld.insert(FHeld.end(), wanted - got, kSilence);
        const auto latency = std::size_t(FSink.FLatency * FChannels);
        while (FHeld.size() > latency) {
            if (FHeld.front() != kSilence) {
                FSink.FHeard.push_back(int16_t(FHeld.front()));
                ++FHeardSamples;
            }
            FHeld.pop_front();
        }
        FBuffer->Changed();
    }

    bool Drained() const
    {
        const auto count = FBuffer->ReadCount();
        return count.WriterAtEnd && count.Queued == 0 &&
               std::all_of(FHeld.begin(), FHeld.end(), [](int32_t sample) { return sample == kSilence; });
    }
    bool Playing() const { return FPlaying && !FBuffer->ReadCount().Broken; }

private:
    void SetPlaying(bool playing)
    {
        std::lock_guard lock(FSink.FMutex);
        FPlaying = playing;
        FBuffer->Changed();
    }

    TNullSink& FSink;
    const int FChannels;
    const std::shared_ptr<TOutputBuffer> FBuffer;  // the sink waits on it without its own lock
    std::deque<int32_t> FHeld;  // samples, kSilence where the decoder had queued nothing
    int64_t FHeardSamples = 0;
    bool FPlaying = false;
};

int OpenNullOutput(const TOutputFormat& format, bool report, std::unique_ptr<TAudioOutput>& output)
{
    TNullSink& sink = NullSink();
    std::lock_guard lock(sink.FMutex);
    if (sink.FOpenFails || sink.FOutput) {
        if (report)
            ReportFailure("null", "cannot open", sink.FOutput ? "another null output is open" : "told to fail");
        return meNoAudioOutput;
    }
    auto null = std::make_unique<TNullOutput>(sink, format.Channels);
    sink.FOutput = null.get();
    output = std::move(null);
    return meNone;
}

TNullSink& NullSink()
{
    static TNullSink sink;
    return sink;
}

void TNullSink::SetLatency(int64_t frames)
{
    std::lock_guard lock(FMutex);
    FLatency = frames;
}

void TNullSink::SetOpenFails(bool fails)
{
    std::lock_guard lock(FMutex);
    FOpenFails = fails;
}

bool TNullSink::Advance(int64_t frames, std::chrono::milliseconds patience)
{
    std::shared_ptr<TOutputBuffer> buffer;
    std::size_t bytes = 0;
    {
        std::lock_guard lock(FMutex);
        if (!FOutput)
            return false;
        buffer = FOutput->Buffer();
        bytes = std::size_t(frames) * FOutput->FrameBytes();
    }
    // Without the sink's lock: a command may flush meanwhile, which the wait sees too.
    if (!buffer->WaitQueued(bytes, TOutputBuffer::TClock::now() + patience))
        return false;
    std::lock_guard lock(FMutex);
    if (!FOutput || FOutput->Buffer() != buffer)
        return false;
    FOutput->Advance(frames);
    return true;
}

void TNullSink::SetStalled(bool stalled)
{
    std::lock_guard lock(FMutex);
    FStalled = stalled;
}

void TNullSink::SetDelayError(int64_t frames)
{
    std::lock_guard lock(FMutex);
    FDelayError = frames;
    if (FOutput)
        FOutput->Buffer()->Changed();
}

void TNullSink::Fail()
{
    std::lock_guard lock(FMutex);
    if (FOutput)
        FOutput->Buffer()->Break();
}

std::vector<int16_t> TNullSink::Heard()
{
    std::lock_guard lock(FMutex);
    return FHeard;
}

void TNullSink::ClearHeard()
{
    std::lock_guard lock(FMutex);
    FHeard.clear();
}

bool TNullSink::Open()
{
    std::lock_guard lock(FMutex);
    return FOutput != nullptr;
}

bool TNullSink::Playing()
{
    std::lock_guard lock(FMutex);
    return FOutput && FOutput->Playing();
}

bool TNullSink::Drained()
{
    std::lock_guard lock(FMutex);
    return FOutput && FOutput->Drained();
}

} // namespace mcitest
