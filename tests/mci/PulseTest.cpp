// SPDX-License-Identifier: GPL-3.0-or-later
// The pulse output through a real PulseAudio daemon that the fixture starts itself, its null sink
// unable to rewind, recorded from the sink's monitor: what reaches the sink must be the file's
// sound with nothing repeated or skipped across a Stop and Play, the sound must end where the
// position stood at Stop, and a daemon killed while playing must leave the position where the
// sound stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    int32_t Position()
    {
        int32_t ms = -1;
        EXPECT_EQ(FDevice->Position(ms), meNone);
        return ms;
    }
    void WaitForPosition(int32_t ms)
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
    std::vector<int32_t> stoppedAt;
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

TEST_F(TPulse, KilledWhilePlayingHoldsThePlaceAndPlaysAgainOnceAServerIsBack)
{
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    WaitForPosition(500);
    FDaemon->Kill();
    ASSERT_TRUE(WaitFor(nfAborted));
    const int32_t held = Position();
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

} // namespace
