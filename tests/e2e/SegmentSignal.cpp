// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace e2etest {

namespace {

constexpr int64_t kPeriod = kSegmentRate / 100;
constexpr int64_t kWindow = kPeriod;  // 10 ms: harmonics of 100 Hz are orthogonal over it
constexpr int64_t kHop = kPeriod / 4;
constexpr int kLowFirst = 4;  // 400 Hz
constexpr int kHighFirst = kLowFirst + 2 * kBank + 2;
// Every other harmonic: what a stretch's joins add beside a tone falls between two of the bank.
constexpr int kSpacing = 2;

// The low tone rises along a row of kBank segments and falls along the next, so that two neighbours
// share a tone: a window across both reads as one or the other, never as a pair of a third.
int LowIndex(int segment)
{
    const int row = segment / kBank;
    return row % 2 == 0 ? segment % kBank : kBank - 1 - segment % kBank;
}

int Segment(int low, int high) { return high * kBank + (high % 2 == 0 ? low : kBank - 1 - low); }

} // namespace

std::vector<int16_t> SegmentSignal(int channels, int segments)
{
    const int64_t perSegment = kSegmentRate * kSegmentMs / 1000;
    std::vector<int16_t> pcm(std::size_t(segments * perSegment * channels));
    for (int n = 0; n < segments; ++n) {
        for (int64_t i = 0; i < perSegment; ++i) {
            const double phase = 2 * std::numbers::pi * double(i) / double(kPeriod);
            const double v = 0.3 * std::sin((kLowFirst + kSpacing * LowIndex(n)) * phase) +
                             0.3 * std::sin((kHighFirst + kSpacing * (n / kBank)) * phase);
            const auto sample = int16_t(std::lround(v * 32767));
            for (int c = 0; c < channels; ++c)
                pcm[std::size_t((n * perSegment + i) * channels + c)] = sample;
        }
    }
    return pcm;
}

std::vector<THeard> SegmentsHeard(const int16_t* samples, std::size_t frames, int channels)
{
    constexpr int kTones = 2 * kBank;
    // Correlators, the low bank then the high, over one window.
    std::vector<std::array<double, 2>> table(std::size_t(kTones * kWindow));
    for (int t = 0; t < kTones; ++t) {
        const int harmonic = t < kBank ? kLowFirst + kSpacing * t : kHighFirst + kSpacing * (t - kBank);
        for (int64_t i = 0; i < kWindow; ++i) {
            const double phase = 2 * std::numbers::pi * harmonic * double(i) / double(kPeriod);
            table[std::size_t(t * kWindow + i)] = {std::cos(phase), std::sin(phase)};
        }
    }
    std::vector<THeard> heard;
    std::vector<double> left(static_cast<std::size_t>(kWindow));
    for (int64_t end = kWindow; end <= int64_t(frames); end += kHop) {
        double power = 0;
        for (int64_t i = 0; i < kWindow; ++i) {
            left[std::size_t(i)] = samples[std::size_t((end - kWindow + i) * channels)];
            power += left[std::size_t(i)] * left[std::size_t(i)];
        }
        if (power < double(kWindow) * 300 * 300)  // a tone's fade at its quietest, or silence
            continue;
        std::array<double, kTones> energy{};
        for (int t = 0; t < kTones; ++t) {
            double re = 0, im = 0;
            for (int64_t i = 0; i < kWindow; ++i) {
                re += left[std::size_t(i)] * table[std::size_t(t * kWindow + i)][0];
                im += left[std::size_t(i)] * table[std::size_t(t * kWindow + i)][1];
            }
            energy[std::size_t(t)] = re * re + im * im;
        }
        const auto low = std::max_element(energy.begin(), energy.begin() + kBank) - energy.begin();
        const auto high = std::max_element(energy.begin() + kBank, energy.end()) - energy.begin() - kBank;
        heard.push_back({end, Segment(int(low), int(high))});
    }
    return heard;
}

std::vector<TSilence> Silences(const int16_t* samples, std::size_t frames, int channels, int64_t shortest)
{
    std::vector<TSilence> silences;
    int64_t from = 0;
    for (int64_t f = 0; f <= int64_t(frames); ++f) {
        const int16_t* frame = samples + f * channels;
        const bool quiet = f < int64_t(frames) &&
                           std::all_of(frame, frame + channels, [](int16_t s) { return std::abs(s) <= 64; });
        if (quiet)
            continue;
        if (f - from >= shortest)
            silences.push_back({from, f - from});
        from = f + 1;
    }
    return silences;
}

} // namespace e2etest
