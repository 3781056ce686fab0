// SPDX-License-Identifier: GPL-3.0-or-later
// The book against a player on fake devices: one read per open, on a thread of its own, its
// result signalled once; a close signalled at once; a read that comes in after the next open is
// dropped; the chapter heard followed at every pace, within a tick of each boundary.

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "FakeDevice.h"
#include "TBook.h"
#include "TPlayer.h"

namespace {

TEST(TBook, ReadsEachOpenOnceOffTheCallersThreadAndTellsOpenAndClose)
{
    fake::TOpener opener;
    TPlayer player(nullptr, std::ref(opener));
    std::atomic<int> reads = 0;
    std::atomic<bool> onCallersThread = false;
    const std::thread::id caller = std::this_thread::get_id();
    TBook book(player, [&](const String& fileName) {
        ++reads;
        if (std::this_thread::get_id() == caller)
            onCallersThread = true;
        return TBookInfo{fileName == "/books/a.mp3" ? "Chapter One" : "", {"Reader"}, {}, "A Book", 3, ""};
    });
    QSignalSpy changed(&book, &TBook::Changed);

    player.Open("/books/a.mp3");
    EXPECT_FALSE(book.IsRead());
    EXPECT_EQ(book.Title(), "a.mp3") << "the name until the tags are in";
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
    EXPECT_TRUE(book.IsRead());
    EXPECT_EQ(book.Title(), "Chapter One");
    EXPECT_EQ(book.Info().Album, "A Book");
    EXPECT_EQ(book.Length(), 10000);
    // Playing, seeking and stopping read nothing again.
    player.Play();
    player.Seek(4000);
    player.Stop();
    QTest::qWait(50);
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(onCallersThread);

    // Untitled: the file's name without its folder. The open closes a.mp3 first, which is told.
    player.Open("/books/Lecture 2: Rome.mp3");
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 3; }, 5000));
    EXPECT_EQ(book.Title(), "Lecture 2: Rome.mp3");
    EXPECT_EQ(reads, 2);

    player.Close();
    EXPECT_EQ(changed.count(), 4) << "a close is told at once";
    EXPECT_FALSE(book.IsOpen());
    EXPECT_EQ(book.Info().Album, "");
    EXPECT_EQ(book.Length(), 0);
    QTest::qWait(50);
    EXPECT_EQ(reads, 2);
}

TEST(TBook, AReadThatComesInAfterTheNextOpenIsDropped)
{
    fake::TOpener opener;
    TPlayer player(nullptr, std::ref(opener));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TBook book(player, [released](const String& fileName) {
        if (fileName == "/books/slow.mp3")
            released.wait();
        return TBookInfo{fileName, {}, {}, "", 0, ""};
    });
    QSignalSpy changed(&book, &TBook::Changed);
    player.Open("/books/slow.mp3");
    player.Open("/books/fast.mp3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.IsRead(); }, 5000));
    EXPECT_EQ(book.Title(), "/books/fast.mp3");
    release.set_value();
    QTest::qWait(100);
    EXPECT_EQ(book.Title(), "/books/fast.mp3");
    // The close of slow.mp3 and fast.mp3's read; nothing for slow.mp3's late read.
    EXPECT_EQ(changed.count(), 2);
}

// A 2 s file with chapters at uneven steps, so that no pace brings every boundary just before a
// look at the position; the last one listed starts past the end.
TBookInfo Chaptered(const String&)
{
    TBookInfo info;
    for (const std::int32_t start : {0, 230, 610, 870, 1290, 1530, 1910, 2100})
        info.Chapters.push_back({start, start == 230 ? "" : "At " + std::to_string(start)});
    return info;
}

TEST(TBook, ChaptersFittedToTheLengthAndTheOneHeardSetWhenTheReadComesIn)
{
    fake::TOpener opener(2000);
    TPlayer player(nullptr, std::ref(opener));
    TBook book(player, Chaptered);
    QSignalSpy chapterChanged(&book, &TBook::ChapterChanged);
    player.Open("/books/a.mp3");
    player.Seek(700);
    EXPECT_EQ(book.Chapter(), -1) << "no chapters before the read";
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.IsRead(); }, 5000));
    ASSERT_EQ(book.Chapters().size(), 7u);
    EXPECT_EQ(book.Chapters()[1].Title, "Chapter 2");
    EXPECT_EQ(book.Chapters()[6].Start, 1910);
    EXPECT_EQ(book.Chapter(), 2);
    EXPECT_EQ(chapterChanged.count(), 0) << "a read is told by Changed";
    // A jump is told at once, where it landed.
    player.Seek(1500);
    EXPECT_EQ(chapterChanged.count(), 1);
    EXPECT_EQ(book.Chapter(), 4);
    // Where the chapter heard ends, as the sleep timer's end of chapter asks: the next start, or
    // the book's end in the last.
    EXPECT_EQ(book.ChapterEnd(1500), book.Chapters()[5].Start);
    EXPECT_EQ(book.ChapterEnd(1950), 2000);
    player.Close();
    EXPECT_EQ(book.Chapter(), -1);
    EXPECT_TRUE(book.Chapters().empty());
    EXPECT_EQ(book.ChapterEnd(0), std::nullopt);
}

// The sound moves on at a pace, in small steps; each boundary it crosses is told within 100 ms of
// wall-clock time, however fast the sound goes.
TEST(TBook, TheChapterHeardFollowsTheSoundAtEveryPace)
{
    for (const double pace : {0.8, 1.0, 2.5, 6.0}) {
        SCOPED_TRACE(pace);
        fake::TOpener opener(2000);
        TPlayer player(nullptr, std::ref(opener));
        TBook book(player, Chaptered);
        player.Open("/books/a.mp3");
        ASSERT_TRUE(QTest::qWaitFor([&] { return book.IsRead(); }, 5000));
        player.Play();
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> crossed(book.Chapters().size(), -1);  // when the sound reached each start
        std::vector<qint64> told(book.Chapters().size(), -1);     // when the book said so
        crossed[0] = told[0] = 0;
        double heard = 0;
        qint64 latest = 0;
        while (told.back() < 0 && clock.elapsed() < 10000) {
            QTest::qWait(5);
            const double due = double(clock.elapsed()) * pace;
            const auto step = std::int64_t(due - heard);
            opener.Last().Advance(step);
            heard += double(step);
            for (std::size_t i = 0; i < crossed.size(); ++i)
                if (crossed[i] < 0 && heard >= book.Chapters()[i].Start)
                    crossed[i] = clock.elapsed();
            const int now = book.Chapter();
            for (int i = 0; i <= now; ++i)
                if (told[std::size_t(i)] < 0)
                    told[std::size_t(i)] = clock.elapsed();
        }
        for (std::size_t i = 0; i < told.size(); ++i) {
            ASSERT_GE(told[i], 0) << "chapter " << i << " never told";
            EXPECT_GE(told[i], crossed[i]) << "chapter " << i << " told before it was heard";
            latest = std::max(latest, told[i] - crossed[i]);
        }
        EXPECT_LE(latest, 100) << "ms from a boundary heard to the book telling it";
    }
}

} // namespace
