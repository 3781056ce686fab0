// SPDX-License-Identifier: GPL-3.0-or-later
// The device at other speeds than 1, against the null output whose clock the test moves. The
// sound is a tone, for pitch and pace, or a glide whose frequency rises with the file's time, so
// that what the sink heard last says which part of the file it was: a stretch that keeps the
// pitch keeps each moment's frequency.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "Mci.h"
#include "NotifyLog.h"
#include "TAudioDevice.h"
#include "TNullOutput.h"
#include "TRampDecoder.h"
#include "TestSound.h"

using namespace mci;
using namespace mcitest;

namespace {

constexpr long kRate = 44100;
constexpr int64_t kStep = 1024;
constexpr int64_t kLatency = 4096;  // held by the sink as a sound server holds
constexpr double kGlideFrom = 300;  // Hz at the file's start
constexpr double kGlideRise = 600;  // Hz per second of the file

int16_t Tone(int64_t frame, int)
{
    return int16_t(12000 * std::sin(2 * std::numbers::pi * 220 * double(frame) / kRate));
}

int16_t Glide(int64_t frame, int)
{
    const double t = double(frame) / kRate;
    return int16_t(12000 * std::sin(2 * std::numbers::pi * (kGlideFrom * t + kGlideRise * t * t / 2)));
}

struct TCrossings {
    double Hz = 0;
    double Centre = 0;  // the frame in the middle of the crossings counted
};

// The frequency of the left channel in frames [from, to), from its rising zero crossings, each
// placed between samples.
TCrossings Frequency(const std::vector<int16_t>& heard, int64_t from, int64_t to)
{
    double first = -1, last = -1;
    int count = 0;
    for (int64_t f = std::max<int64_t>(from, 1); f < to; ++f) {
        const double a = heard[std::size_t(2 * (f - 1))], b = heard[std::size_t(2 * f)];
        if (a < 0 && b >= 0) {
            const double at = double(f - 1) + a / (a - b);
            (first < 0 ? first : last) = at;
            ++count;
        }
    }
    if (count < 3)
        return {};
    return {(count - 1) / (last - first) * kRate, (first + last) / 2};
}

// The file's frame the glide had reached at heard frame `at`, read from the window before it (or
// after it, when `after`): the window's frequency is the glide's at the window's middle.
double GlideFrameAt(const std::vector<int16_t>& heard, int64_t at, double speed, bool after = false)
{
    const int64_t window = 1764;  // 40 ms heard
    const TCrossings c = after ? Frequency(heard, at, at + window) : Frequency(heard, at - window, at);
    const double middle = (c.Hz - kGlideFrom) / kGlideRise * kRate;
    return middle + (double(at) - c.Centre) * speed;
}

class TSpeedDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAudioOutput(OpenNullOutput);
        NullSink().SetLatency(kLatency);
        NullSink().SetOpenFails(false);
        NullSink().SetStalled(false);
        NullSink().SetDelayError(0);
        NullSink().ClearHeard();
    }
    void TearDown() override
    {
        FDevice.Close();
        SetAudioOutput(nullptr);
    }

    void Open(int64_t frames, TRampDecoder::TSample sample)
    {
        ASSERT_EQ(FDevice.Open(std::make_unique<TRampDecoder>(frames, std::make_shared<TRampLog>(), sample), nullptr),
                  meNone);
        FDevice.SetNotify(FReports.Hook());
    }

    void Play(int64_t frames)
    {
        for (int64_t done = 0; done < frames; done += kStep)
            ASSERT_TRUE(NullSink().Advance(std::min(kStep, frames - done)));
    }

    int64_t Position()
    {
        int64_t frame = -1;
        EXPECT_EQ(FDevice.Position(frame), meNone);
        return frame;
    }

    int64_t HeardFrames() { return int64_t(NullSink().Heard().size() / 2); }

    TAudioDevice FDevice;
    TNotifyLog FReports;
};

class TSpeed : public TSpeedDevice, public ::testing::WithParamInterface<double> {};

// A 220 Hz tone stays 220 Hz, and the file takes its length over the speed to play.
TEST_P(TSpeed, KeepsThePitchAndPlaysAtThePace)
{
    const double speed = GetParam();
    const int64_t frames = 6 * kRate;
    Open(frames, Tone);
    ASSERT_EQ(FDevice.SetSpeed(speed), meNone);
    ASSERT_EQ(FDevice.Play(std::nullopt), meNone);
    for (int steps = 0; !NullSink().Drained(); ++steps) {
        ASSERT_LT(steps, 4 * frames / kStep) << "the sound does not end";
        ASSERT_TRUE(NullSink().Advance(kStep));
    }
    ASSERT_TRUE(FReports.WaitFor(nfSuccessful));
    const std::vector<int16_t> heard = NullSink().Heard();
    const double played = double(heard.size() / 2);
    EXPECT_NEAR(played, double(frames) / speed, 0.005 * double(frames) / speed);
    const TCrossings middle = Frequency(heard, int64_t(played / 2 - kRate / 2), int64_t(played / 2 + kRate / 2));
    EXPECT_NEAR(middle.Hz, 220, 2.2);
    EXPECT_EQ(Position(), frames);
}

// Stopped after a while, the place is the file's frame heard last; played again, the sound goes
// on from there.
TEST_P(TSpeed, StopKeepsThePartHeardLastAndPlayGoesOnFromIt)
{
    const double speed = GetParam();
    Open(5 * kRate, Glide);
    ASSERT_EQ(FDevice.SetSpeed(speed), meNone);
    ASSERT_EQ(FDevice.Play(std::nullopt), meNone);
    const int64_t tolerance = kRate / 50;  // 20 ms of the file
    for (int64_t wall : {kRate / 2, kRate / 3, kRate / 4}) {
        Play(wall);
        ASSERT_EQ(FDevice.Stop(), meNone);
        const int64_t place = Position();
        const std::vector<int16_t> heard = NullSink().Heard();
        const int64_t end = int64_t(heard.size() / 2);
        const double sounded = GlideFrameAt(heard, end, speed);
        EXPECT_NEAR(double(place), sounded, double(tolerance)) << "stopped at " << end;
        std::printf("speed %.2f: stopped %.1f ms of the file from the part heard last\n", speed,
                    (double(place) - sounded) * 1000 / kRate);
        ASSERT_EQ(FDevice.Play(std::nullopt), meNone);
        Play(4 * kStep);
        const std::vector<int16_t> resumed = NullSink().Heard();
        EXPECT_NEAR(GlideFrameAt(resumed, end, speed, true), double(place), double(tolerance));
    }
}

// Ten changes while playing: each is heard at once, from the part heard last, nothing of the file
// skipped or sounded twice; back at 1 the sound is the file's own, sample for sample.
TEST_F(TSpeedDevice, ChangedWhilePlayingGoesOnFromThePartHeard)
{
    Open(8 * kRate, Glide);
    ASSERT_EQ(FDevice.Play(std::nullopt), meNone);
    Play(12 * kStep);
    double speed = 1.0;
    int64_t last = 0;
    for (const double next : {1.5, 2.0, 0.75, 3.0, 1.0, 2.5, 0.5, 1.25, 2.0, 1.0}) {
        const int64_t place = Position();
        EXPECT_GE(place, last);
        const int64_t end = HeardFrames();
        ASSERT_EQ(FDevice.SetSpeed(next), meNone);
        Play(10 * kStep);
        const std::vector<int16_t> heard = NullSink().Heard();
        const double tolerance = kRate / 50.0;
        EXPECT_NEAR(GlideFrameAt(heard, end, speed), double(place), tolerance) << "before " << next;
        EXPECT_NEAR(GlideFrameAt(heard, end, next, true), double(place), tolerance) << "after " << next;
        if (next == 1.0) {
            std::vector<int16_t> file;
            for (int64_t f = place; f < place + 4 * kStep; ++f)
                file.insert(file.end(), {Glide(f, 0), Glide(f, 1)});
            const auto from = heard.begin() + 2 * end;
            ExpectSameSound({from, from + long(file.size())}, file);
        }
        speed = next;
        last = place;
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, TSpeed, ::testing::Values(0.5, 0.75, 1.25, 1.5, 2.0, 2.5, 3.0));

} // namespace
