// SPDX-License-Identifier: GPL-3.0-or-later
// The one clock: outputs' reports, one after another as a device reads them, against the file's
// frame the listener hears. Each row is read after the one before; a new generation (a seek, a
// flush) starts the place again where it begins in the file.

#include <gtest/gtest.h>

#include "TAudioDevice.h"

using namespace mci;

namespace {

struct TRead {
    const char* What;
    int64_t Start;  // the file's frame the generation began at
    TOutputState Output;
    int64_t Heard;  // the file's frame
};

TOutputState Report(uint64_t generation, int64_t written, int64_t queued, int64_t delay)
{
    TOutputState state;
    state.Generation = generation;
    state.Written = written;
    state.Queued = queued;
    state.Delay = delay;
    state.Playing = true;
    return state;
}

TEST(TClock, ReportsOfTheOutputBecomeTheFilesFrameHeard)
{
    const TRead reads[] = {
        {"a fresh output", 1000, Report(0, 0, 0, 0), 1000},
        {"written, nothing taken yet", 1000, Report(0, 8192, 8192, 0), 1000},
        {"a sink holding more than it was given (its own latency)", 1000, Report(0, 8192, 6192, 4096), 1000},
        {"taken and partly heard", 1000, Report(0, 16384, 4096, 4096), 1000 + 8192},
        {"the sink rewinds: its delay shrinks", 1000, Report(0, 16384, 4096, 1024), 1000 + 11264},
        {"it mixes again: the delay grows, the place stays", 1000, Report(0, 16384, 4096, 3072), 1000 + 11264},
        {"the sound catches up", 1000, Report(0, 20480, 4096, 2048), 1000 + 14336},
        {"a clock past what the sink took (a delay below 0)", 1000, Report(0, 20480, 4096, -5000), 1000 + 16384},
        {"a delay larger than all that was taken", 1000, Report(0, 20480, 0, 30000), 1000 + 16384},
        {"all heard", 1000, Report(0, 20480, 0, 0), 1000 + 20480},
        {"a seek back: a new generation", 500, Report(1, 0, 0, 0), 500},
        {"played from there", 500, Report(1, 4096, 0, 1024), 500 + 3072},
        {"a seek forward", 90000, Report(2, 4096, 1024, 2048), 90000 + 1024},
    };
    int64_t lastHeard = 0;
    uint64_t generation = UINT64_MAX;
    for (const TRead& read : reads) {
        if (read.Output.Generation != generation)
            lastHeard = read.Start;
        generation = read.Output.Generation;
        lastHeard = TAudioDevice::HeardInFile(read.Start, lastHeard, read.Output);
        EXPECT_EQ(lastHeard, read.Heard) << read.What;
    }
}

} // namespace

namespace {

struct TStretchedRead {
    double Speed;
    TOutputState Output;
    int64_t Heard;  // the file's frame, the generation begun at 1000
};

// Stretched, each frame the output sounds stands for `speed` of the file; the same floors hold.
TEST(TClock, AtASpeedEachFrameSoundedIsThatManyOfTheFile)
{
    const TStretchedRead reads[] = {
        {0.5, Report(0, 8192, 0, 4096), 1000 + 2048},
        {1.5, Report(0, 8192, 0, 4096), 1000 + 6144},
        {2.0, Report(0, 8192, 2048, 2048), 1000 + 8192},
        {3.0, Report(0, 8192, 0, 4096), 1000 + 12288},
        {3.0, Report(0, 1001, 0, 0), 1000 + 3003},
        {2.5, Report(0, 8192, 8192, 0), 1000},
        {2.0, Report(0, 8192, 0, 20000), 1000},
        {2.0, Report(0, 8192, 4096, -5000), 1000 + 8192},
    };
    for (const TStretchedRead& read : reads)
        EXPECT_EQ(TAudioDevice::HeardInFile(1000, 1000, read.Output, read.Speed), read.Heard)
            << "at " << read.Speed << "x";
}

} // namespace
