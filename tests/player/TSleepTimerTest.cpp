// SPDX-License-Identifier: GPL-3.0-or-later
// The sleep timer over a player on fake devices, on a clock of the test's own: the minutes count
// the clock while playing, whatever the pace of the sound; the end of a chapter is the sound's;
// the fade, the pause back where the fade began and the point kept there; a listener's command
// during the fade.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "FakeDevice.h"
#include "ResumeKeeper.h"
#include "TCommands.h"
#include "TPlayer.h"
#include "TSleepTimer.h"

using namespace std::chrono_literals;

namespace {

constexpr std::int32_t kLength = 3600000;
constexpr std::int32_t kFade = TSleepTimer::FadeMs;

class SleepTimer : public testing::Test {
protected:
    void SetUp() override
    {
        FCommands.SetKeeper(FKeeper);
        FCommands.SetSleepTimer(FTimer);
        FPlayer.Open("book.mp3");
        FPlayer.Play();
    }

    fake::TDevice& Device() { return FOpener.Last(); }

    // The clock moves on by ms while the sound moves on `pace` times as fast, in steps as the
    // timer's ticks would see it; then the timer looks.
    void Pass(std::chrono::milliseconds ms, double pace = 1.0)
    {
        for (std::int64_t done = 0, step = 0; done < ms.count(); done += step) {
            step = std::min<std::int64_t>(10, ms.count() - done);
            FNow += std::chrono::milliseconds(step);
            if (FPlayer.IsPlaying())
                Device().Advance(std::int64_t(double(step) * pace));
            FTimer->Update();
        }
    }

    std::optional<String> StoredLast()
    {
        std::ostringstream log;
        const std::optional<TResumePoint> last = TResumeStore(FFolder, log).Last();
        return last ? std::optional<String>(last->FileName + "@" + std::to_string(last->Position)) : std::nullopt;
    }

    std::chrono::steady_clock::time_point FNow{};
    QTemporaryDir FDir;
    String FFolder = FDir.path().toStdString() + "/places/";
    fake::TOpener FOpener{kLength};
    TPlayer FPlayer{nullptr, std::ref(FOpener)};
    TCommands FCommands{FPlayer, {[](const String&) {}, [](const String&, std::int32_t) {}}};
    TResumeKeeper* FKeeper = new TResumeKeeper(FPlayer, FFolder);
    TSleepTimer* FTimer = new TSleepTimer(FPlayer, [this] { return FNow; });
};

// Chapters of 60 s from the start of the book.
std::optional<std::int32_t> EveryMinute(std::int32_t ms)
{
    return (ms / 60000 + 1) * 60000;
}

TEST_F(SleepTimer, MinutesAreOfTheClockWhilePlayingWhateverThePaceOfTheSound)
{
    for (const double pace : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(pace);
        FPlayer.Seek(0);
        FPlayer.Play();
        FTimer->SetMinutes(1);
        EXPECT_EQ(FTimer->Left(), 60000);
        Pass(20s, pace);
        EXPECT_EQ(FTimer->Left(), 40000);
        FPlayer.Pause();
        Pass(5min, pace);
        EXPECT_EQ(FTimer->Left(), 40000) << "paused time does not count";
        FPlayer.Play();
        Pass(30s - 10ms, pace);
        EXPECT_FALSE(Device().Fade) << "the fade begins 10 s before the end";
        const std::int32_t heard = FPlayer.Position();
        Pass(10ms, pace);
        ASSERT_TRUE(Device().Fade);
        EXPECT_EQ(Device().Fade->Start, heard + std::int64_t(10 * pace)) << "as soon as it can";
        EXPECT_EQ(Device().Fade->Frames, kFade);
        EXPECT_TRUE(FTimer->Fading());
        FTimer->SetOff();
        EXPECT_FALSE(Device().Fade) << "off, the sound comes back";
    }
}

// The fade runs out in the sound; the player pauses there and goes back to where it began, the
// place kept, and the next play is at full sound. Looked at by its own ticks: the pause comes
// within 100 ms of the fade's end heard.
TEST_F(SleepTimer, FiresPausedWhereTheFadeBeganWhichIsThePlaceKept)
{
    Device().Queued = 700;
    FPlayer.Seek(100000);
    FTimer->SetMinutes(0.25);
    Pass(5s);
    ASSERT_TRUE(Device().Fade);
    const std::int32_t start = std::int32_t(Device().Fade->Start);
    EXPECT_EQ(start, 105000 + 700) << "past what the output holds";
    QSignalSpy fired(FTimer, &TSleepTimer::Fired);
    Pass(std::chrono::milliseconds(start + kFade - 1 - FPlayer.Position()));
    EXPECT_EQ(FPlayer.State(), TPlayer::psPlaying);
    Device().Advance(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return FPlayer.State() == TPlayer::psPaused; }, 100));
    EXPECT_EQ(fired.size(), 1);
    EXPECT_EQ(FPlayer.Position(), start);
    EXPECT_EQ(StoredLast(), "book.mp3@" + std::to_string(start));
    EXPECT_FALSE(Device().Fade);
    EXPECT_EQ(FTimer->Mode(), TSleepTimer::smOff);
    EXPECT_EQ(FTimer->Left(), std::nullopt);
}

TEST_F(SleepTimer, PausedInTheMiddleItGoesOnWithWhatWasLeft)
{
    FTimer->SetMinutes(2.5);
    Pass(61234ms);
    FPlayer.Pause();
    Pass(1h);
    FPlayer.Play();
    EXPECT_EQ(FTimer->Left(), 150000 - 61234);
    Pass(150000ms - 61234ms - std::chrono::milliseconds(kFade));
    EXPECT_TRUE(Device().Fade);
}

// A key, a click or a media key during the fade: every command brings the sound back and starts
// the minutes again, the window's Stop and the end of the book too.
TEST_F(SleepTimer, ACommandDuringTheFadeBringsTheSoundBackAndStartsAgain)
{
    struct TWake {
        const char* name;
        std::function<void()> act;
        TPlayer::TPlayState state;
    };
    const TCommands::TReport none = [](const std::exception&) { ADD_FAILURE() << "nothing to report"; };
    const TWake rows[] = {
        {"Pause", [&] { FCommands.Pause(none); }, TPlayer::psPaused},
        {"PlayPause", [&] { FCommands.PlayPause(none); }, TPlayer::psPaused},
        {"Play", [&] { FCommands.Play(none); }, TPlayer::psPlaying},
        {"Back", [&] { FCommands.SkipBack(none); }, TPlayer::psPlaying},
        {"Next", [&] { FCommands.RequestNext(none); }, TPlayer::psPlaying},
        {"SeekTo", [&] { FCommands.SeekTo(5000, none); }, TPlayer::psPlaying},
        {"Stop", [&] { FCommands.Stop(none); }, TPlayer::psStopped},
        {"bookmark", [this] { FCommands.PlaceChosen(); }, TPlayer::psPlaying},
        {"the window's Stop", [this] { FPlayer.Stop(); }, TPlayer::psStopped},
        {"the end", [this] { Device().RunToEnd(); }, TPlayer::psEnded},
    };
    for (const TWake& row : rows) {
        SCOPED_TRACE(row.name);
        FPlayer.Seek(600000);
        FPlayer.Play();
        FTimer->SetMinutes(0.5);
        Pass(25s);
        ASSERT_TRUE(Device().Fade);
        const int cancelled = Device().FadesCancelled;
        QSignalSpy changed(FTimer, &TSleepTimer::Changed);
        row.act();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(Device().FadesCancelled, cancelled + 1);
        EXPECT_FALSE(Device().Fade);
        EXPECT_FALSE(FTimer->Fading());
        EXPECT_EQ(changed.size(), 1);
        EXPECT_EQ(FTimer->Mode(), TSleepTimer::smMinutes);
        EXPECT_EQ(FTimer->Left(), 30000);
        EXPECT_EQ(FPlayer.State(), row.state);
        if (FPlayer.IsPlaying()) {
            Pass(20s - 10ms);
            EXPECT_FALSE(Device().Fade) << "the same length again";
            Pass(10ms);
            EXPECT_TRUE(Device().Fade);
        }
    }
}

// The end of a chapter is the sound's: at any pace the fade ends where the chapter does, and the
// pause comes there.
TEST_F(SleepTimer, EndOfChapterFadesIntoTheChaptersEndHeardAtAnyPace)
{
    EXPECT_FALSE(FTimer->HasChapters());
    FTimer->SetAtChapterEnd();
    EXPECT_EQ(FTimer->Mode(), TSleepTimer::smOff) << "a book without chapters has no end of chapter";
    FTimer->SetChapterEnd(EveryMinute);
    EXPECT_TRUE(FTimer->HasChapters());
    for (const double pace : {1.0, 2.0}) {
        SCOPED_TRACE(pace);
        FPlayer.Seek(62000);
        FPlayer.Play();
        FTimer->SetAtChapterEnd();
        EXPECT_EQ(FTimer->Left(), 58000);
        Pass(std::chrono::milliseconds(std::int64_t(44000 / pace)), pace);
        EXPECT_FALSE(Device().Fade) << "not yet";
        Pass(std::chrono::milliseconds(std::int64_t(2000 / pace)), pace);
        ASSERT_TRUE(Device().Fade);
        EXPECT_EQ(Device().Fade->Start, 120000 - kFade);
        QSignalSpy fired(FTimer, &TSleepTimer::Fired);
        while (FPlayer.IsPlaying() && FPlayer.Position() < 121000)
            Pass(10ms, pace);
        EXPECT_EQ(fired.size(), 1);
        EXPECT_EQ(FPlayer.State(), TPlayer::psPaused);
        EXPECT_EQ(FPlayer.Position(), 120000 - kFade);
        EXPECT_EQ(StoredLast(), "book.mp3@110000");
    }
}

// Woken in a chapter's fade, the timer goes on to the end of the next; a seek before the fade is
// heard (in the lead the output needs) sets it anew where the sound now is.
TEST_F(SleepTimer, AWakeInAChaptersFadeGoesOnToTheNextChapterEnd)
{
    FTimer->SetChapterEnd(EveryMinute);
    const TCommands::TReport none = [](const std::exception&) { ADD_FAILURE() << "nothing to report"; };
    FPlayer.Seek(45000);
    FPlayer.Play();
    FTimer->SetAtChapterEnd();
    Pass(3s);
    ASSERT_TRUE(Device().Fade) << "set ahead of its start";
    FCommands.SeekTo(125000, none);
    EXPECT_FALSE(Device().Fade);
    Pass(50s);
    ASSERT_TRUE(Device().Fade);
    EXPECT_EQ(Device().Fade->Start, 180000 - kFade) << "the chapter the seek went to";
    Pass(2s);
    FCommands.SkipBack(none);  // heard fading: awake
    EXPECT_FALSE(Device().Fade);
    EXPECT_EQ(FTimer->Mode(), TSleepTimer::smChapterEnd);
    Pass(40s);
    EXPECT_FALSE(Device().Fade) << "not this chapter's end again";
    EXPECT_EQ(FPlayer.State(), TPlayer::psPlaying);
    Pass(25s);
    ASSERT_TRUE(Device().Fade);
    EXPECT_EQ(Device().Fade->Start, 240000 - kFade);
    // Another book without chapters has no end of chapter: the timer is off.
    FTimer->SetChapterEnd([](std::int32_t) { return std::optional<std::int32_t>(); });
    FPlayer.Open("other.mp3");
    EXPECT_EQ(FTimer->Mode(), TSleepTimer::smOff);
}

} // namespace
