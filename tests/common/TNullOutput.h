// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The null output: the tests' own driver, an in-process sink clocked by the test instead of real
// time; a test hands it to the devices with mci::SetAudioOutput(OpenNullOutput). A pull driver on
// the output buffer: it holds up to Latency frames like a sound server's buffer; Advance moves its
// clock on, taking what the decoder queued and hearing the oldest frames held. A stall stops it
// taking anything, a fault breaks it as a killed server would, a delay error makes it report
// wrongly what it holds, and what it heard can be read back.
//
// Threads: the sink is one per process (NullSink()), shared by the test's thread and the device's
// threads under its mutex; the decoder thread writes and waits only in the output buffer (whose
// lock is taken after the sink's). At most one null output is open at a time.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "TAudioOutput.h"

namespace mcitest {

class TNullOutput;

class TNullSink {
public:
    // For outputs opened from now on; the latency also for the one open now.
    void SetLatency(int64_t frames);
    void SetOpenFails(bool fails);

    // Moves the clock on by `frames` while the output plays: first waits until the decoder has
    // queued that many or written its generation to the end (false when it did not within
    // `patience`, or no output is open); then takes them and hears what leaves the held frames.
    bool Advance(int64_t frames, std::chrono::milliseconds patience = std::chrono::seconds(20));
    // While stalled, the clock moves on but nothing is taken or heard.
    void SetStalled(bool stalled);
    // Adds frames to the delay the output reports, heard or not: below 0 as a sink that rewinds
    // and drops what it mixed ahead, above 0 as one whose report comes late.
    void SetDelayError(int64_t frames);
    // Breaks the open output for good.
    void Fail();

    // Every sample heard since the last ClearHeard, across outputs, in order.
    std::vector<int16_t> Heard();
    void ClearHeard();
    bool Open();
    bool Playing();
    // The decoder has written its generation to the end, and all of it has been heard.
    bool Drained();

private:
    friend class TNullOutput;
    friend int OpenNullOutput(const mci::TOutputFormat& format, bool report,
                              std::unique_ptr<mci::TAudioOutput>& output);

    std::mutex FMutex;
    TNullOutput* FOutput = nullptr;
    int64_t FLatency = 0;
    bool FOpenFails = false;
    bool FStalled = false;
    int64_t FDelayError = 0;
    std::vector<int16_t> FHeard;
};

TNullSink& NullSink();

// The driver's factory: opens the one null output, unless the sink is told to fail.
int OpenNullOutput(const mci::TOutputFormat& format, bool report, std::unique_ptr<mci::TAudioOutput>& output);

} // namespace mcitest
