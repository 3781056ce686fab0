// SPDX-License-Identifier: GPL-3.0-or-later
#include "TNullOutput.h"

#include <algorithm>

#include "Mci.h"
#include "MciDrivers.h"

namespace mcitest {

using namespace mci;

namespace {

// What the decoder may queue ahead of the sink, as a server's buffer bounds it.
constexpr std::size_t kQueueFrames = 32768;
constexpr int32_t kSilence = INT32_MIN;

} // namespace

// Queued: what the decoder wrote and the sink has not taken; held: taken, not yet heard (the
// server's buffer, kept across a pause as a corked stream keeps it, dropped by a flush).
class TNullOutput final : public TAudioOutput {
public:
    TNullOutput(TNullSink& sink, int channels) : FSink(sink), FChannels(channels) {}
    ~TNullOutput() override
    {
        std::lock_guard lock(FSink.FMutex);
        FSink.FOutput = nullptr;
        FSink.FChanged.notify_all();
    }

    bool Write(const uint8_t* data, std::size_t bytes, uint64_t generation) override
    {
        std::unique_lock lock(FSink.FMutex);
        const auto* samples = reinterpret_cast<const int16_t*>(data);
        for (std::size_t left = bytes / 2; left > 0;) {
            FSink.FChanged.wait(lock, [&] { return generation != FGeneration || FFailed || FQueued.size() < Capacity(); });
            if (generation != FGeneration || FFailed)
                return false;
            const std::size_t n = std::min(left, Capacity() - FQueued.size());
            FQueued.insert(FQueued.end(), samples, samples + n);
            samples += n;
            left -= n;
            FSink.FChanged.notify_all();
        }
        return true;
    }

    bool WaitHeard(uint64_t generation, int64_t frames) override
    {
        std::unique_lock lock(FSink.FMutex);
        FWrittenAll = true;
        FSink.FChanged.notify_all();
        FSink.FChanged.wait(lock, [&] { return generation != FGeneration || FFailed || FHeardFrames >= frames; });
        return generation == FGeneration && !FFailed;
    }

    void Start() override
    {
        std::lock_guard lock(FSink.FMutex);
        FPlaying = true;
    }

    void Pause() override
    {
        std::lock_guard lock(FSink.FMutex);
        FPlaying = false;
    }

    uint64_t Flush() override
    {
        std::lock_guard lock(FSink.FMutex);
        FQueued.clear();
        FHeld.clear();
        FHeardSamples = FHeardFrames = 0;
        FWrittenAll = false;
        FSink.FChanged.notify_all();
        return ++FGeneration;
    }

    int64_t HeardFrames() override
    {
        std::lock_guard lock(FSink.FMutex);
        return FHeardFrames;
    }

    bool Failed() override
    {
        std::lock_guard lock(FSink.FMutex);
        return FFailed;
    }

    // The sink's, under its lock.
    bool Ready(int64_t frames) const
    {
        return FFailed || FWrittenAll || FQueued.size() >= std::min(std::size_t(frames * FChannels), Capacity());
    }

    // The clock moves `frames` on: as many frames enter the held ones, silence where the decoder
    // queued too little, and whatever was held longer than the latency is heard.
    void Advance(int64_t frames)
    {
        if (!FPlaying || FFailed || FSink.FStalled)
            return;
        const std::size_t wanted = std::size_t(frames * FChannels);
        const std::size_t taken = std::min(wanted, FQueued.size());
        FHeld.insert(FHeld.end(), FQueued.begin(), FQueued.begin() + std::ptrdiff_t(taken));
        FHeld.insert(FHeld.end(), wanted - taken, kSilence);
        FQueued.erase(FQueued.begin(), FQueued.begin() + std::ptrdiff_t(taken));
        const auto latency = std::size_t(FSink.FLatency * FChannels);
        while (FHeld.size() > latency) {
            if (FHeld.front() != kSilence) {
                FSink.FHeard.push_back(int16_t(FHeld.front()));
                ++FHeardSamples;
            }
            FHeld.pop_front();
        }
        FHeardFrames = FHeardSamples / FChannels;
    }

    void Fail() { FFailed = true; }
    bool Drained() const
    {
        return FWrittenAll && FQueued.empty() &&
               std::all_of(FHeld.begin(), FHeld.end(), [](int32_t sample) { return sample == kSilence; });
    }
    std::size_t Capacity() const { return kQueueFrames * std::size_t(FChannels); }
    bool Playing() const { return FPlaying && !FFailed; }

private:
    TNullSink& FSink;
    const int FChannels;
    uint64_t FGeneration = 0;
    std::deque<int16_t> FQueued;
    std::deque<int32_t> FHeld;  // samples, kSilence where the decoder had queued nothing
    int64_t FHeardSamples = 0;
    int64_t FHeardFrames = 0;
    bool FWrittenAll = false;  // the decoder waits for the end of the generation
    bool FPlaying = false;
    bool FFailed = false;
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
    std::unique_lock lock(FMutex);
    if (!FChanged.wait_for(lock, patience, [&] { return !FOutput || FOutput->Ready(frames); }) || !FOutput)
        return false;
    FOutput->Advance(frames);
    FChanged.notify_all();
    return true;
}

void TNullSink::SetStalled(bool stalled)
{
    std::lock_guard lock(FMutex);
    FStalled = stalled;
}

void TNullSink::Fail()
{
    std::lock_guard lock(FMutex);
    if (FOutput)
        FOutput->Fail();
    FChanged.notify_all();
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
