// SPDX-License-Identifier: GPL-3.0-or-later
#include "TAudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "TStretch.h"

namespace mci {

namespace {

constexpr std::size_t kDecodeChunk = 16 * 1024;
// Waiting for the rest of a play to be heard, the report is looked at again this long after it
// should say all was: once the sound has ended, not a moment before.
constexpr std::chrono::milliseconds kEndMargin{5};

} // namespace

TAudioDevice::~TAudioDevice()
{
    Close();
}

int TAudioDevice::Open(const std::string& path, TDecoderFactory factory, const TStartAt& startAt)
{
    if (const int result = FFile.Open(path); result != meNone)
        return result;
    return Open(factory(FFile.Fd()), startAt);
}

int TAudioDevice::Open(std::unique_ptr<TDecoder> decoder, const TStartAt& startAt)
{
    FDecoder = std::move(decoder);
    int result = FDecoder->Open();
    if (result != meNone)
        return result;
    if (FDecoder->LengthExact()) {
        FLength = FDecoder->Length();
        FTask = tkWait;
    }
    if ((result = OpenOutput()) != meNone)
        return result;
    try {
        FThread = std::thread(&TAudioDevice::Run, this);
    } catch (const std::system_error&) {
        return meDecoderFailure;
    }
    int64_t start = 0;
    {
        std::unique_lock lock(FMutex);
        if (startAt) {
            WaitLength(lock);
            start = startAt(FDecoder->Rate(), FLength);
        }
        // The decoder starts at once where the first Play will sound.
        Place(std::max<int64_t>(start, 0));
    }
    FWake.notify_all();
    if (start < 0) {
        Close();
        return meBadPosition;
    }
    return meNone;
}

// The hook runs on the output's thread, which must not take FMutex.
int TAudioDevice::OpenOutput()
{
    TOutputFormat format;
    format.Rate = FDecoder->Rate();
    format.Channels = FDecoder->Channels();
    format.Volume = FVolume;
    format.VolumeHook = [this](double volume) { NotifyVolume(volume); };
    FGeneration = 0;
    FFilled.reset();
    return OpenAudioOutput(format, FOutput);
}

int TAudioDevice::Close()
{
    bool aborted = false;
    {
        std::lock_guard lock(FMutex);
        if (FState == stClosed || !FThread.joinable())
            return meNone;
        aborted = FState == stPlaying;
        FState = stClosed;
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

long TAudioDevice::Rate()
{
    return FDecoder ? FDecoder->Rate() : 0;
}

int TAudioDevice::Play(std::optional<int64_t> from)
{
    if (from && *from < 0)
        return meBadPosition;
    std::vector<TNotify> reports;
    int result = meNone;
    {
        std::unique_lock lock(FMutex);
        if (FState == stClosed)
            return meNotOpen;
        const bool wasPlaying = FState == stPlaying;
        if ((result = Reconnect(lock)) != meNone) {
            // The output went under the play and none is to be had: that play is over.
            if (wasPlaying)
                reports.push_back(nfAborted);
        } else {
            if (from) {
                WaitLength(lock);
                MoveTo(*from);
            }
            if (wasPlaying)
                reports.push_back(nfSuperseded);
            if (FState == stAtEnd) {
                FOutput->Pause();
                reports.push_back(nfSuccessful);
            } else {
                // The place as the sound starts again is the floor: an output that reckons its
                // delay from when it last took sound would count a pause's end as not yet heard.
                HeardFrame();
                FState = stPlaying;
                FOutput->Start();
                // A server that does not answer the start has failed the output.
                if (FOutput->State().Failed) {
                    Lose();
                    result = meNoAudioOutput;
                }
            }
        }
    }
    FWake.notify_all();
    for (const TNotify how : reports)
        Notify(how);
    return result;
}

int TAudioDevice::Stop()
{
    {
        std::lock_guard lock(FMutex);
        if (FState == stClosed)
            return meNotOpen;
        if (FState != stPlaying)
            return meNone;
        FOutput->Pause();
        FState = stStopped;
        HeardFrame();  // the place as the sound stops is its floor from now on
    }
    FWake.notify_all();
    Notify(nfAborted);
    return meNone;
}

int TAudioDevice::Seek(int64_t frame)
{
    if (frame < 0)
        return meBadPosition;
    bool aborted = false;
    {
        std::unique_lock lock(FMutex);
        if (FState == stClosed)
            return meNotOpen;
        WaitLength(lock);
        aborted = FState == stPlaying;
        if (aborted)
            FState = stStopped;
        if (FState != stLost)
            FOutput->Pause();
        MoveTo(frame);
    }
    FWake.notify_all();
    if (aborted)
        Notify(nfAborted);
    return meNone;
}

int TAudioDevice::Position(int64_t& frame)
{
    std::lock_guard lock(FMutex);
    if (FState == stClosed)
        return meNotOpen;
    frame = HeardFrame();
    return meNone;
}

int TAudioDevice::Mode(TMode& mode)
{
    std::lock_guard lock(FMutex);
    if (FState == stClosed)
        return meNotOpen;
    mode = FState == stPlaying ? mdPlaying : mdStopped;
    return meNone;
}

int TAudioDevice::Length(int64_t& frames)
{
    std::unique_lock lock(FMutex);
    if (FState == stClosed)
        return meNotOpen;
    WaitLength(lock);
    frames = FLength;
    return meNone;
}

double TAudioDevice::Volume()
{
    std::lock_guard lock(FMutex);
    if (FState != stClosed && FState != stLost)
        FVolume = FOutput->Volume();
    return FVolume < 0 ? 1.0 : FVolume;
}

void TAudioDevice::SetVolume(double volume)
{
    std::lock_guard lock(FMutex);
    FVolume = std::clamp(volume, 0.0, 1.0);
    if (FState != stClosed && FState != stLost)
        FOutput->SetVolume(FVolume);
}

int TAudioDevice::StartFade(int64_t from, int64_t frames, int64_t& start)
{
    std::lock_guard lock(FMutex);
    if (FState == stClosed)
        return meNotOpen;
    start = FRamp.Start(from, frames, FGeneration, FStartFrame);
    return meNone;
}

int TAudioDevice::CancelFade()
{
    {
        std::lock_guard lock(FMutex);
        if (FState == stClosed)
            return meNotOpen;
        if (!FRamp.Cancel() || (FState != stPlaying && FState != stStopped))
            return meNone;
        // What the output holds faded is decoded again from what is heard, playing on as it was.
        const TState state = FState;
        MoveTo(HeardFrame());
        FState = state;
    }
    FWake.notify_all();
    return meNone;
}

int TAudioDevice::SetSpeed(double speed)
{
    speed = std::clamp(speed, TStretch::kMinSpeed, TStretch::kMaxSpeed);
    {
        std::lock_guard lock(FMutex);
        if (FState == stClosed)
            return meNotOpen;
        if (speed == FSpeed)
            return meNone;
        const int64_t heard = HeardFrame();
        FSpeed = speed;
        if (FState != stPlaying && FState != stStopped)
            return meNone;
        // What the output holds was stretched for the old speed: decode again from what is heard.
        const TState state = FState;
        MoveTo(heard);
        FState = state;
    }
    FWake.notify_all();
    return meNone;
}

void TAudioDevice::WaitLength(std::unique_lock<std::mutex>& lock)
{
    FWake.wait(lock, [&] { return FTask != tkScan; });
}

// After the output failed, a new one, once the decoder has left the old; it stands where the
// sound broke off. meNoAudioOutput while no output opens.
int TAudioDevice::Reconnect(std::unique_lock<std::mutex>& lock)
{
    if (FState != stLost) {
        if (!FOutput->State().Failed)
            return meNone;
        Lose();
    } else if (FOutput) {
        FGeneration = FOutput->Flush();  // a decoder still writing gives up
    }
    FWake.wait(lock, [&] { return FTask != tkFill; });
    FOutput.reset();
    if (const int result = OpenOutput(); result != meNone)
        return result;
    Place(FStartFrame);
    return meNone;
}

// The output failed: stand where its sound stopped, the decoder leaving it; the next Play opens
// a new one.
void TAudioDevice::Lose()
{
    StartAt(HeardFrame());
    FState = stLost;
    FGeneration = FOutput->Flush();
}

// Stands at frame (clamped to the length once it is known), stopped; the decoder fills from there
// into the output's current generation.
void TAudioDevice::Place(int64_t frame)
{
    const bool atEnd = FTask != tkScan && frame >= FLength;
    StartAt(atEnd ? FLength : frame);
    FState = atEnd ? stAtEnd : stStopped;
}

// A lost output stays lost, standing at the new place until the next Play reconnects.
void TAudioDevice::MoveTo(int64_t frame)
{
    if (FOutput)
        FGeneration = FOutput->Flush();
    if (FState != stLost) {
        Place(frame);
        return;
    }
    StartAt(FTask != tkScan ? std::min(frame, FLength) : frame);
}

void TAudioDevice::StartAt(int64_t frame)
{
    FStartFrame = FLastHeard = frame;
}

bool TAudioDevice::Due() const
{
    return (FState == stStopped || FState == stPlaying) && FFilled != FGeneration;
}

// A lost output hears nothing more: the position stays where the sound stopped.
int64_t TAudioDevice::HeardFrame()
{
    switch (FState) {
    case stAtEnd: return FLength;
    case stLost: return FStartFrame;
    default:
        if (FOutput)
            FLastHeard = HeardInFile(FStartFrame, FLastHeard, FOutput->State(), FSpeed);
        // Stretched, the output's count may run a few frames past the file's end.
        if (FSpeed != 1.0 && FTask != tkScan)
            FLastHeard = std::min(FLastHeard, FLength);
        return FLastHeard;
    }
}

// What the output has sounded is what it was handed less what it holds, queued or delayed, each
// of its frames `speed` frames of the file. The time stretch keeps a frame of its output in step
// with the file's frame `speed` times its index, to within the voice's period: what it holds back
// is not yet in the output's count, so it needs no term of its own.
int64_t TAudioDevice::HeardInFile(int64_t start, int64_t lastHeard, const TOutputState& output,
                                  double speed)
{
    const int64_t handed = output.Written;
    const int64_t held = output.Queued + output.Delay;
    // Never what the output has not taken yet, nor back (a delay that grows, a late report).
    const int64_t taken = handed - output.Queued;
    const int64_t sounded = std::min(handed - held, taken);
    const int64_t inFile = speed == 1.0 ? sounded : std::llround(double(sounded) * speed);
    return std::max(lastHeard, start + inFile);
}

void TAudioDevice::Run()
{
    bool scan = false;
    {
        std::lock_guard lock(FMutex);
        scan = FTask == tkScan;
    }
    if (scan) {
        // A failed scan leaves the decoder's estimate; the decoded end corrects it after a play.
        FDecoder->Scan();
        const int64_t length = FDecoder->Length();
        {
            std::lock_guard lock(FMutex);
            FLength = length;
            FTask = tkWait;
        }
        FWake.notify_all();
    }
    for (;;) {
        std::unique_lock lock(FMutex);
        FTask = tkWait;
        FWake.notify_all();
        FWake.wait(lock, [&] { return FState == stClosed || Due(); });
        if (FState == stClosed)
            return;
        FTask = tkFill;
        FFilled = FGeneration;
        const int64_t from = FStartFrame;
        const uint64_t generation = FGeneration;
        const double speed = FSpeed;
        lock.unlock();
        Fill(from, generation, speed);
    }
}

// Decodes from `from` into the output for one generation; when all of it has been heard, ends the
// play of that generation. Returns early when a command starts a new generation. When the output
// fails, the play ends as aborted where the sound stopped.
void TAudioDevice::Fill(int64_t from, uint64_t generation, double speed)
{
    TDecoder::TReadResult result = TDecoder::rrError;
    bool written = true;
    // At 1x there is no stage: the output gets the decoder's own frames.
    std::optional<TStretch> stretch;
    if (speed != 1.0)
        stretch.emplace(FDecoder->Rate(), FDecoder->Channels(), speed);
    const auto write = [&](const std::vector<int16_t>& frames) {
        const std::size_t bytes = frames.size() * sizeof(int16_t);
        return bytes == 0 || FOutput->Write(reinterpret_cast<const uint8_t*>(frames.data()), bytes, generation);
    };
    if (FDecoder->Tell() == from || FDecoder->Seek(from) == meNone) {
        uint8_t chunk[kDecodeChunk];
        do {
            std::size_t done = 0;
            const int64_t first = FDecoder->Tell();
            result = FDecoder->Read(chunk, sizeof chunk, done);
            FRamp.Apply(chunk, done, FDecoder->Channels(), first, generation);
            if (stretch)
                written = write(stretch->Put(chunk, done));
            else
                written = done == 0 || FOutput->Write(chunk, done, generation);
        } while (written && result == TDecoder::rrData);
        if (written && stretch && result == TDecoder::rrEnd)
            written = write(stretch->Finish());
    }
    const int64_t end = FDecoder->Tell();
    const bool heard = written && WaitHeard(from, end, generation, speed);
    TNotify how = result == TDecoder::rrEnd ? nfSuccessful : nfFailure;
    {
        std::unique_lock lock(FMutex);
        if (FGeneration != generation)
            return;
        if (!heard) {
            // The output failed: keep the place, and report the play (if any) as cut off.
            const bool playing = FState == stPlaying;
            StartAt(HeardFrame());
            FState = stLost;
            if (!playing)
                return;
            how = nfAborted;
        } else {
            // A generation can end before its play starts (nothing decoded from a position past
            // the decoded end): the play Play starts then ends at once, and one report goes out
            // per Play, never one without.
            FWake.wait(lock, [&] { return FGeneration != generation || FState == stPlaying; });
            if (FGeneration != generation)
                return;
            FOutput->Pause();
            if (result == TDecoder::rrEnd) {
                FLength = end;
                FState = stAtEnd;
            } else {
                // Stand where the sound broke off; a next Play tries on from there.
                MoveTo(HeardFrame());
            }
        }
    }
    FWake.notify_all();
    Notify(how);
}

// Written to the file's frame `end`: waits until the listener has heard up to there. Playing, the
// rest is heard in about its own time; standing, only a change of the report can end the wait.
bool TAudioDevice::WaitHeard(int64_t from, int64_t end, uint64_t generation, double speed)
{
    for (;;) {
        const TOutputState output = FOutput->State();
        if (output.Generation != generation || output.Failed)
            return false;
        // Stretched, the output's last frame may stand a little short of the file's end.
        const int64_t left = output.Queued + output.Delay <= 0 && speed != 1.0
            ? 0 : end - HeardInFile(from, from, output, speed);
        if (left <= 0)
            return true;
        std::optional<std::chrono::nanoseconds> most;
        if (output.Playing)
            most = std::chrono::microseconds(int64_t(double(left) / speed * 1e6) / FDecoder->Rate()) + kEndMargin;
        if (!FOutput->Await(output, most))
            return false;
    }
}

} // namespace mci
