// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Latency.h"

using namespace mci;
using namespace std::chrono_literals;

namespace {

TEST(TLatency, WhatIsStillHeldCountsDownTheLagInRealTime)
{
    struct TCase {
        int64_t Taken;
        std::chrono::nanoseconds Since;
        int64_t Latency;
        int64_t Heard;
    };
    const TCase cases[] = {
        {44100, 0ms, 0, 44100},          // an output that holds nothing
        {44100, 0ms, 8192, 35908},       // just after a callback the whole lag is still held
        {44100, 100ms, 8192, 40318},     // 4410 frames of it sounded since
        {44100, 1s, 8192, 44100},        // all of it sounded; never more than was taken
        {4096, 0ms, 8192, 0},            // the first buffers: nothing of the play heard yet
        {1000, 1000ms, 8192, 1000},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Taken - StillHeld(c.Taken, c.Since, c.Latency, 44100), c.Heard)
            << c.Taken << " " << c.Since.count() << " " << c.Latency;
}

TEST(TLatency, DriversThatWriteAtOnceHoldNothing)
{
    EXPECT_EQ(DriverLatencyBuffers("disk"), 0.0);
    EXPECT_EQ(DriverLatencyBuffers("dummy"), 0.0);
    EXPECT_GT(DriverLatencyBuffers("pulseaudio"), 1.0);
    EXPECT_GT(DriverLatencyBuffers("some new driver"), 1.0);
}

} // namespace
