// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMpegAudioDevice.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <vector>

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
    if ((result = OpenOutput()) != meNone)
        return result;
    // The decoder stands at 0: let it fill the output at once, so the first Play sounds at once.
    FRefill = true;
    try {
        FThread = std::thread(&TMpegAudioDevice::Run, this);
    } catch (const std::system_error&) {
        return meDecoderFailure;
    }
    FOpen = true;
    return meNone;
}

// The hook runs on the output's thread, which must not take FMutex.
int TMpegAudioDevice::OpenOutput()
{
    TOutputFormat format;
    format.Rate = FDecoder->Rate();
    format.Channels = FDecoder->Channels();
    format.Volume = FVolume;
    format.VolumeHook = [this](double volume) { NotifyVolume(volume); };
    FGeneration = 0;
    return OpenAudioOutput(format, FOutput);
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
        if (FOutput)
            FGeneration = FOutput->Flush();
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
        if (const int result = Reconnect(lock); result != meNone)
            return result;
        if (fromMs) {
            WaitLength(lock);
            MoveToMs(*fromMs);
        }
        if (FPlaying)
            reports.push_back(nfSuperseded);
        FPlaying = !FAtEnd;
        if (FPlaying) {
            FOutput->Start();
        } else {
            FOutput->Pause();
            reports.push_back(nfSuccessful);
        }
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
        FOutput->Pause();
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
        FPlaying = false;
        if (!FOutputLost)
            FOutput->Pause();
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
    ms = ToMs(FAtEnd ? FLength : HeardSample());
    return meNone;
}

int TMpegAudioDevice::Mode(TMode& mode)
{
    std::lock_guard lock(FMutex);
    if (!FOpen)
        return meNotOpen;
    mode = FPlaying ? mdPlaying : mdStopped;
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

double TMpegAudioDevice::Volume()
{
    std::lock_guard lock(FMutex);
    if (FOpen && !FOutputLost)
        FVolume = FOutput->Volume();
    return FVolume < 0 ? 1.0 : FVolume;
}

void TMpegAudioDevice::SetVolume(double volume)
{
    std::lock_guard lock(FMutex);
    FVolume = std::clamp(volume, 0.0, 1.0);
    if (FOpen && !FOutputLost)
        FOutput->SetVolume(FVolume);
}

void TMpegAudioDevice::WaitLength(std::unique_lock<std::mutex>& lock)
{
    FWake.wait(lock, [&] { return FLengthKnown; });
}

// After the output failed, a new one, once the decoder has left the old; it stands where the
// sound broke off. meNoAudioOutput while no output opens.
int TMpegAudioDevice::Reconnect(std::unique_lock<std::mutex>& lock)
{
    if (!FOutputLost) {
        if (!FOutput->Failed())
            return meNone;
        FLostAt = HeardSample();
        FOutputLost = true;
    }
    if (FOutput)
        FGeneration = FOutput->Flush();  // a decoder still writing gives up
    FWake.wait(lock, [&] { return !FFilling; });
    FOutput.reset();
    if (const int result = OpenOutput(); result != meNone)
        return result;
    FOutputLost = false;
    MoveTo(FLostAt);
    return meNone;
}

void TMpegAudioDevice::MoveTo(int64_t sample)
{
    if (FOutput)
        FGeneration = FOutput->Flush();
    FAtEnd = FLengthKnown && sample >= FLength;
    FBase = FAtEnd ? FLength : sample;
    FLostAt = FBase;
    FRefill = !FAtEnd && !FOutputLost;
}

// Positions are compared in milliseconds, as the caller sees them: a start at the length's
// millisecond is at the end, even if a fraction of one would be left to play.
void TMpegAudioDevice::MoveToMs(int32_t ms)
{
    MoveTo(ms >= ToMs(FLength) ? FLength : ToSample(ms));
}

// A lost output hears nothing more: the position stays where the sound stopped.
int64_t TMpegAudioDevice::HeardSample()
{
    if (FOutputLost || !FOutput)
        return FLostAt;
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
        FFilling = false;
        FWake.notify_all();
        FWake.wait(lock, [&] { return FQuit || FRefill; });
        if (FQuit)
            return;
        FRefill = false;
        FFilling = true;
        const int64_t from = FBase;
        const uint64_t generation = FGeneration;
        lock.unlock();
        Fill(from, generation);
    }
}

// Decodes from `from` into the output for one generation; when all of it has been heard, ends the
// play of that generation. Returns early when a command starts a new generation. When the output
// fails, the play ends as aborted where the sound stopped.
void TMpegAudioDevice::Fill(int64_t from, uint64_t generation)
{
    TMpegDecoder::TReadResult result = TMpegDecoder::rrError;
    bool written = true;
    if (FDecoder->Tell() == from || FDecoder->Seek(from) == meNone) {
        uint8_t chunk[kDecodeChunk];
        do {
            std::size_t done = 0;
            result = FDecoder->Read(chunk, sizeof chunk, done);
            written = done == 0 || FOutput->Write(chunk, done, generation);
        } while (written && result == TMpegDecoder::rrData);
    }
    const int64_t end = FDecoder->Tell();
    const bool heard = written && FOutput->WaitHeard(generation, end - from);
    TNotify how = result == TMpegDecoder::rrEnd ? nfSuccessful : nfFailure;
    {
        std::unique_lock lock(FMutex);
        if (FGeneration != generation)
            return;
        if (!heard) {
            // The output failed: keep the place, and report the play (if any) as cut off.
            FLostAt = FBase + FOutput->HeardFrames();
            FOutputLost = true;
            if (!FPlaying)
                return;
            how = nfAborted;
        } else {
            // A generation can end before its play starts (nothing decoded from a position past
            // the decoded end): the play Play starts then ends at once, and one report goes out
            // per Play, never one without.
            FWake.wait(lock, [&] { return FGeneration != generation || FPlaying; });
            if (FGeneration != generation)
                return;
            FOutput->Pause();
            if (result == TMpegDecoder::rrEnd) {
                FLength = end;
                FAtEnd = true;
            } else {
                // Stand where the sound broke off; a next Play tries on from there.
                MoveTo(HeardSample());
            }
        }
        FPlaying = false;
    }
    FWake.notify_all();
    Notify(how);
}

} // namespace mci
