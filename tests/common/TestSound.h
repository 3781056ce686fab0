// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Comparing the sound an output wrote with the reference decode of its file, for the media
// layer's, the window's and the end-to-end tests alike.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestMedia.h"

namespace mcitest {

// The sample frames that are not all zero: paused and underrun stretches are silence.
std::vector<int16_t> WithoutSilence(const int16_t* samples, std::size_t count, int channels);

// What SDL's disk driver wrote into raw (16-bit samples), without silence.
std::vector<int16_t> WrittenSound(const std::filesystem::path& raw, int channels);

// The reference from frame on (nothing when past its end), without silence.
std::vector<int16_t> ReferenceFrom(const TPcm& pcm, int64_t frame);

// Empty when the two agree within tolerance sample units; else where they first differ, so a
// failure says where, not thousands of numbers.
std::string SoundDifference(const std::vector<int16_t>& written, const std::vector<int16_t>& expected,
                            int tolerance = 0);

inline void ExpectSameSound(const std::vector<int16_t>& written, const std::vector<int16_t>& expected,
                            int tolerance = 0)
{
    const std::string difference = SoundDifference(written, expected, tolerance);
    EXPECT_TRUE(difference.empty()) << difference;
}

} // namespace mcitest
