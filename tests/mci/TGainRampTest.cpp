// SPDX-License-Identifier: GPL-3.0-or-later
// The fade's ramp on frames: where it begins, that it falls without a step a listener would hear,
// reaches silence exactly at its length and stays there, whatever the chunks it comes in.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TGainRamp.h"

using mci::TGainRamp;

namespace {

constexpr int kChannels = 2;
constexpr int64_t kRate = 44100;

// Full scale on the left, its negation on the right: the loudest a step can be.
std::vector<int16_t> Loud(int64_t frames)
{
    std::vector<int16_t> samples;
    for (int64_t f = 0; f < frames; ++f)
        samples.insert(samples.end(), {int16_t(32767), int16_t(-32767)});
    return samples;
}

// Hands samples over from frame `first` in chunks of the sizes given in turn, as a decoder would.
void ApplyInChunks(TGainRamp& ramp, std::vector<int16_t>& samples, int64_t first, const std::vector<int64_t>& sizes)
{
    const int64_t frames = int64_t(samples.size()) / kChannels;
    for (int64_t done = 0, i = 0; done < frames; ++i) {
        const int64_t count = std::min(sizes[std::size_t(i) % sizes.size()], frames - done);
        std::vector<uint8_t> bytes(std::size_t(count) * kChannels * 2);
        std::memcpy(bytes.data(), samples.data() + done * kChannels, bytes.size());
        ramp.Apply(bytes.data(), bytes.size(), kChannels, first + done, 0);
        std::memcpy(samples.data() + done * kChannels, bytes.data(), bytes.size());
        done += count;
    }
}

} // namespace

TEST(GainRamp, TenSecondsFallWithoutAnAudibleStepToSilenceAtTheirLength)
{
    constexpr int64_t kFade = 10 * kRate;
    constexpr int64_t kStart = 30000;
    // A step of 2 in 32767 is -84 dB: far below a click, and far above what the curve takes per
    // frame, so a ramp cut short or chunks joined at a jump show.
    constexpr int kClick = 2;
    const std::vector<std::vector<int64_t>> chunkings = {{4096}, {1, 4095, 777}, {kFade + 100000}};
    std::vector<int16_t> first;
    for (const std::vector<int64_t>& sizes : chunkings) {
        SCOPED_TRACE(sizes.front());
        TGainRamp ramp;
        ASSERT_EQ(ramp.Start(kStart, kFade, 0, 0), kStart);
        std::vector<int16_t> samples = Loud(kStart + kFade + kRate);
        ApplyInChunks(ramp, samples, 0, sizes);
        for (int64_t f = 0; f < kStart; ++f)
            ASSERT_EQ(samples[std::size_t(f) * kChannels], 32767) << "before the fade, at " << f;
        for (int64_t f = kStart; f < kStart + kFade + kRate; ++f) {
            const int16_t left = samples[std::size_t(f) * kChannels];
            const int16_t before = samples[std::size_t(f - 1) * kChannels];
            ASSERT_LE(left, before) << "rises at " << f;
            ASSERT_LE(before - left, kClick) << "a step at " << f;
            ASSERT_EQ(samples[std::size_t(f) * kChannels + 1], -left) << "channels apart at " << f;
            if (f >= kStart + kFade) {
                ASSERT_EQ(left, 0) << "sound past the fade at " << f;
            }
        }
        // Half way the gain is a quarter; 90 % in, still audible: the length is the one asked.
        EXPECT_EQ(samples[std::size_t(kStart + kFade / 2) * kChannels], 8192);
        EXPECT_GT(samples[std::size_t(kStart + kFade * 9 / 10) * kChannels], 0);
        if (first.empty())
            first = samples;
        EXPECT_EQ(samples, first) << "the curve depends on the chunks";
    }
}

// A fade begins where asked, or at the first frame not yet handed over in the output's generation;
// before its generation has had a frame, at the generation's base.
TEST(GainRamp, BeginsNoSoonerThanTheFirstFrameNotHandedOver)
{
    struct Row {
        int64_t handedFrom, handedTo;  // frames handed over in generation 1 before the start
        uint64_t generation;            // the one the fade is set in
        int64_t from, base, start;
    };
    const Row rows[] = {
        {0, 0, 1, 500, 0, 500},           // nothing handed over yet: where asked
        {0, 0, 1, 0, 300, 300},           // or the generation's base, when later
        {0, 4096, 1, 0, 0, 4096},         // past what the output holds
        {0, 4096, 1, 9000, 0, 9000},
        {0, 4096, 2, 0, 22050, 22050},    // a new generation (a seek) stands at its base
    };
    for (const Row& row : rows) {
        TGainRamp ramp;
        std::vector<uint8_t> chunk(std::size_t(row.handedTo - row.handedFrom) * kChannels * 2);
        if (!chunk.empty())
            ramp.Apply(chunk.data(), chunk.size(), kChannels, row.handedFrom, 1);
        EXPECT_EQ(ramp.Start(row.from, kRate, row.generation, row.base), row.start)
            << row.handedTo << " handed, from " << row.from << " in generation " << row.generation;
    }
}

// Cancel says whether faded frames went out since the start, which the output then still holds;
// after it, what comes is at full gain.
TEST(GainRamp, CancelTellsWhetherFadedFramesWentOutAndRestoresFullGain)
{
    TGainRamp ramp;
    ramp.Start(10000, kRate, 0, 0);
    std::vector<int16_t> samples = Loud(4096);
    ApplyInChunks(ramp, samples, 0, {4096});
    EXPECT_FALSE(ramp.Cancel()) << "nothing faded yet";
    ramp.Start(0, kRate, 0, 0);
    samples = Loud(4096);
    ApplyInChunks(ramp, samples, 4096, {4096});
    EXPECT_EQ(samples[0], 32767);
    EXPECT_LT(samples[2 * 4095], 32767) << "not faded from where it began";
    EXPECT_TRUE(ramp.Cancel());
    EXPECT_FALSE(ramp.Cancel());
    samples = Loud(4096);
    ApplyInChunks(ramp, samples, 8192, {4096});
    EXPECT_EQ(samples, Loud(4096));
}
