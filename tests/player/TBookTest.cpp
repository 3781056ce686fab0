// SPDX-License-Identifier: GPL-3.0-or-later
// The book against a player on fake devices: one read per open, on a thread of its own, its
// result signalled once; a close signalled at once; a read that comes in after the next open is
// dropped.

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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

} // namespace
