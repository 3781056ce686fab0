// SPDX-License-Identifier: GPL-3.0-or-later
#include "Stretchers.h"

#include <algorithm>

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>
#include <sonic.h>

namespace {

// Puts sonic, SoundTouch and Rubber Band behind one push and pull interface on interleaved 16-bit
// frames, and runs a whole recording through whichever is given. StretcherKinds holds a factory
// per engine, and StretchAll drives what it makes: Put a block, Take until 0, and after the last
// block Finish and Take until 0 once more. SoundTouch and Rubber Band are fed floats, so their
// adapters divide by 32768 on the way in and multiply on the way out; Rubber Band also wants a
// separate plane per channel.
class TSonic final : public TStretcher {
public:
    TSonic(int rate, int channels, double speed) : FStream(sonicCreateStream(rate, channels))
    {
        sonicSetSpeed(FStream, float(speed));
    }
    ~TSonic() override { sonicDestroyStream(FStream); }
    void Put(const int16_t* frames, int count) override
    {
        sonicWriteShortToStream(FStream, const_cast<short*>(frames), count);
    }
    int Take(int16_t* frames, int max) override { return sonicReadShortFromStream(FStream, frames, max); }
    void Finish() override { sonicFlushStream(FStream); }

private:
    // Owned: created in the constructor and destroyed in the destructor, so it must stay with one
    // object.
    sonicStream FStream;
};

class TSoundTouch final : public TStretcher {
public:
    TSoundTouch(int rate, int channels, double speed) : FChannels(channels)
    {
        FTouch.setSampleRate(unsigned(rate));
        FTouch.setChannels(unsigned(FChannels));
        FTouch.setTempo(speed);
        // Speech settings the library's own documentation suggests.
        FTouch.setSetting(SETTING_SEQUENCE_MS, 40);
        FTouch.setSetting(SETTING_SEEKWINDOW_MS, 15);
        FTouch.setSetting(SETTING_OVERLAP_MS, 8);
    }
    void Put(const int16_t* frames, int count) override
    {
        FIn.resize(std::size_t(count) * FChannels);
        for (std::size_t i = 0; i < FIn.size(); ++i)
            FIn[i] = frames[i] / 32768.0f;
        FTouch.putSamples(FIn.data(), unsigned(count));
    }
    // SoundTouch counts in frames, not single values, so FOut needs max * FChannels floats. Only
    // the got frames are converted; what lies behind them in FOut is left over.
    int Take(int16_t* frames, int max) override
    {
        FOut.resize(std::size_t(max) * FChannels);
        const int got = int(FTouch.receiveSamples(FOut.data(), unsigned(max)));
        // The clamp comes before the cast because a float of 1.0 scales to 32768, one more than
        // int16_t holds.
        for (std::size_t i = 0; i < std::size_t(got) * FChannels; ++i)
            frames[i] = int16_t(std::clamp(FOut[i] * 32768.0f, -32768.0f, 32767.0f));
        return got;
    }
    void Finish() override { FTouch.flush(); }

private:
    int FChannels;
    soundtouch::SoundTouch FTouch;
    std::vector<float> FIn, FOut;
};

class TRubberBand final : public TStretcher {
public:
    // Rubber Band takes a time ratio, output length over input length, hence 1 / speed: speed 2
    // gives 0.5, half as long.
    TRubberBand(int rate, int channels, double speed, RubberBand::RubberBandStretcher::Options engine)
        : FChannels(channels),
          FStretcher(std::size_t(rate), std::size_t(channels),
                     RubberBand::RubberBandStretcher::OptionProcessRealTime | engine, 1.0 / speed)
    {
        // Real-time mode: the start is padded so that the first output is the first input.
        const std::size_t pad = FStretcher.getPreferredStartPad();
        std::vector<std::vector<float>> silence(std::size_t(channels), std::vector<float>(pad, 0.0f));
        std::vector<float*> planes;
        for (auto& plane : silence)
            planes.push_back(plane.data());
        FStretcher.process(planes.data(), pad, false);
        // Counted in output frames, unlike the pad, which is input. Take discards this many before
        // it hands out any, so the silence fed here does not shift the result.
        FToDrop = FStretcher.getStartDelay();
    }
    void Put(const int16_t* frames, int count) override { Process(frames, count, false); }
    int Take(int16_t* frames, int max) override
    {
        // Loops because a round can go entirely to the start delay. Returning 0 then would tell
        // StretchAll that nothing is ready while more may be waiting.
        while (true) {
            const int ready = std::min(int(FStretcher.available()), max);
            // Also covers the -1 that available() gives once the final output has been read.
            if (ready <= 0)
                return 0;
            Retrieve(ready);
            // With 1000 frames to drop and 600 ready, the first round drops all 600 and goes on;
            // if 600 more are ready, 400 are dropped and 200 kept, read from plane index 400.
            const int dropped = int(std::min<std::size_t>(FToDrop, std::size_t(ready)));
            FToDrop -= std::size_t(dropped);
            const int kept = ready - dropped;
            if (kept == 0)
                continue;
            for (int f = 0; f < kept; ++f)
                for (int c = 0; c < FChannels; ++c)
                    frames[f * FChannels + c] =
                        int16_t(std::clamp(FPlanes[c][std::size_t(dropped + f)] * 32768.0f, -32768.0f, 32767.0f));
            return kept;
        }
    }
    // With a count of 0 the null pointer is never read; the call only carries the last flag.
    void Finish() override { Process(nullptr, 0, true); }

private:
    void Process(const int16_t* frames, int count, bool last)
    {
        FPlanes.assign(std::size_t(FChannels), std::vector<float>(std::size_t(count)));
        for (int f = 0; f < count; ++f)
            for (int c = 0; c < FChannels; ++c)
                FPlanes[c][std::size_t(f)] = frames[f * FChannels + c] / 32768.0f;
        std::vector<const float*> planes;
        for (auto& plane : FPlanes)
            planes.push_back(plane.data());
        FStretcher.process(planes.data(), std::size_t(count), last);
    }
    void Retrieve(int count)
    {
        FPlanes.assign(std::size_t(FChannels), std::vector<float>(std::size_t(count)));
        std::vector<float*> planes;
        for (auto& plane : FPlanes)
            planes.push_back(plane.data());
        FStretcher.retrieve(planes.data(), std::size_t(count));
    }

    int FChannels;
    RubberBand::RubberBandStretcher FStretcher;
    std::size_t FToDrop = 0;
    // Scratch shared by Process and Retrieve, one plane per channel. Each call refills it, so Take
    // must copy its frames out before anything else runs.
    std::vector<std::vector<float>> FPlanes;
};

} // namespace

const std::vector<TStretcherKind>& StretcherKinds()
{
    // Built on the first call and kept until exit, so callers may hold pointers to its elements,
    // as the benchmark registration does.
    static const std::vector<TStretcherKind> kinds = {
        {"sonic", [](int rate, int channels, double speed) -> std::unique_ptr<TStretcher> {
             return std::make_unique<TSonic>(rate, channels, speed);
         }},
        {"soundtouch", [](int rate, int channels, double speed) -> std::unique_ptr<TStretcher> {
             return std::make_unique<TSoundTouch>(rate, channels, speed);
         }},
        {"rubberband-r2", [](int rate, int channels, double speed) -> std::unique_ptr<TStretcher> {
             return std::make_unique<TRubberBand>(rate, channels, speed,
                                                  RubberBand::RubberBandStretcher::OptionEngineFaster);
         }},
        {"rubberband-r3", [](int rate, int channels, double speed) -> std::unique_ptr<TStretcher> {
             return std::make_unique<TRubberBand>(rate, channels, speed,
                                                  RubberBand::RubberBandStretcher::OptionEngineFiner);
         }},
    };
    return kinds;
}

std::vector<int16_t> StretchAll(TStretcher& stretcher, const std::vector<int16_t>& input, int channels, int block)
{
    std::vector<int16_t> output;
    std::vector<int16_t> chunk(std::size_t(block) * 4 * channels);
    // The chunk holds four blocks of frames. A slow speed can yield more than was put in, about
    // 8192 frames per 4096 at 0.5, and anything beyond the chunk comes out in further rounds.
    const auto drain = [&] {
        while (const int got = stretcher.Take(chunk.data(), block * 4))
            output.insert(output.end(), chunk.begin(), chunk.begin() + got * channels);
    };
    const int frames = int(input.size() / channels);
    for (int at = 0; at < frames; at += block) {
        // The last block may be short: 10000 frames go in as 4096, 4096 and 1808.
        stretcher.Put(input.data() + std::size_t(at) * channels, std::min(block, frames - at));
        drain();
    }
    // Needed even after the last block, as the engines hold back input; the second drain collects
    // that tail.
    stretcher.Finish();
    drain();
    return output;
}
