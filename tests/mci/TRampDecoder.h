// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A decoder that yields a known ramp instead of decoding a file, for the device's tests: frame f
// holds f mod 30000 + 1 on the left and its negation on the right (or what another function of
// the frame and channel gives, such as a tone). Its length is an estimate until
// Scan, as for an MP3 without a frame count; it can fail once on reaching a frame, as a file
// unreadable there would, or hold its thread in the next read until told to go on, and it logs
// where each run of reads began, so that a test sees what was decoded twice.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Mci.h"
#include "TDecoder.h"

namespace mcitest {

inline int16_t RampSample(int64_t frame, int channel)
{
    const auto left = int16_t(frame % 30000 + 1);
    return channel == 0 ? left : int16_t(-left);
}

// What the test sees of its decoder, which the device owns and runs on its own thread.
struct TRampLog {
    std::mutex Mutex;
    std::vector<int64_t> ReadsFrom;  // the frame each run of reads began at (after Open, a Seek)
    int64_t FailAt = -1;             // the first read reaching this frame fails, once
    std::condition_variable Changed;
    bool Hold = false;               // the next read waits while this holds
    bool Held = false;               // a read is waiting
};

class TRampDecoder final : public mci::TDecoder {
public:
    using TSample = std::function<int16_t(int64_t frame, int channel)>;
    TRampDecoder(int64_t frames, std::shared_ptr<TRampLog> log, TSample sample = RampSample)
        : FFrames(frames), FLog(std::move(log)), FSample(std::move(sample))
    {
    }

    int Open() override { return mci::meNone; }
    long Rate() const override { return 44100; }
    int Channels() const override { return 2; }
    bool LengthExact() override { return FScanned; }
    int Scan() override
    {
        FScanned = true;
        return mci::meNone;
    }
    int64_t Length() override { return FScanned ? FFrames : FFrames + 4410; }
    int Seek(int64_t frame) override
    {
        FNext = frame;
        FRunStarted = false;
        return mci::meNone;
    }
    TReadResult Read(uint8_t* out, std::size_t size, std::size_t& done) override
    {
        std::unique_lock lock(FLog->Mutex);
        FLog->Held = FLog->Hold;
        FLog->Changed.notify_all();
        FLog->Changed.wait(lock, [&] { return !FLog->Hold; });
        FLog->Held = false;
        if (!FRunStarted)
            FLog->ReadsFrom.push_back(FNext);
        FRunStarted = true;
        int64_t frames = std::min<int64_t>(int64_t(size / FrameBytes()), FFrames - FNext);
        if (FLog->FailAt >= FNext && FLog->FailAt < FNext + frames)
            frames = FLog->FailAt - FNext;
        for (int64_t f = 0; f < frames; ++f) {
            const int16_t frame[2] = {FSample(FNext + f, 0), FSample(FNext + f, 1)};
            std::memcpy(out + f * 4, frame, sizeof frame);
        }
        done = std::size_t(frames) * 4;
        FNext += frames;
        if (done > 0)
            return rrData;
        if (FNext == FLog->FailAt) {
            FLog->FailAt = -1;
            return rrError;
        }
        return rrEnd;
    }
    int64_t Tell() const override { return FNext; }

private:
    const int64_t FFrames;
    std::shared_ptr<TRampLog> FLog;
    TSample FSample;
    bool FScanned = false;
    bool FRunStarted = false;
    int64_t FNext = 0;
};

} // namespace mcitest
