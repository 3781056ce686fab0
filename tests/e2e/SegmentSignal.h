// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A signal of numbered segments, so that a recording tells which part of the file sounded when:
// each 20 ms of the file holds a pair of tones no other segment holds, one from a low bank and one
// from a high, neighbours sharing one. The tones are harmonics of 100 Hz, each whole in a segment, so the signal is
// periodic within a segment and a pitch-keeping stretch keeps the pair and the order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace e2etest {

constexpr long kSegmentRate = 44100;  // 441 frames a period of 100 Hz
constexpr int kSegmentMs = 20;
constexpr int kBank = 32;             // tones per bank: kBank * kBank segments, 20.48 s

// Interleaved 16-bit, the same in each channel; segments at most kBank * kBank.
std::vector<int16_t> SegmentSignal(int channels, int segments);

struct THeard {
    int64_t Frame;  // the recording's frame that ends the window
    int Segment;
};

// The segment loudest in each 10 ms of the recording, a window each 2.5 ms; windows of silence are
// left out.
std::vector<THeard> SegmentsHeard(const int16_t* samples, std::size_t frames, int channels);

struct TSilence {
    int64_t Frame;   // its first
    int64_t Frames;
};

// The runs of silent frames (no sample beyond the noise of a zero crossing) at least `shortest`
// frames long.
std::vector<TSilence> Silences(const int16_t* samples, std::size_t frames, int channels, int64_t shortest);

} // namespace e2etest
