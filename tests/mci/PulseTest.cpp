// SPDX-License-Identifier: GPL-3.0-or-later
// The pulse output through a real PulseAudio daemon that the fixture starts itself, its null sink
// unable to rewind, recorded from the sink's monitor: what reaches the sink must be the file's
// sound with nothing repeated or skipped across a Stop and Play, the sound must end where the
// position stood at Stop, a daemon killed while playing must leave the position where the
// sound stopped, and the position must be what the sink has sounded, on PulseAudio's sinks with and
// without rewinds and on PipeWire.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Mci.h"
#include "NotifyLog.h"
#include "PulseDaemon.h"
#include "TestMedia.h"
#include "TestSound.h"

using namespace mci;
using namespace mcitest;
using namespace std::chrono_literals;

namespace {

class TPulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("pulseaudio") || !OnPath("parec"))
            GTEST_SKIP() << "needs pulseaudio and parec (scripts/setup installs them)";
        FDaemon = std::make_unique<TPulseDaemon>(FDir / "pulse");
        ASSERT_TRUE(FDaemon->Start()) << FDaemon->Log();
        FMp3 = FDir / "sound.mp3";
        WriteFile(FMp3, EncodeMp3({44100, 2, 3.0, true, true}));
        FReference = DecodeReference(FMp3);
    }
    void TearDown() override
    {
        if (FDevice)
            FDevice->Close();
        FDaemon.reset();
    }

    void OpenDevice()
    {
        ASSERT_EQ(Open(FMp3.string(), FDevice), meNone);
        FDevice->SetNotify(FReports.Hook());
    }
    bool WaitFor(TNotify how) { return FReports.WaitFor(how); }
    // In ms, to hold against the sink's time: exact, so two reads of one frame compare equal.
    double Position()
    {
        int64_t frame = -1;
        EXPECT_EQ(FDevice->Position(frame), meNone);
        return double(frame) * 1000 / double(FDevice->Rate());
    }
    void WaitForPosition(double ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (Position() < ms && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(Position(), ms);
    }

    TScratchDir FDir;
    std::unique_ptr<TPulseDaemon> FDaemon;
    std::filesystem::path FMp3;
    TPcm FReference;
    std::unique_ptr<TMciDevice> FDevice;
    TNotifyLog FReports;
    std::mutex FMutex;  // the volume test's reports
    std::condition_variable FChanged;
};

// Where the reference's frame `frame` lies in the stereo recording, looked for from frame `from`
// to `to`: the best match of the 10 ms from there, for a server that resamples gives near, not
// equal, samples. -1 when nothing there is like it.
int64_t FindInRecording(const std::vector<int16_t>& recording, const TPcm& reference, int64_t frame, int64_t from,
                        int64_t to)
{
    constexpr int64_t kWindow = 441;
    const int16_t* wanted = reference.Samples.data() + frame * 2;
    const int64_t frames = int64_t(recording.size()) / 2;
    int64_t best = -1;
    int64_t bestDifference = kWindow * 2 * 400;  // about 1 % of full scale per sample at most
    for (int64_t at = std::max<int64_t>(from, 0); at < std::min(to, frames - kWindow); ++at) {
        int64_t difference = 0;
        const int16_t* got = recording.data() + at * 2;
        for (int64_t i = 0; i < kWindow * 2 && difference < bestDifference; ++i)
            difference += std::abs(int(got[i]) - int(wanted[i]));
        if (difference < bestDifference) {
            bestDifference = difference;
            best = at;
        }
    }
    return best;
}

constexpr int64_t kNowhere = std::numeric_limits<int64_t>::min();

// Where in the recording the sound from the reference's frame `frame` began, looked for from `from`
// to `to`: a sink that rewinds may never sound the first few ms after a start, and a loaded
// machine may make the server skip a moment, so it is reckoned back from the first of a few
// places from 50 ms on that the recording holds. kNowhere when none is there.
int64_t StartInRecording(const std::vector<int16_t>& recording, const TPcm& reference, int64_t frame, int64_t from,
                         int64_t to)
{
    for (const int64_t in : {reference.Rate / 20, reference.Rate / 4, reference.Rate / 2}) {
        const int64_t found = FindInRecording(recording, reference, frame + in, from + in, to + in);
        if (found >= 0)
            return found - in;
    }
    return kNowhere;
}

// Frames the sink had sounded by `at`. The monitor records without a break at the sink's pace,
// but a busy machine hands parec's pieces over late; the piece that came soonest after its sound
// (within 0.3 s either side) shows the true pace, so a late one cannot make the sound look behind.
double RecordedBy(const std::vector<TTimedRecorder::TArrival>& arrivals, std::chrono::steady_clock::time_point at)
{
    using std::chrono::duration;
    if (arrivals.empty() || at < arrivals.front().At)
        return 0;
    double soonest = std::numeric_limits<double>::max();  // a piece's arrival less its frames' length
    for (const TTimedRecorder::TArrival& arrival : arrivals)
        if (arrival.At > at - 300ms && arrival.At < at + 300ms)
            soonest = std::min(soonest, duration<double>(arrival.At - at).count() - double(arrival.Frames) / 44100);
    return soonest == std::numeric_limits<double>::max() ? 0 : std::max(0.0, -soonest * 44100);
}

// A position read sometime between Before and After: a loaded machine may hold the call up.
struct TPositionRead {
    std::chrono::steady_clock::time_point Before, After;
    double Ms;
};

// Runs of sound between stretches of silence longer than `gap` frames, in frames.
std::vector<int64_t> SoundRuns(const std::vector<int16_t>& stereo, int64_t gap)
{
    std::vector<int64_t> runs;
    int64_t sound = 0, silence = 0;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (stereo[i] != 0 || stereo[i + 1] != 0) {
            if (silence > gap && sound > 0) {
                runs.push_back(sound);
                sound = 0;
            }
            silence = 0;
            ++sound;
        } else {
            ++silence;
        }
    }
    if (sound > 0)
        runs.push_back(sound);
    return runs;
}

TEST_F(TPulse, StopEndsTheSoundWhereThePositionStandsAndPlayGoesOnWithTheNextSample)
{
    TSinkRecorder recorder(FDir / "sink.raw");
    ASSERT_TRUE(recorder.Start());
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    std::vector<double> stoppedAt;
    for (const int32_t stopAfter : {700, 1900}) {
        WaitForPosition(stopAfter);
        ASSERT_EQ(FDevice->Stop(), meNone);
        stoppedAt.push_back(Position());
        std::this_thread::sleep_for(400ms);  // silence at the sink meanwhile
        EXPECT_EQ(Position(), stoppedAt.back());
        ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    }
    ASSERT_TRUE(WaitFor(nfSuccessful));
    std::this_thread::sleep_for(200ms);
    recorder.Stop();
    const std::vector<uint8_t> raw = ReadFile(FDir / "sink.raw");
    std::vector<int16_t> sink(raw.size() / 2);
    std::memcpy(sink.data(), raw.data(), sink.size() * 2);

    // Everything once, in order: nothing repeated or skipped at either resume.
    ExpectSameSound(WithoutSilence(sink.data(), sink.size(), 2), FReference.Samples);

    // The sound stopped where the position said, within 20 ms.
    const std::vector<int64_t> runs = SoundRuns(sink, 44100 / 10);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_NEAR(double(runs[0]) * 1000 / 44100, stoppedAt[0], 20);
    EXPECT_NEAR(double(runs[0] + runs[1]) * 1000 / 44100, stoppedAt[1], 20);
}

// A sink that has mixed ahead while idle and is then asked for the player's latency, as
// PulseAudio's own null sink, must neither skip the file's start nor report it as heard. A
// machine loaded on every core has cost the rewinding sink up to 70 ms of the start; what this
// holds against is seconds.
TEST_F(TPulse, AFirstPlayIsHeardFromItsStartOnEitherSink)
{
    for (const char* sink : {"norewinds=1", ""}) {
        SCOPED_TRACE(*sink ? sink : "rewinds");
        FDaemon.reset();
        FDaemon = std::make_unique<TPulseDaemon>(FDir / "pulse");
        ASSERT_TRUE(FDaemon->Start(sink)) << FDaemon->Log();
        // Slower than the player's stream: the sink runs at the latency the player gives it.
        TSinkRecorder recorder(FDir / "sink.raw", 600);
        ASSERT_TRUE(recorder.Start());
        OpenDevice();
        const auto played = std::chrono::steady_clock::now();
        ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
        std::this_thread::sleep_for(100ms);
        const double position = Position();
        const double since = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - played).count();
        EXPECT_LE(position, since + 20) << "heard before the sink could have played it";
        ASSERT_TRUE(WaitFor(nfSuccessful));
        std::this_thread::sleep_for(4000ms);  // the recorder's latency and more
        recorder.Stop();
        FDevice->Close();
        FDevice.reset();
        const std::vector<uint8_t> raw = ReadFile(FDir / "sink.raw");
        std::vector<int16_t> sound(raw.size() / 2);
        std::memcpy(sound.data(), raw.data(), sound.size() * 2);
        const std::vector<int16_t> heard = WithoutSilence(sound.data(), sound.size(), 2);
        const int64_t unheard = int64_t(ReferenceFrom(FReference, 0).size() / 2) - int64_t(heard.size() / 2);
        EXPECT_LE(unheard, 44100 * 250 / 1000) << "frames of the start never heard";
        ExpectSameSound(heard, ReferenceFrom(FReference, std::max<int64_t>(unheard, 0)));
    }
}

// PulseAudio's own null sink with no low-latency recorder (this one asks for 1.5 s) mixes up to
// 2 s ahead while no stream asks for less, and takes back only as much as the streams ask for: a
// file or a bookmark opened just after the last one closed, or Play after Stop, must still be
// heard within 100 ms, by the server's clock, and from its start in the recording.
// A sanitizer's open and first decode are several times slower; the fault this catches is a
// start 1.2 s late.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kFirstSoundMs = 400;
#else
constexpr double kFirstSoundMs = 100;
#endif

TEST_F(TPulse, TheSoundStartsWithin100msOfEachCommandOnASinkMixedFarAhead)
{
    FDaemon.reset();
    FDaemon = std::make_unique<TPulseDaemon>(FDir / "pulse");
    ASSERT_TRUE(FDaemon->Start("")) << FDaemon->Log();
    TSinkRecorder recorder(FDir / "sink.raw", 1500);
    ASSERT_TRUE(recorder.Start());
    const auto msToMove = [&](int64_t from, std::chrono::steady_clock::time_point since) {
        int64_t frame = from;
        while (frame <= from && std::chrono::steady_clock::now() - since < 3s) {
            std::this_thread::sleep_for(1ms);
            EXPECT_EQ(FDevice->Position(frame), meNone);
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    };
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    WaitForPosition(1000);
    struct TCase {
        const char* Name;
        bool Reopen;
        int64_t From;
    };
    for (const TCase& command : {TCase{"a file opened while one plays", true, 0}, TCase{"Play after Stop", false, -1},
                                 TCase{"a bookmark opened while one plays", true, 44100}}) {
        SCOPED_TRACE(command.Name);
        int64_t from = command.From;
        if (!command.Reopen) {
            ASSERT_EQ(FDevice->Stop(), meNone);
            ASSERT_EQ(FDevice->Position(from), meNone);
            std::this_thread::sleep_for(500ms);
        }
        const auto since = std::chrono::steady_clock::now();
        if (command.Reopen) {
            FDevice->Close();
            OpenDevice();
        }
        ASSERT_EQ(FDevice->Play(command.Reopen ? std::optional<int64_t>(from) : std::nullopt), meNone);
        EXPECT_LT(msToMove(from, since), kFirstSoundMs);
        WaitForPosition(double(from) * 1000 / 44100 + 700);
    }
    FDevice->Close();
    FDevice.reset();
    std::this_thread::sleep_for(2000ms);  // the recorder's latency
    recorder.Stop();
    // The bookmark's sound, 700 ms of it from its place, lies in the recording.
    const std::vector<uint8_t> raw = ReadFile(FDir / "sink.raw");
    std::vector<int16_t> sound(raw.size() / 2);
    std::memcpy(sound.data(), raw.data(), sound.size() * 2);
    EXPECT_NE(StartInRecording(sound, FReference, 44100, 0, int64_t(sound.size()) / 2), kNowhere);
}

TEST_F(TPulse, KilledWhilePlayingHoldsThePlaceAndPlaysAgainOnceAServerIsBack)
{
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    WaitForPosition(500);
    FDaemon->Kill();
    ASSERT_TRUE(WaitFor(nfAborted));
    const double held = Position();
    EXPECT_GE(held, 500);
    EXPECT_LT(held, 3000);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Position(), held);
    EXPECT_EQ(FDevice->Play(std::nullopt), meNoAudioOutput);
    EXPECT_EQ(Position(), held);

    ASSERT_TRUE(FDaemon->Start()) << FDaemon->Log();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);  // on from where the sound stopped
    WaitForPosition(held + 200);
    ASSERT_EQ(FDevice->Close(), meNone);
    OpenDevice();  // and a new open plays too
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    WaitForPosition(200);
}

// A server that keeps its connections and never answers (stopped): Stop, a Play and an open each
// give up within seconds, the output failed, the place held where the sound stopped; once the
// server answers again, Play goes on from there.
TEST_F(TPulse, AServerThatStopsAnsweringFailsTheOutputWithinSecondsAndThePlaceHolds)
{
    const auto seconds = [](const auto& command) {
        const auto started = std::chrono::steady_clock::now();
        command();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    WaitForPosition(500);
    ASSERT_EQ(::kill(FDaemon->Pid(), SIGSTOP), 0);
    EXPECT_LT(seconds([&] { EXPECT_EQ(FDevice->Stop(), meNone); }), 3);
    const double held = Position();
    EXPECT_GE(held, 500);
    EXPECT_LT(held, 1500);
    EXPECT_LT(seconds([&] { EXPECT_EQ(FDevice->Play(std::nullopt), meNoAudioOutput); }), 3);
    EXPECT_EQ(Position(), held);
    std::unique_ptr<TMciDevice> other;
    EXPECT_LT(seconds([&] { EXPECT_EQ(Open(FMp3.string(), other), meNoAudioOutput); }), 3);

    ASSERT_EQ(::kill(FDaemon->Pid(), SIGCONT), 0);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    WaitForPosition(held + 200);
    EXPECT_EQ(FReports.Seen(), std::vector{nfAborted});
}

// Nothing reads the position for seconds before the server dies: the device still knows where the
// sound stopped, from the server's own clock.
TEST_F(TPulse, KilledUnreadHoldsThePlaceTheRecordedSoundStopped)
{
    const auto mp3 = FDir / "long.mp3";
    WriteFile(mp3, EncodeMp3({44100, 2, 6.0, true, true}));
    const TPcm reference = DecodeReference(mp3);
    TTimedRecorder recorder;
    ASSERT_TRUE(recorder.Start());
    ASSERT_EQ(Open(mp3.string(), FDevice), meNone);
    FDevice->SetNotify(FReports.Hook());
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    std::this_thread::sleep_for(3300ms);
    FDaemon->Kill();
    ASSERT_TRUE(WaitFor(nfAborted));
    const double held = Position();
    recorder.Stop();
    const std::vector<int16_t> sound = recorder.Samples();
    const int64_t start = StartInRecording(sound, reference, 0, 0, int64_t(sound.size()) / 2);
    ASSERT_NE(start, kNowhere);
    const double stoppedAt = double(int64_t(sound.size()) / 2 - start) * 1000 / 44100;
    EXPECT_GT(stoppedAt, 3000);
    EXPECT_NEAR(held, stoppedAt, 30);
    std::printf("held %.0f ms, the recorded sound stopped at %.0f ms\n", held, stoppedAt);
}

// What a command prints, "" when it fails.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

TEST_F(TPulse, VolumeIsTheStreamsAndFollowsTheMixer)
{
    if (!OnPath("pactl"))
        GTEST_SKIP() << "needs pactl";
    OpenDevice();
    std::vector<double> heard;
    FDevice->SetVolumeNotify([&](double volume) {
        std::lock_guard lock(FMutex);
        heard.push_back(volume);
        FChanged.notify_all();
    });
    FDevice->SetVolume(0.5);
    EXPECT_EQ(FDevice->Volume(), 0.5);
    const auto inputs = [] { return Output("pactl list sink-inputs"); };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (inputs().find(" 32768 / ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(inputs().find(" 32768 / "), std::string::npos) << inputs();

    // A desktop mixer sets the stream's volume: the device says so, from its own thread.
    const std::string index = Output("pactl list short sink-inputs | cut -f1 | head -1");
    ASSERT_FALSE(index.empty());
    ASSERT_EQ(std::system(("pactl set-sink-input-volume " + index.substr(0, index.find('\n')) + " 19661").c_str()), 0);
    {
        std::unique_lock lock(FMutex);
        ASSERT_TRUE(FChanged.wait_for(lock, 10s, [&] { return !heard.empty(); }));
        EXPECT_NEAR(heard.back(), 0.3, 0.001);
    }
    EXPECT_NEAR(FDevice->Volume(), 0.3, 0.001);
    FDevice->SetVolumeNotify(nullptr);
}

// The sound servers a listener may have: PulseAudio with the test sink that cannot rewind, with
// its own null sink that does (as sinks on sound cards do), and PipeWire.
struct TServer {
    const char* Name;
    const char* PulseSink;  // the null sink's arguments; nullptr: PipeWire
};

class TPositionClock : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!OnPath("parec"))
            GTEST_SKIP() << "needs parec (scripts/setup installs it)";
        if (GetParam().PulseSink) {
            if (!OnPath("pulseaudio"))
                GTEST_SKIP() << "needs pulseaudio (scripts/setup installs it)";
            FPulse = std::make_unique<TPulseDaemon>(FDir / "server");
            ASSERT_TRUE(FPulse->Start(GetParam().PulseSink)) << FPulse->Log();
        } else {
            FPipeWire = std::make_unique<TPipeWireDaemon>(FDir / "server");
            if (const std::string why = FPipeWire->Start(); !why.empty())
                GTEST_SKIP() << "PipeWire cannot start here: " << why;
        }
    }
    void TearDown() override
    {
        if (FDevice)
            FDevice->Close();
    }

    // Reads the position every 100 ms for 3 s from `from`.
    std::vector<TPositionRead> ReadFor3s(std::chrono::steady_clock::time_point from)
    {
        std::vector<TPositionRead> reads;
        for (int step = 1; step <= 30; ++step) {
            std::this_thread::sleep_until(from + step * 100ms);
            const auto before = std::chrono::steady_clock::now();
            int64_t frame = -1;
            EXPECT_EQ(FDevice->Position(frame), meNone);
            reads.push_back({before, std::chrono::steady_clock::now(), double(frame) * 1000 / double(FDevice->Rate())});
        }
        return reads;
    }

    TScratchDir FDir;
    std::unique_ptr<TPulseDaemon> FPulse;
    std::unique_ptr<TPipeWireDaemon> FPipeWire;
    std::unique_ptr<TMciDevice> FDevice;
    TNotifyLog FReports;
};

// Position against what reached the sink, read as a user interface does through the first 3 s
// after an open and after a jump while playing: within 20 ms from 100 ms on. Prints the spread.
TEST_P(TPositionClock, PositionIsTheSoundAfterAnOpenAndAJump)
{
    const auto mp3 = FDir / "sound.mp3";
    WriteFile(mp3, EncodeMp3({44100, 2, 7.5, true, true}));
    const TPcm reference = DecodeReference(mp3);
    constexpr int32_t kJumpMs = 4000;
    TTimedRecorder recorder;
    ASSERT_TRUE(recorder.Start()) << "the sink's monitor records nothing";

    ASSERT_EQ(Open(mp3.string(), FDevice), meNone);
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    const std::vector<TPositionRead> afterOpen = ReadFor3s(opened);
    const auto jumped = std::chrono::steady_clock::now();
    ASSERT_EQ(FDevice->Play(int64_t(kJumpMs) * 44100 / 1000), meNone);
    const std::vector<TPositionRead> afterJump = ReadFor3s(jumped);
    ASSERT_EQ(FDevice->Stop(), meNone);
    std::this_thread::sleep_for(100ms);
    recorder.Stop();

    const std::vector<int16_t> sound = recorder.Samples();
    const std::vector<TTimedRecorder::TArrival> arrivals = recorder.Arrivals();
    const auto recordedBy = [&](auto at) { return int64_t(RecordedBy(arrivals, at)); };
    const int64_t second = 44100;
    const int64_t start = StartInRecording(sound, reference, 0, 0, recordedBy(jumped));
    const int64_t jumpStart = StartInRecording(sound, reference, int64_t(kJumpMs) * 44100 / 1000,
                                               recordedBy(jumped) - second, recordedBy(jumped) + second);
    ASSERT_NE(start, kNowhere) << "the file's start is not in the recording";
    ASSERT_NE(jumpStart, kNowhere) << "the jump's place is not in the recording";

    const auto check = [&](const char* after, const std::vector<TPositionRead>& reads, int32_t fromMs, int64_t at) {
        std::vector<double> errors;
        const auto heardBy = [&](auto moment) {
            return std::max<double>(fromMs, fromMs + double(recordedBy(moment) - at) * 1000 / 44100);
        };
        for (const TPositionRead& read : reads) {
            // What was heard at the moment nearest the read within the call.
            const double soonest = heardBy(read.Before), latest = heardBy(read.After);
            const double heard = std::clamp<double>(read.Ms, std::min(soonest, latest), std::max(soonest, latest));
            errors.push_back(read.Ms - heard);
            EXPECT_NEAR(read.Ms, heard, 20) << after << " at " << read.Ms << " ms";
        }
        const auto [low, high] = std::minmax_element(errors.begin(), errors.end());
        std::printf("%s, after %s: position - sound %+.0f .. %+.0f ms, mean %+.1f\n", GetParam().Name, after, *low,
                    *high, std::accumulate(errors.begin(), errors.end(), 0.0) / double(errors.size()));
    };
    check("an open", afterOpen, 0, start);
    check("a jump", afterJump, kJumpMs, jumpStart);
}

// A play ends once its sound has been heard, not before and not never: a server that waits for
// more before it sounds a short tail (PipeWire's) is told to play it out. Then a Play from before
// the end plays on to it again.
TEST_P(TPositionClock, APlayEndsOnceItsSoundHasBeenHeard)
{
    const auto mp3 = FDir / "short.mp3";
    WriteFile(mp3, EncodeMp3({44100, 2, 1.0, true, true}));
    ASSERT_EQ(Open(mp3.string(), FDevice), meNone);
    FDevice->SetNotify(FReports.Hook());
    int64_t length = 0;
    ASSERT_EQ(FDevice->Length(length), meNone);
    for (const int64_t from : {int64_t(0), length / 2}) {
        SCOPED_TRACE(from);
        FReports.Clear();
        const auto played = std::chrono::steady_clock::now();
        ASSERT_EQ(FDevice->Play(from), meNone);
        ASSERT_TRUE(FReports.WaitFor(nfSuccessful)) << "the play never ended";
        const auto took = std::chrono::steady_clock::now() - played;
        EXPECT_GE(std::chrono::duration<double>(took).count(), double(length - from) / 44100 - 0.02)
            << "ended before its sound could have been heard";
        int64_t position = -1;
        ASSERT_EQ(FDevice->Position(position), meNone);
        EXPECT_EQ(position, length);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TPositionClock,
                         ::testing::Values(TServer{"PulseAudio test sink (norewinds=1)", "norewinds=1"},
                                           TServer{"PulseAudio null sink with rewinds", ""},
                                           TServer{"PipeWire null sink", nullptr}),
                         [](const auto& test) {
                             return std::string(test.param.PulseSink ? (*test.param.PulseSink ? "PulseNoRewinds"
                                                                                               : "PulseRewinds")
                                                                     : "PipeWire");
                         });

} // namespace
