// SPDX-License-Identifier: GPL-3.0-or-later
// The device's state machine against the null output, whose clock the test moves: no waiting on
// real time. Each test runs over an MP3 and over a decoder yielding a known ramp (whose length
// needs a scan); what the null sink heard is compared with a direct decode sample for sample. A
// latency holds frames taken but not yet heard, as a sound server does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Mci.h"
#include "NotifyLog.h"
#include "TAudioDevice.h"
#include "TAudioOutput.h"
#include "TGainRamp.h"
#include "TNullOutput.h"
#include "TRampDecoder.h"
#include "TestMedia.h"
#include "TestSound.h"

using namespace mci;
using namespace mcitest;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kStep = 1024;  // frames per move of the clock
constexpr int64_t kRampFrames = 2 * 44100;

enum TSource { soMp3, soRamp };

class TNullDevice : public ::testing::TestWithParam<TSource> {
protected:
    void SetUp() override
    {
        SetAudioOutput(OpenNullOutput);
        if (GetParam() == soMp3) {
            FMp3 = FDir / "sound.mp3";
            WriteFile(FMp3, EncodeMp3({44100, 2, 2.0, true, true}));
            FReference = DecodeReference(FMp3);
        } else {
            FReference = {44100, 2, {}};
            for (int64_t f = 0; f < kRampFrames; ++f)
                FReference.Samples.insert(FReference.Samples.end(), {RampSample(f, 0), RampSample(f, 1)});
        }
        ASSERT_GT(FReference.Frames(), 0);
        NullSink().SetLatency(0);
        NullSink().SetOpenFails(false);
        NullSink().SetStalled(false);
        NullSink().SetDelayError(0);
        NullSink().ClearHeard();
    }
    void TearDown() override
    {
        if (FDevice)
            FDevice->Close();
        SetAudioOutput(nullptr);
    }

    int OpenOnce(const TStartAt& startAt = nullptr)
    {
        if (GetParam() == soMp3)
            return Open(FMp3.string(), FDevice, startAt);
        FDevice.reset();
        auto device = std::make_unique<TAudioDevice>();
        const int result = device->Open(std::make_unique<TRampDecoder>(kRampFrames, FRamp), startAt);
        if (result == meNone)
            FDevice = std::move(device);
        return result;
    }

    void OpenDevice(const TStartAt& startAt = nullptr)
    {
        ASSERT_EQ(OpenOnce(startAt), meNone);
        FDevice->SetNotify(FReports.Hook());
    }

    // Moves the clock on `frames` (in steps), as a sound server would play.
    void Play(int64_t frames)
    {
        for (int64_t done = 0; done < frames; done += kStep)
            ASSERT_TRUE(NullSink().Advance(std::min(kStep, frames - done)));
    }

    // Moves the clock until everything has been heard; then the play ends.
    void PlayToTheEnd()
    {
        for (int steps = 0; !NullSink().Drained(); ++steps) {
            ASSERT_LT(steps, 10 * FReference.Frames() / kStep) << "the sound does not end";
            ASSERT_TRUE(NullSink().Advance(kStep));
        }
        ASSERT_TRUE(FReports.WaitFor(nfSuccessful));
    }

    int64_t Position()
    {
        int64_t frame = -1;
        EXPECT_EQ(FDevice->Position(frame), meNone);
        return frame;
    }

    TMode Mode()
    {
        TMode mode = mdStopped;
        EXPECT_EQ(FDevice->Mode(mode), meNone);
        return mode;
    }

    std::vector<int16_t> Reference(int64_t from, int64_t to) const
    {
        to = std::min(to, FReference.Frames());
        return {FReference.Samples.begin() + from * FReference.Channels, FReference.Samples.begin() + to * FReference.Channels};
    }

    void ExpectHeard(const std::vector<int16_t>& expected) { ExpectSameSound(NullSink().Heard(), expected); }

    TScratchDir FDir;
    std::filesystem::path FMp3;
    TPcm FReference;
    std::unique_ptr<TMciDevice> FDevice;
    TNotifyLog FReports;
    std::shared_ptr<TRampLog> FRamp = std::make_shared<TRampLog>();
};

TEST_P(TNullDevice, PlaysToTheEndAndReportsItOnce)
{
    NullSink().SetLatency(4410);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    PlayToTheEnd();
    EXPECT_EQ(FReports.Seen(), std::vector{nfSuccessful});
    int64_t length = 0;
    ASSERT_EQ(FDevice->Length(length), meNone);
    EXPECT_EQ(length, FReference.Frames());
    EXPECT_EQ(Position(), length);
    ExpectHeard(Reference(0, FReference.Frames()));
    EXPECT_FALSE(NullSink().Playing());  // paused at the end
}

TEST_P(TNullDevice, PositionIsWhatWasHeardBehindTheLatency)
{
    for (const int64_t latency : {int64_t(0), int64_t(4410), int64_t(22050)}) {
        SCOPED_TRACE(latency);
        NullSink().SetLatency(latency);
        OpenDevice();
        EXPECT_EQ(Position(), 0);
        ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
        int64_t clock = 0;
        for (const int64_t step : {kStep, 22 * kStep, 50 * kStep}) {
            Play(step);
            clock += step;
            EXPECT_EQ(Position(), std::max<int64_t>(0, clock - latency)) << "after " << clock;
        }
        ASSERT_EQ(FDevice->Close(), meNone);
    }
}

// The place is what the output reports, within bounds: a sink that rewinds says at once that it
// holds less, and then more again as it mixes anew; a broken one reports a clock far ahead.
TEST_P(TNullDevice, AWrongDelayMovesThePlaceNeitherBackNorPastWhatTheSinkTook)
{
    NullSink().SetLatency(8192);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    Play(20000);
    EXPECT_EQ(Position(), 20000 - 8192);
    NullSink().SetDelayError(-4096);
    EXPECT_EQ(Position(), 20000 - 4096);
    NullSink().SetDelayError(0);
    EXPECT_EQ(Position(), 20000 - 4096);
    Play(2048);
    EXPECT_EQ(Position(), 20000 - 4096);  // until the sound catches up
    Play(4096);
    EXPECT_EQ(Position(), 26144 - 8192);
    NullSink().SetDelayError(-100000);
    EXPECT_EQ(Position(), 26144);
    NullSink().SetDelayError(0);
    ASSERT_EQ(FDevice->Stop(), meNone);
    EXPECT_EQ(Position(), 26144);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    PlayToTheEnd();
    EXPECT_EQ(FReports.Seen(), (std::vector{nfAborted, nfSuccessful}));
    ExpectHeard(Reference(0, FReference.Frames()));  // the reports change nothing of the sound
}

TEST_P(TNullDevice, StopKeepsWhatIsHeldAndPlayGoesOnWithTheNextSample)
{
    NullSink().SetLatency(8192);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    int64_t clock = 0;
    for (const int64_t stopAfter : {int64_t(20000), int64_t(61000)}) {
        Play(stopAfter - clock);
        clock = stopAfter;
        ASSERT_EQ(FDevice->Stop(), meNone);
        const int64_t stoppedAt = Position();
        EXPECT_EQ(stoppedAt, clock - 8192);
        // Stopped, the clock runs on without a sound and the position stands.
        const std::size_t heard = NullSink().Heard().size();
        ASSERT_TRUE(NullSink().Advance(20000));
        EXPECT_EQ(NullSink().Heard().size(), heard);
        EXPECT_EQ(Position(), stoppedAt);
        ASSERT_EQ(FDevice->Stop(), meNone);  // a second stop changes nothing
        ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    }
    PlayToTheEnd();
    EXPECT_EQ(FReports.Seen(), (std::vector{nfAborted, nfAborted, nfSuccessful}));
    ExpectHeard(Reference(0, FReference.Frames()));  // nothing repeated, nothing skipped
}

TEST_P(TNullDevice, SeekDropsWhatIsHeldAndPlaysFromTheSample)
{
    NullSink().SetLatency(4096);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    Play(30000);
    const int64_t seekTo = 1500 * 44100 / 1000;
    ASSERT_EQ(FDevice->Seek(seekTo), meNone);
    EXPECT_EQ(Position(), seekTo);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    PlayToTheEnd();
    EXPECT_EQ(FReports.Seen(), (std::vector{nfAborted, nfSuccessful}));
    std::vector<int16_t> expected = Reference(0, 30000 - 4096);
    const std::vector<int16_t> rest = Reference(seekTo, FReference.Frames());
    expected.insert(expected.end(), rest.begin(), rest.end());
    ExpectHeard(expected);
}

TEST_P(TNullDevice, ReportsEachPlayOnceAndRefusesCommandsAfterClose)
{
    OpenDevice();  // the clock stands still: no play ends on its own here
    EXPECT_EQ(Mode(), mdStopped);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    EXPECT_EQ(Mode(), mdPlaying);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);  // goes on, the first play is superseded
    ASSERT_EQ(FDevice->Play(22050), meNone);
    EXPECT_EQ(Mode(), mdPlaying);
    ASSERT_EQ(FDevice->Seek(4410), meNone);
    EXPECT_EQ(Mode(), mdStopped);
    EXPECT_EQ(FReports.Seen(), (std::vector{nfSuperseded, nfSuperseded, nfAborted}));
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    ASSERT_EQ(FDevice->Stop(), meNone);
    EXPECT_EQ(Mode(), mdStopped);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    ASSERT_EQ(FDevice->Close(), meNone);
    EXPECT_EQ(FReports.Seen(), (std::vector{nfSuperseded, nfSuperseded, nfAborted, nfAborted, nfAborted}));
    EXPECT_FALSE(NullSink().Open());
    int64_t frames = 0;
    TMode mode = mdStopped;
    EXPECT_EQ(FDevice->Mode(mode), meNotOpen);
    EXPECT_EQ(FDevice->Play(std::nullopt), meNotOpen);
    EXPECT_EQ(FDevice->Stop(), meNotOpen);
    EXPECT_EQ(FDevice->Seek(0), meNotOpen);
    EXPECT_EQ(FDevice->Position(frames), meNotOpen);
    EXPECT_EQ(FDevice->Length(frames), meNotOpen);
    EXPECT_EQ(FDevice->Close(), meNone);
}

TEST_P(TNullDevice, RefusesPositionsBeforeTheStartWithoutSound)
{
    OpenDevice();
    EXPECT_EQ(FDevice->Play(-1), meBadPosition);
    EXPECT_EQ(FDevice->Seek(-1), meBadPosition);
    EXPECT_EQ(Position(), 0);
    EXPECT_TRUE(FReports.Seen().empty());
    EXPECT_FALSE(NullSink().Playing());
    ASSERT_TRUE(NullSink().Advance(10 * kStep));
    EXPECT_TRUE(NullSink().Heard().empty());
}

TEST_P(TNullDevice, StalledOutputHoldsThePositionAndNeverHangsACommand)
{
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    Play(10 * kStep);
    NullSink().SetStalled(true);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(NullSink().Advance(kStep));
    EXPECT_EQ(Position(), 10 * kStep);
    EXPECT_EQ(FDevice->Stop(), meNone);
    EXPECT_EQ(FDevice->Play(std::nullopt), meNone);
    EXPECT_EQ(FDevice->Seek(4410), meNone);
    EXPECT_EQ(FDevice->Play(22050), meNone);
    EXPECT_EQ(FDevice->Close(), meNone);
    EXPECT_EQ(FReports.Seen(), (std::vector{nfAborted, nfAborted, nfAborted}));
}

TEST_P(TNullDevice, FailedOutputAbortsThePlayHoldsThePlaceAndTheNextPlayReconnects)
{
    NullSink().SetLatency(2048);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    Play(40 * kStep);
    const int64_t heard = 40 * kStep - 2048;
    NullSink().Fail();
    ASSERT_TRUE(FReports.WaitFor(nfAborted));
    EXPECT_EQ(Position(), heard);

    // No output to be had: Play says so, and the place stays.
    NullSink().SetOpenFails(true);
    EXPECT_EQ(FDevice->Play(std::nullopt), meNoAudioOutput);
    EXPECT_EQ(Position(), heard);
    NullSink().SetOpenFails(false);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    PlayToTheEnd();
    EXPECT_EQ(FReports.Seen(), (std::vector{nfAborted, nfSuccessful}));
    ExpectHeard(Reference(0, FReference.Frames()));  // on from the sample after the last heard
}

TEST_P(TNullDevice, NoOutputAtOpenIsReported)
{
    NullSink().SetOpenFails(true);
    EXPECT_EQ(OpenOnce(), meNoAudioOutput);
    EXPECT_EQ(FDevice, nullptr);
}

TEST_P(TNullDevice, AnOutputWithoutAVolumeStaysAtOne)
{
    OpenDevice();
    EXPECT_EQ(FDevice->Volume(), 1.0);
    FDevice->SetVolume(0.25);
    EXPECT_EQ(FDevice->Volume(), 1.0);
}

// A start handed over with the open: the decoder starts there, and what it decoded first is what
// the play sounds; a start past the end stands at the end.
TEST_P(TNullDevice, OpenWithAStartDecodesFromThereOnly)
{
    for (const int64_t start : {int64_t(0), int64_t(30000), int64_t(1000000)}) {
        SCOPED_TRACE(start);
        FReports.Clear();
        NullSink().ClearHeard();
        {
            std::lock_guard lock(FRamp->Mutex);
            FRamp->ReadsFrom.clear();
        }
        OpenDevice([&](long rate, int64_t length) {
            EXPECT_EQ(rate, 44100);
            EXPECT_EQ(length, FReference.Frames());  // exact, after a scan where one is needed
            return start;
        });
        EXPECT_EQ(Position(), std::min(start, FReference.Frames()));
        ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
        if (start < FReference.Frames())
            PlayToTheEnd();
        ASSERT_TRUE(FReports.WaitFor(nfSuccessful));
        EXPECT_EQ(Position(), FReference.Frames());
        ExpectHeard(Reference(std::min(start, FReference.Frames()), FReference.Frames()));
        ASSERT_EQ(FDevice->Close(), meNone);
        if (GetParam() == soRamp && start < FReference.Frames()) {
            std::lock_guard lock(FRamp->Mutex);
            EXPECT_EQ(FRamp->ReadsFrom, std::vector{start});  // nothing decoded from 0 and thrown away
        }
    }
    EXPECT_EQ(OpenOnce([](long, int64_t) { return int64_t(-1); }), meBadPosition);
    EXPECT_EQ(FDevice, nullptr);
    EXPECT_FALSE(NullSink().Open());
}

// The fade follows the file's frames: set now, it begins past what the output holds, so that what
// is heard falls from the frame it names to silence; cancelled, the sound comes back at full gain
// from what is heard, with nothing faded left to hear and nothing skipped.
TEST_P(TNullDevice, FadeFallsFromItsFrameToSilenceAndACancelBringsTheSoundBackAtOnce)
{
    constexpr int64_t kLatency = 4410;
    constexpr int64_t kFade = 22050;
    NullSink().SetLatency(kLatency);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    Play(10 * kStep);
    int64_t start = -1;
    ASSERT_EQ(FDevice->StartFade(0, kFade, start), meNone);
    EXPECT_GE(start, 10 * kStep) << "begins in what the output holds";
    const int64_t clock = start + kFade + kLatency + 4 * kStep;
    ASSERT_LT(clock + 8 * kStep, FReference.Frames());
    Play(clock - 10 * kStep);
    const int64_t heard = clock - kLatency;
    EXPECT_EQ(Position(), heard);
    std::vector<int16_t> expected = Reference(0, heard);
    for (int64_t f = start; f < heard; ++f) {
        for (int c = 0; c < FReference.Channels; ++c) {
            int16_t& sample = expected[std::size_t(f * FReference.Channels + c)];
            sample = int16_t(std::lround(sample * TGainRamp::Gain(f, start, kFade)));
        }
    }
    ExpectHeard(expected);

    ASSERT_EQ(FDevice->CancelFade(), meNone);
    EXPECT_EQ(Position(), heard);
    Play(kLatency + 4 * kStep);
    const std::vector<int16_t> after = Reference(heard, heard + 4 * kStep);
    expected.insert(expected.end(), after.begin(), after.end());
    ExpectHeard(expected);
    EXPECT_EQ(Mode(), mdPlaying);
    EXPECT_TRUE(FReports.Seen().empty()) << "the play went on";
}

// A fade set ahead begins at its frame; cancelled before a faded frame went out, nothing is
// decoded again.
TEST_P(TNullDevice, AFadeSetAheadBeginsThereAndCancelledUnheardChangesNothing)
{
    NullSink().SetLatency(2048);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    Play(4 * kStep);
    int64_t start = -1;
    ASSERT_EQ(FDevice->StartFade(FReference.Frames() - 4410, 44100, start), meNone);
    EXPECT_EQ(start, FReference.Frames() - 4410);
    Play(8 * kStep);
    ASSERT_EQ(FDevice->CancelFade(), meNone);
    PlayToTheEnd();
    ExpectHeard(Reference(0, FReference.Frames()));
    if (GetParam() == soRamp) {
        std::lock_guard lock(FRamp->Mutex);
        EXPECT_EQ(FRamp->ReadsFrom, std::vector<int64_t>{0});
    }
}

// A decoder that fails partway: what decoded is heard, the play reports the failure and stands
// where the sound broke off, and a next Play tries on from there.
class TRampDevice : public TNullDevice {};

TEST_P(TRampDevice, DecoderFailureEndsThePlayWhereTheSoundBrokeOff)
{
    FRamp->FailAt = 50000;
    NullSink().SetLatency(2048);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    while (FReports.Seen().empty())
        ASSERT_TRUE(NullSink().Advance(kStep));
    EXPECT_EQ(FReports.Seen(), std::vector{nfFailure});
    EXPECT_EQ(Position(), 50000);
    EXPECT_EQ(Mode(), mdStopped);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    PlayToTheEnd();
    EXPECT_EQ(FReports.Seen(), (std::vector{nfFailure, nfSuccessful}));
    ExpectHeard(Reference(0, FReference.Frames()));
}

// The output breaks while the decoder is busy, and the Play that finds it broken finds no other:
// the play that ran is over, reported once, and the device stands still where the sound stopped.
TEST_P(TRampDevice, PlayFindingTheOutputGoneWithNoOtherEndsThePlayRunning)
{
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    Play(10 * kStep);
    {
        std::unique_lock lock(FRamp->Mutex);
        FRamp->Hold = true;
    }
    // Room for the decoder, until it has written its chunk, reads again and is held.
    int64_t clock = 10 * kStep;
    for (bool held = false; !held; clock += kStep) {
        ASSERT_LT(clock, 30 * kStep) << "the decoder does not read again";
        ASSERT_TRUE(NullSink().Advance(kStep));
        std::unique_lock lock(FRamp->Mutex);
        held = FRamp->Changed.wait_for(lock, 100ms, [&] { return FRamp->Held; });
    }
    NullSink().Fail();
    NullSink().SetOpenFails(true);
    // The new output is awaited once the decoder has left the old one; let it go on soon.
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(FRamp->Mutex);
        FRamp->Hold = false;
        FRamp->Changed.notify_all();
    });
    EXPECT_EQ(FDevice->Play(std::nullopt), meNoAudioOutput);
    release.join();
    ASSERT_TRUE(FReports.WaitFor(nfAborted));
    EXPECT_EQ(FReports.Seen(), std::vector{nfAborted});
    EXPECT_EQ(Mode(), mdStopped);
    EXPECT_EQ(Position(), clock);
    NullSink().SetOpenFails(false);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);  // on from there once an output opens
    PlayToTheEnd();
    EXPECT_EQ(FReports.Seen(), (std::vector{nfAborted, nfSuccessful}));
    ExpectHeard(Reference(0, FReference.Frames()));
}

INSTANTIATE_TEST_SUITE_P(Sources, TNullDevice, ::testing::Values(soMp3, soRamp),
                         [](const auto& row) { return std::string(row.param == soMp3 ? "Mp3" : "Ramp"); });
// The ramp decoder alone can fail on request.
INSTANTIATE_TEST_SUITE_P(Sources, TRampDevice, ::testing::Values(soRamp),
                         [](const auto&) { return std::string("Ramp"); });

} // namespace
