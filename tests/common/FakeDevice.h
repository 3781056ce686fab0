// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A media device that plays nothing, for tests of what stands on the player (TPlayer.h): it stands
// where it is told, never moves by itself, and ends or breaks off a play only when the test says,
// from a thread of its own as a real device does. Its rate is 1000 frames a second, so that its
// frames read as the milliseconds the player makes of them.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Mci.h"
#include "TMciDevice.h"

namespace fake {

class TDevice final : public mci::TMciDevice {
public:
    explicit TDevice(std::int64_t lengthMs) : FLength(lengthMs) {}

    long Rate() override { return 1000; }

    int Close() override
    {
        if (FPlaying)
            Notify(mci::nfAborted);
        FPlaying = false;
        return mci::meNone;
    }
    int Play(std::optional<std::int64_t> fromMs) override
    {
        if (RefusePlay)
            return mci::meNoAudioOutput;
        if (fromMs && *fromMs < 0)
            return mci::meBadPosition;
        if (fromMs)
            FPosition = std::min(*fromMs, FLength);
        if (FPlaying)
            Notify(mci::nfSuperseded);
        FPlaying = FPosition < FLength;
        if (!FPlaying)
            Notify(mci::nfSuccessful);
        return mci::meNone;
    }
    int Stop() override
    {
        if (FPlaying)
            Notify(mci::nfAborted);
        FPlaying = false;
        return mci::meNone;
    }
    int Seek(std::int64_t ms) override
    {
        if (ms < 0)
            return mci::meBadPosition;
        Stop();
        FPosition = std::min(ms, FLength);
        return mci::meNone;
    }
    int Position(std::int64_t& ms) override
    {
        ms = FPosition;
        return mci::meNone;
    }
    int Mode(mci::TMode& mode) override
    {
        mode = FPlaying ? mci::mdPlaying : mci::mdStopped;
        return mci::meNone;
    }
    int Length(std::int64_t& ms) override
    {
        ms = FLength;
        return mci::meNone;
    }
    // A fade begins where asked, or past what the output holds (Queued) when that is later.
    int StartFade(std::int64_t from, std::int64_t frames, std::int64_t& start) override
    {
        start = std::max(from, FPosition + Queued);
        Fade = TFade{start, frames};
        return mci::meNone;
    }
    int CancelFade() override
    {
        Fade.reset();
        ++FadesCancelled;
        return mci::meNone;
    }
    double Volume() override { return FVolume; }
    void SetVolume(double volume) override { FVolume = volume; }
    int SetSpeed(double speed) override
    {
        Speed = speed;
        return mci::meNone;
    }

    // What the device's own thread does when the sound reaches the end, or the output fails.
    void RunToEnd()
    {
        FPosition = FLength;
        EndPlay(mci::nfSuccessful);
    }
    void CutOff() { EndPlay(mci::nfAborted); }
    // The sound plays on by ms, as time passing would move it.
    void Advance(std::int64_t ms) { FPosition = std::min(FPosition + ms, FLength); }
    // A desktop mixer moved the stream's volume.
    void MixerSets(double volume)
    {
        FVolume = volume;
        std::thread([this, volume] { NotifyVolume(volume); }).join();
    }

    bool RefusePlay = false;
    // The ms of sound the output holds beyond what is heard.
    std::int64_t Queued = 0;
    struct TFade {
        std::int64_t Start;
        std::int64_t Frames;
    };
    // The fade set and not cancelled since.
    std::optional<TFade> Fade;
    int FadesCancelled = 0;
    double Speed = 1.0;  // last set

private:
    void EndPlay(mci::TNotify how)
    {
        FPlaying = false;
        std::thread([this, how] { Notify(how); }).join();
    }

    std::int64_t FLength;
    std::int64_t FPosition = 0;
    bool FPlaying = false;
    double FVolume = 1.0;
};

// Opens any name on a new TDevice of lengthMs, but "missing.mp3", standing where a start given
// with the open says; Last() is the one opened last.
class TOpener {
public:
    explicit TOpener(std::int32_t lengthMs = 10000) : FLength(lengthMs) {}

    int operator()(const std::string& fileName, std::unique_ptr<mci::TMciDevice>& device,
                   const mci::TStartAt& startAt = nullptr)
    {
        if (fileName == "missing.mp3")
            return mci::meFileNotFound;
        auto opened = std::make_unique<TDevice>(FLength);
        if (startAt) {
            const std::int64_t start = startAt(opened->Rate(), FLength);
            if (start < 0)
                return mci::meBadPosition;
            opened->Seek(start);
        }
        FLast = opened.get();
        device = std::move(opened);
        return mci::meNone;
    }
    TDevice& Last() const { return *FLast; }

private:
    std::int32_t FLength;
    TDevice* FLast = nullptr;
};

} // namespace fake
