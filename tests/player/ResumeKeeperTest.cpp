// SPDX-License-Identifier: GPL-3.0-or-later
// The resume keeper over a player on fake devices, with a store in a folder of the test's own:
// what it keeps, and when, without a click.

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

} // namespace
