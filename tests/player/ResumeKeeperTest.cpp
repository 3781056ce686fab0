// SPDX-License-Identifier: GPL-3.0-or-later
// The resume keeper over a player on fake devices, with a store in a folder of the test's own:
// what it keeps, and when, without a click.

#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "FakeDevice.h"
#include "ResumeKeeper.h"
#include "TPlayer.h"

namespace {

class Keeper : public testing::Test {
protected:
    // The point the store holds for fileName, as a new run would read it.
    std::optional<int> Stored(const String& fileName)
    {
        std::ostringstream log;
        return TResumeStore(FFolder, log).Load(fileName);
    }
    std::optional<String> StoredLast()
    {
        std::ostringstream log;
        const std::optional<TResumePoint> last = TResumeStore(FFolder, log).Last();
        return last ? std::optional<String>(last->FileName + "@" + std::to_string(last->Position)) : std::nullopt;
    }

    QTemporaryDir FDir;
    String FFolder = FDir.path().toStdString() + "/places/";
    fake::TOpener FOpener{600000};
    TPlayer FPlayer{nullptr, std::ref(FOpener)};
};

TEST_F(Keeper, KeepsTheSoundHeardWhenItStopsMovesOrAnotherBookOpens)
{
    auto* keeper = new TResumeKeeper(FPlayer, FFolder);
    EXPECT_FALSE(keeper->Last());
    FPlayer.Open("/books/a.mp3");
    EXPECT_EQ(StoredLast(), std::nullopt) << "an open keeps nothing";
    FPlayer.Play();
    EXPECT_EQ(StoredLast(), "/books/a.mp3@0");
    FPlayer.Seek(42000);
    EXPECT_EQ(StoredLast(), "/books/a.mp3@42000") << "a jump";
    FOpener.Last().Advance(3000);
    FPlayer.Pause();
    EXPECT_EQ(StoredLast(), "/books/a.mp3@45000") << "a pause";
    FPlayer.Play();
    FOpener.Last().Advance(1000);
    FPlayer.Open("/books/b.mp3");
    EXPECT_EQ(Stored("/books/a.mp3"), 46000) << "the book closed for another";
    FPlayer.Play();
    FOpener.Last().RunToEnd();
    QTest::qWait(10);
    EXPECT_EQ(StoredLast(), "/books/b.mp3@600000") << "the end";
    EXPECT_EQ(keeper->Last()->FileName, "/books/b.mp3");

    // What --resume answers: the last, a book's own point, 0 for one never played.
    EXPECT_EQ(keeper->ToResume("")->FileName, "/books/b.mp3");
    EXPECT_EQ(keeper->ToResume("/books/a.mp3")->Position, 46000);
    EXPECT_EQ(keeper->ToResume("/books/new.mp3")->Position, 0);
}

// While it plays on, a point is kept before more than a period of sound goes unkept.
TEST_F(Keeper, KeepsAPlayEveryPeriodOfSoundHeard)
{
    new TResumeKeeper(FPlayer, FFolder);
    FPlayer.Open("/books/a.mp3");
    FPlayer.Play();
    FOpener.Last().Advance(TResumeKeeper::Period / 3);
    QTest::qWait(TResumeKeeper::Tick + 200);
    EXPECT_EQ(StoredLast(), "/books/a.mp3@0") << "a third of a period waits";
    FOpener.Last().Advance(TResumeKeeper::Period);
    QTest::qWait(TResumeKeeper::Tick + 200);
    EXPECT_EQ(StoredLast(), "/books/a.mp3@" + std::to_string(TResumeKeeper::Period * 4 / 3));
}

// Opened from its start, a book keeps its point as the way back until the listener has heard
// enough of the new play, or chose a place.
TEST_F(Keeper, ABookOpenedFromItsStartKeepsItsPointUntilTheListenerMovesOn)
{
    {
        std::ostringstream log;
        TResumeStore(FFolder, log).Save("/books/a.mp3", 453548);
        TResumeStore(FFolder, log).Save("/books/b.mp3", 1000);
    }
    auto* keeper = new TResumeKeeper(FPlayer, FFolder);
    struct TWay {
        const char* name;
        std::function<void()> moveOn;
        std::optional<int> point;  // a.mp3's afterwards
    };
    const TWay ways[] = {
        {"a few seconds heard, then a stop and a close", [&] {
             FOpener.Last().Advance(5000);
             QTest::qWait(TResumeKeeper::Tick + 200);
             FPlayer.Stop();
             FPlayer.Close();
         }, 453548},
        {"a jump", [&] { FPlayer.Seek(20000); }, 20000},
        {"a bookmark saved", [&] {
             FOpener.Last().Advance(7000);
             keeper->PlaceChosen();
         }, 7000},
        {"the way back heard of the new play", [&] {
             FOpener.Last().Advance(TResumeKeeper::WayBackHeard);
             QTest::qWait(TResumeKeeper::Tick + 200);
         }, TResumeKeeper::WayBackHeard},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.name);
        {
            std::ostringstream log;
            TResumeStore(FFolder, log).Save("/books/a.mp3", 453548);
        }
        FPlayer.Close();
        FPlayer.Open("/books/a.mp3");
        FPlayer.Play();
        ASSERT_TRUE(keeper->WayBack());
        EXPECT_EQ(keeper->WayBack()->Position, 453548);
        EXPECT_EQ(keeper->PointOf("/books/a.mp3"), 453548);
        EXPECT_EQ(StoredLast(), "/books/a.mp3@453548") << "the book open is the one to resume";
        way.moveOn();
        EXPECT_EQ(Stored("/books/a.mp3"), way.point);
    }
    EXPECT_EQ(Stored("/books/b.mp3"), 1000);
}

// A book played to its end starts over whichever way it opens: the new play is its place at once.
TEST_F(Keeper, ABookPlayedToItsEndHasNoWayBack)
{
    {
        std::ostringstream log;
        TResumeStore(FFolder, log).Save("/books/a.mp3", 600000);
    }
    auto* keeper = new TResumeKeeper(FPlayer, FFolder);
    FPlayer.Open("/books/a.mp3");
    FPlayer.Play();
    EXPECT_FALSE(keeper->WayBack());
    FOpener.Last().Advance(5000);
    FPlayer.Pause();
    EXPECT_EQ(StoredLast(), "/books/a.mp3@5000");
}

} // namespace

namespace {

// The speed lives beside the point: each book opens at its own, a book never opened at the one
// in use, and a new run starts at the last kept.
TEST_F(Keeper, EachBookKeepsItsSpeedAndANewOnePlaysOnAtTheSpeedInUse)
{
    new TResumeKeeper(FPlayer, FFolder);
    FPlayer.Open("/books/a.mp3");
    EXPECT_EQ(FPlayer.Speed(), 1.0);
    FPlayer.Play();
    FOpener.Last().Advance(5000);
    FPlayer.SetSpeed(1.5);
    EXPECT_EQ(FOpener.Last().Speed, 1.5);
    std::ostringstream log;
    std::optional<TResumePoint> kept = TResumeStore(FFolder, log).Point("/books/a.mp3");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Position, 5000) << "a change keeps the place with it";
    EXPECT_EQ(kept->Speed, 1.5);

    FPlayer.Open("/books/b.mp3");
    EXPECT_EQ(FPlayer.Speed(), 1.5) << "a book never opened";
    FPlayer.SetSpeed(2.5);
    FPlayer.Play();
    FPlayer.Stop();
    FPlayer.Open("/books/a.mp3");
    EXPECT_EQ(FPlayer.Speed(), 1.5) << "its own";
    EXPECT_EQ(FOpener.Last().Speed, 1.5);
    FPlayer.Close();

    TPlayer later{nullptr, std::ref(FOpener)};
    EXPECT_EQ(later.Speed(), 1.0) << "a player without a keeper";
    new TResumeKeeper(later, FFolder);
    EXPECT_EQ(later.Speed(), 1.5) << "a new run starts at the last kept, a's";
    later.Open("/books/b.mp3");
    EXPECT_EQ(later.Speed(), 2.5) << "a new run";
    later.Open("/books/c.mp3");
    EXPECT_EQ(later.Speed(), 2.5) << "a book never opened plays on at the speed in use";

    // At 1 the point is two lines, as before speeds, and such a point opens at 1.
    later.Open("/books/a.mp3");
    later.SetSpeed(1.0);
    EXPECT_EQ(TResumeStore(FFolder, log).Point("/books/a.mp3")->Speed, std::nullopt);
    later.Open("/books/b.mp3");
    EXPECT_EQ(later.Speed(), 2.5);
    later.Open("/books/a.mp3");
    EXPECT_EQ(later.Speed(), 1.0) << "a point without a speed";
}

} // namespace
