// SPDX-License-Identifier: GPL-3.0-or-later
// Open MP3, Play and Stop through the window's buttons, checked by the sound written.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <QSignalSpy>
#include <QTest>

#include "Mci.h"
#include "PlayerFixture.h"
#include "PulseDaemon.h"
#include "QmScrollingText.h"
#include "TBitBtn.h"
#include "TMediaPlayer.h"
#include "TPlayer.h"
#include "Unit1.h"

namespace {

using Playback = PlayerTest;

// The first pass starts with the open itself; Play is clicked once, at the end. The expected sound
// is the decode from frame 0 appended to itself, so a lost tail fails as much as a second pass
// that begins elsewhere.
TEST_F(Playback, OpenThroughTheDialogPlaysFromTheStartAndPlayAfterTheEndRestarts)
{
    const auto mp3 = MakeMp3("song");
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    EXPECT_EQ(Form1->stext->Text(), mp3.filename().string());
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), mp3.string());
    WaitForEnd();
    ClickAnswering(PlayButton(), {});
    WaitForEnd();
    std::vector<int16_t> twice = ReferenceFrom(mp3, 0);
    const auto once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    ExpectSameSound(Written(), twice);
}

// Stopping may neither drop nor repeat samples: the two parts together are compared with one
// unbroken decode from frame 0.
TEST_F(Playback, StopThenPlayGoesOnWhereItStopped)
{
    const auto mp3 = MakeMp3("stop");
    // Slower than the 20 of SetUp, so that Stop falls inside the file. It comes before the open
    // because the pace takes effect there.
    SetPace(4);
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    WaitForPositionAbove(500);
    ClickAnswering(StopButton(), {});
    const std::int32_t stoppedAt = Form1->MediaPlayer1->Position();
    ClickAnswering(StopButton(), {});  // a second Stop says nothing
    EXPECT_EQ(Form1->MediaPlayer1->Position(), stoppedAt);
    ClickAnswering(PlayButton(), {});
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, 0));
}

// The failed open still leaves its name in the marquee and in FileName, but no device, which the
// later Play reports.
TEST_F(Playback, MissingFileShowsTheLayersMessageAfterTheMarqueeTookTheName)
{
    const auto missing = FDir / "missing.mp3";
    QString text;
    // Answers run in the order the windows appear: the file dialog first, then the error box.
    ClickAnswering(OpenMp3Button(), {TypeName(missing.string()), ReadBox(text)});
    EXPECT_EQ(text.toStdString(), mci::ErrorText(mci::meFileNotFound) + ".");
    EXPECT_EQ(Form1->stext->Text(), "missing.mp3");
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), missing.string());
    ClickAnswering(PlayButton(), {ReadBox(text)});
    EXPECT_EQ(text, "No MCI device open.");
}

TEST_F(Playback, OpenWhilePlayingStopsTheOldFileFirst)
{
    const auto first = MakeMp3("first");
    // Made after the first file: MakeMp3 notes the channel count of its newest file, and Written
    // reads the output with it.
    const auto second = MakeMp3("second", {44100, 2, 1.5, false, true});
    SetPace(4);
    ClickAnswering(OpenMp3Button(), {TypeName(first.string())});
    WaitForPositionAbove(200);
    SetPace(20);
    ClickAnswering(OpenMp3Button(), {TypeName(second.string())});
    EXPECT_EQ(Form1->stext->Text(), second.filename().string());
    WaitForEnd();
    // Nothing of the first file may be left: the disk driver starts its output file anew at each
    // open.
    ExpectSameSound(Written(), ReferenceFrom(second, 0));
}

TEST_F(Playback, PendingStartPositionIsUsedByTheNextSuccessfulOpen)
{
    const auto mp3 = MakeMp3("pending");
    Form1->MediaPlayer1->SetStartPos(750);
    QString text;
    ClickAnswering(PlayButton(), {ReadBox(text)});  // nothing open: the start stays pending
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    WaitForEnd();
    // 750 ms at 44100 frames a second is frame 33075.
    ExpectSameSound(Written(), ReferenceFrom(mp3, 44100 * 750 / 1000));
}

TEST_F(Playback, StartBeforeTheBeginningPlaysFromItAndSaysSo)
{
    const auto mp3 = MakeMp3("before");
    Form1->MediaPlayer1->SetStartPos(-1500);
    QSignalSpy jumps(&Form1->Player(), &TPlayer::Jumped);
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps.at(0).at(0).value<std::int32_t>(), 0);
    EXPECT_LT(Form1->MediaPlayer1->Position(), 300);
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, 0));
}

// A start is a millisecond, as a bookmark holds it: one at or past the length's millisecond stands
// at the end and plays nothing, even where a fraction of a millisecond is left; one just before it
// plays from its frame.
TEST_F(Playback, StartsAtTheLengthsMillisecondPlayNothing)
{
    const auto mp3 = MakeMp3("end");
    const std::int64_t frames = mcitest::DecodeReference(mp3).Frames();
    const std::int32_t lengthMs = std::int32_t((frames * 1000 + 22050) / 44100);
    for (const std::int32_t back : {0, -5000, 1}) {
        SCOPED_TRACE(back);
        Form1->MediaPlayer1->SetStartPos(lengthMs - back);
        ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
        EXPECT_EQ(Form1->MediaPlayer1->Length(), lengthMs);
        WaitForEnd();
        const std::int64_t from = back > 0 ? (std::int64_t(lengthMs - back) * 44100 + 500) / 1000 : frames;
        ExpectSameSound(Written(), ReferenceFrom(mp3, from));
    }
}

// The stream volume of the one stream playing, as pactl prints it in units ("32768" is 50 %).
std::string StreamVolume()
{
    // Stays empty when the pipe cannot be opened or no stream is listed, so callers can poll it.
    // grep -o prints each channel match of the line by itself, hence the cut at the first line
    // break.
    std::string text;
    if (FILE* pipe = ::popen("pactl list sink-inputs | grep -m1 -o 'front-left: [0-9]*'", "r")) {
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text.substr(0, text.find('\n'));
}

TEST_F(Playback, VolumeFollowsTheMixerAndTheNextOpenKeepsIt)
{
    if (!OnPath("pulseaudio") || !OnPath("pactl"))
        GTEST_SKIP() << "needs pulseaudio and pactl (scripts/setup installs them)";
    TPulseDaemon daemon(FDir / "pulse");
    ASSERT_TRUE(daemon.Start()) << daemon.Log();
    TPlayer* player = &Form1->Player();
    QSignalSpy changes(player, &TPlayer::VolumeChanged);
    player->SetVolume(0.5);  // before any open: kept for it
    const auto mp3 = MakeMp3("loud", {44100, 2, 5.0, true, true});
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    EXPECT_TRUE(QTest::qWaitFor([] { return StreamVolume() == "front-left: 32768"; }, 10000)) << StreamVolume();
    EXPECT_EQ(player->Volume(), 0.5);

    ASSERT_EQ(std::system("pactl set-sink-input-volume \"$(pactl list short sink-inputs | cut -f1)\" 19661"), 0);
    // The server may first confirm the 0.5 the stream was made with.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !changes.isEmpty() && std::abs(changes.last().at(0).toDouble() - 0.3) < 0.001;
    }, 10000)) << (changes.isEmpty() ? -1.0 : changes.last().at(0).toDouble());
    EXPECT_NEAR(player->Volume(), 0.3, 0.001);

    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});  // the same file again, a new stream
    EXPECT_TRUE(QTest::qWaitFor([] { return StreamVolume() == "front-left: 19661"; }, 10000)) << StreamVolume();
    player->Close();
    player->SetVolume(1.0);
}

// Each kind of file the rows play, its name typed in Open MP3's dialog as any name is, plays to its
// end as its own decoder reads it back.
class FormatPlayback : public PlayerTest, public testing::WithParamInterface<mcitest::TEncoder> {};

TEST_P(FormatPlayback, OpenThroughTheDialogPlaysTheFileToItsEnd)
{
    const mcitest::TEncoder& row = GetParam();
    const auto file = FDir / ("book-" + std::to_string(getpid()) + row.Extension);
    if (const std::string missing = mcitest::Encode(row, file, 1.5); !missing.empty())
        GTEST_SKIP() << missing;
    FChannels = row.Channels;
    ClickAnswering(OpenMp3Button(), {TypeName(file.string())});
    EXPECT_EQ(Form1->stext->Text(), file.filename().string());
    WaitForEnd();
    ExpectSameSound(Written(), mcitest::ReferenceFrom(mcitest::Reference(row, file, 1.5), 0));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatPlayback, testing::ValuesIn(mcitest::kEncoders),
                         [](const auto& row) { return std::string(row.param.Name); });

} // namespace
