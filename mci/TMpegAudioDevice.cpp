#include "TMpegAudioDevice.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "Mci.h"
#include "MciDrivers.h"

namespace mci {

namespace {

constexpr std::size_t kDecodeChunk = 16 * 1024;

} // namespace

int OpenMpegAudioDevice(const std::string& path, std::unique_ptr<TMciDevice>& device)
{
    auto mpeg = std::make_unique<TMpegAudioDevice>();
    const int result = mpeg->Open(path);
    if (result == meNone)
        device = std::move(mpeg);
    return result;
}

TMpegAudioDevice::~TMpegAudioDevice()
{
    Close();
}

int TMpegAudioDevice::Open(const std::string& path)
{
    int result = FFile.Open(path);
    if (result != meNone)
        return result;
    FDecoder = std::make_unique<TMpegDecoder>(FFile.Fd());
    if ((result = FDecoder->Open()) != meNone)
        return result;
    if (FDecoder->LengthExact()) {
        FLength = FDecoder->Length();
        FLengthKnown = true;
    }
    FOutput = std::make_unique<TSdlOutput>();
    if ((result = FOutput->Open(FDecoder->Rate(), FDecoder->Channels())) != meNone)
        return result;
    // The decoder stands at 0: let it fill the ring at once, so the first Play sounds at once.
    FGeneration = FOutput->Ring().Flush();
    FJob = true;
    try {
        FThread = std::thread(&TMpegAudioDevice::Run, this);
    } catch (const std::system_error&) {
        return meDecoderFailure;
    }
    FOpen = true;
    return meNone;
}

int TMpegAudioDevice::Close()
{
    bool aborted = false;
    {
        std::lock_guard lock(FMutex);
        if (!FOpen)
            return meNone;
        aborted = FPlaying;
        FOpen = FPlaying = false;
        FQuit = true;
        FGeneration = FOutput->Ring().Flush();
    }
    FWake.notify_all();
    if (aborted)
        Notify(nfAborted);
    FThread.join();
    FOutput.reset();
    FDecoder.reset();
    return meNone;
}

int TMpegAudioDevice::Play(std::optional<int32_t> fromMs)
{
    if (fromMs && *fromMs < 0)
        return meBadPosition;
    std::vector<TNotify> reports;
    {
        std::unique_lock lock(FMutex);
        if (!FOpen)
            return meNotOpen;
        if (fromMs) {
            WaitLength(lock);
            MoveToMs(*fromMs);
        }
        if (FPlaying)
            reports.push_back(nfSuperseded);
        FPlaying = !FAtEnd;
        FOutput->SetPlaying(FPlaying);
        if (FAtEnd)
            reports.push_back(nfSuccessful);
    }
    FWake.notify_all();
    for (const TNotify how : reports)
        Notify(how);
    return meNone;
}

int TMpegAudioDevice::Stop()
{
    {
        std::lock_guard lock(FMutex);
        if (!FOpen)
            return meNotOpen;
        if (!FPlaying)
            return meNone;
        // Pausing waits for a running callback, so nothing is taken after the count is read.
        FOutput->SetPlaying(false);
        MoveTo(HeardSample());
        FPlaying = false;
    }
    FWake.notify_all();
    Notify(nfAborted);
    return meNone;
}

int TMpegAudioDevice::Seek(int32_t ms)
{
    if (ms < 0)
        return meBadPosition;
    bool aborted = false;
    {
        std::unique_lock lock(FMutex);
        if (!FOpen)
            return meNotOpen;
        WaitLength(lock);
        aborted = FPlaying;
        FOutput->SetPlaying(false);
        FPlaying = false;
        MoveToMs(ms);
    }
    FWake.notify_all();
    if (aborted)
        Notify(nfAborted);
    return meNone;
}

int TMpegAudioDevice::Position(int32_t& ms)
{
    std::lock_guard lock(FMutex);
    if (!FOpen)
        return meNotOpen;
    ms = ToMs(FAtEnd ? FLength : FPlaying ? HeardSample() : FBase);
    return meNone;
}

int TMpegAudioDevice::Length(int32_t& ms)
{
    std::unique_lock lock(FMutex);
    if (!FOpen)
        return meNotOpen;
    WaitLength(lock);
    ms = ToMs(FLength);
    return meNone;
}

void TMpegAudioDevice::WaitLength(std::unique_lock<std::mutex>& lock)
{
    FWake.wait(lock, [&] { return FLengthKnown; });
}

void TMpegAudioDevice::MoveTo(int64_t sample)
{
    FGeneration = FOutput->Ring().Flush();
    FAtEnd = FLengthKnown && sample >= FLength;
    FBase = FAtEnd ? FLength : sample;
    FJob = !FAtEnd;
}

// Positions are compared in milliseconds, as the caller sees them: a start at the length's
// millisecond is at the end, even if a fraction of one would be left to play.
void TMpegAudioDevice::MoveToMs(int32_t ms)
{
    MoveTo(ms >= ToMs(FLength) ? FLength : ToSample(ms));
}

int64_t TMpegAudioDevice::HeardSample() const
{
    return FBase + FOutput->HeardFrames();
}

int32_t TMpegAudioDevice::ToMs(int64_t samples) const
{
    const int64_t rate = FDecoder->Rate();
    return int32_t(std::min<int64_t>((samples * 1000 + rate / 2) / rate, std::numeric_limits<int32_t>::max()));
}

int64_t TMpegAudioDevice::ToSample(int32_t ms) const
{
    return (int64_t(ms) * FDecoder->Rate() + 500) / 1000;
}

void TMpegAudioDevice::Run()
{
    bool scanned = true;
    {
        std::lock_guard lock(FMutex);
        scanned = FLengthKnown;
    }
    if (!scanned) {
        // A failed scan leaves libmpg123's estimate; the decoded end corrects it after a play.
        FDecoder->Scan();
        const int64_t length = FDecoder->Length();
        {
            std::lock_guard lock(FMutex);
            FLength = length;
            FLengthKnown = true;
        }
        FWake.notify_all();
    }
    for (;;) {
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [&] { return FQuit || FJob; });
        if (FQuit)
            return;
        FJob = false;
        const int64_t from = FBase;
        const uint64_t generation = FGeneration;
        lock.unlock();
        Fill(from, generation);
    }
}

// Decodes from `from` into the ring for one generation; when all of it has been heard, ends the
// play of that generation. Returns early when a command flushes the ring.
void TMpegAudioDevice::Fill(int64_t from, uint64_t generation)
{
    TAudioRing& ring = FOutput->Ring();
    TMpegDecoder::TReadResult result = TMpegDecoder::rrError;
    if (FDecoder->Tell() == from || FDecoder->Seek(from) == meNone) {
        uint8_t chunk[kDecodeChunk];
        do {
            std::size_t done = 0;
            result = FDecoder->Read(chunk, sizeof chunk, done);
            if (done > 0 && !ring.Write(chunk, done, generation))
                return;
        } while (result == TMpegDecoder::rrData);
    }
    const int64_t end = FDecoder->Tell();
    if (!ring.WaitDrained(generation, FOutput->Latency()))
        return;
    {
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [&] { return FGeneration != generation || FPlaying; });
        if (FGeneration != generation)
            return;
        FOutput->SetPlaying(false);
        FPlaying = false;
        if (result == TMpegDecoder::rrEnd) {
            FLength = end;
            FAtEnd = true;
        } else {
            // Stand where the sound broke off; a next Play tries on from there.
            MoveTo(HeardSample());
        }
    }
    FWake.notify_all();
    Notify(result == TMpegDecoder::rrEnd ? nfSuccessful : nfFailure);
}

} // namespace mci
