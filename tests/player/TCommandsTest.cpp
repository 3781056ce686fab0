// SPDX-License-Identifier: GPL-3.0-or-later
// The listener's commands over a player on fake devices, with resume points in a folder of the
// test's own: every command in every state, what it leaves and what it opens; a failure reaching
// the report of the face that asked; the chapter commands over a book's chapters.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "FakeDevice.h"
#include "Mci.h"
#include "ResumeKeeper.h"
#include "TBook.h"
#include "TCommands.h"
#include "TPlayer.h"

namespace {

// Milliseconds. From 20000, where most rows stand, a skip of 10 s back or 30 s forward lands at
// 10000 or 50000, both inside the file, so those rows show the plain skip without any clamping at
// the ends.
constexpr std::int32_t kLength = 60000;

// The values index kSetUpNames for the trace text, so both lists must keep the same order.
enum TSetUp { suNothingOpen, suStopped, suPlaying, suPaused, suEnded };
const char* const kSetUpNames[] = {"nothing open", "stopped", "playing", "paused", "ended"};

// The values index kCommandNames in the same way; a command added here needs its name at the same
// place there and a case in Give.
enum TCommand { cmPlay, cmPause, cmPlayPause, cmStop, cmBack, cmForward, cmResumeLast, cmResumeOther, cmNext, cmPrevious };
const char* const kCommandNames[] = {"Play", "Pause", "PlayPause", "Stop", "Back", "Forward",
                                     "Resume last", "Resume b.mp3", "Next", "Previous"};

using P = TPlayer;

// One case: Bring puts the player in setUp, Give sends the command, and the other three fields are
// compared with what is left.
struct TRow {
    TSetUp setUp;
    TCommand command;
    // With nothing open this stays psClosed even where an open is asked for, because the fixture's
    // open callbacks only record the request.
    P::TPlayState state;
    std::int32_t position;  // where the player stands after; nothing open: 0
    const char* opened;     // what the window was asked to open, "" for nothing
};

// a.mp3 stands at 20 s (or its end); its point, the last one kept, says 12 s; b.mp3's says 5 s.
const TRow kRows[] = {
    {suNothingOpen, cmPlay, P::psClosed, 0, "a.mp3@12000"},
    {suNothingOpen, cmPause, P::psClosed, 0, ""},
    {suNothingOpen, cmPlayPause, P::psClosed, 0, "a.mp3@12000"},
    {suNothingOpen, cmStop, P::psClosed, 0, ""},
    {suNothingOpen, cmBack, P::psClosed, 0, ""},
    {suNothingOpen, cmForward, P::psClosed, 0, ""},
    {suNothingOpen, cmResumeLast, P::psClosed, 0, "a.mp3@12000"},
    {suNothingOpen, cmResumeOther, P::psClosed, 0, "b.mp3@5000"},

    {suStopped, cmPlay, P::psPlaying, 20000, ""},
    {suStopped, cmPause, P::psStopped, 20000, ""},
    {suStopped, cmPlayPause, P::psPlaying, 20000, ""},
    {suStopped, cmStop, P::psStopped, 20000, ""},
    {suStopped, cmBack, P::psStopped, 10000, ""},
    {suStopped, cmForward, P::psStopped, 50000, ""},
    // The book open keeps its live place, newer than its point: it plays on from there.
    {suStopped, cmResumeLast, P::psPlaying, 20000, ""},
    {suStopped, cmResumeOther, P::psStopped, 20000, "b.mp3@5000"},

    {suPlaying, cmPlay, P::psPlaying, 20000, ""},
    {suPlaying, cmPause, P::psPaused, 20000, ""},
    {suPlaying, cmPlayPause, P::psPaused, 20000, ""},
    {suPlaying, cmStop, P::psStopped, 20000, ""},
    {suPlaying, cmBack, P::psPlaying, 10000, ""},
    {suPlaying, cmForward, P::psPlaying, 50000, ""},
    {suPlaying, cmResumeLast, P::psPlaying, 20000, ""},
    {suPlaying, cmResumeOther, P::psPlaying, 20000, "b.mp3@5000"},
    {suPlaying, cmNext, P::psPlaying, 50000, ""},
    {suPlaying, cmPrevious, P::psPlaying, 10000, ""},

    {suPaused, cmPlay, P::psPlaying, 20000, ""},
    {suPaused, cmPause, P::psPaused, 20000, ""},
    {suPaused, cmPlayPause, P::psPlaying, 20000, ""},
    {suPaused, cmStop, P::psStopped, 20000, ""},
    {suPaused, cmForward, P::psPaused, 50000, ""},
    {suPaused, cmResumeLast, P::psPlaying, 20000, ""},

    // At the end: on past it stays there, back goes back from it; Play starts over.
    {suEnded, cmPlay, P::psPlaying, 0, ""},
    {suEnded, cmForward, P::psEnded, kLength, ""},
    {suEnded, cmBack, P::psStopped, kLength - 10000, ""},
    {suEnded, cmStop, P::psEnded, kLength, ""},
};

// The fixture joins real commands, a real player and a real keeper over fake devices. Bring drives
// FPlayer directly, while Give goes through FCommands. An open asked for by a command goes to the
// two callbacks, which note it in Opened and leave FPlayer as it was, so a test can check the
// request and the player apart.
class Commands : public testing::Test {
protected:
    void SetUp() override
    {
        const String folder = FDir.path().toStdString() + "/places/";
        std::ostringstream log;
        TResumeStore store(folder, log);
        // Saved first, so that a.mp3's point is the last one kept and ResumeLast chooses it:
        // a.mp3@12000 and not b.mp3@5000.
        store.Save("b.mp3", 5000);
        store.Save("a.mp3", 12000);
        FKeeper = new TResumeKeeper(FPlayer, folder);
        FCommands.SetKeeper(FKeeper);
    }

    // Expects the player closed, or not yet opened, when called. The states with a file open are
    // all reached from a playing a.mp3, opened on the player itself so that Opened stays
    // untouched.
    void Bring(TSetUp setUp)
    {
        if (setUp == suNothingOpen)
            return;
        FPlayer.Open("a.mp3");
        FPlayer.Play();
        if (setUp == suEnded) {
            // Lets the play end by itself on the device, as a book heard to its last sound would,
            // instead of seeking there.
            FOpener.Last().RunToEnd();
        } else {
            // Stop and Pause keep the place, so the stopped, playing and paused set-ups all stand
            // at 20000.
            FPlayer.Seek(20000);
            if (setUp == suStopped)
                FPlayer.Stop();
            if (setUp == suPaused)
                FPlayer.Pause();
        }
        // The device's report of its end reaches the player through the event loop. It is
        // delivered here, so the command under test meets the settled state and not a report still
        // on its way.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void Give(TCommand command)
    {
        // Failures are collected rather than thrown, so a test can compare them with the list it
        // expects.
        const TCommands::TReport report = [this](const std::exception& e) { Reported.push_back(e.what()); };
        switch (command) {
        case cmPlay: FCommands.Play(report); break;
        case cmPause: FCommands.Pause(report); break;
        case cmPlayPause: FCommands.PlayPause(report); break;
        case cmStop: FCommands.Stop(report); break;
        case cmBack: FCommands.SkipBack(report); break;
        case cmForward: FCommands.SkipForward(report); break;
        case cmResumeLast: FCommands.ResumeLast(report); break;
        case cmResumeOther: FCommands.Resume("b.mp3", report); break;
        case cmNext: FCommands.RequestNext(report); break;
        case cmPrevious: FCommands.RequestPrevious(report); break;
        }
    }

    // Declared before the player and the commands, so it is destroyed after them and the folder
    // still exists while they go.
    QTemporaryDir FDir;
    // Handed to the player by std::ref, so that Last() here gives the device the player itself
    // opened. It must be declared before FPlayer, to outlive it.
    fake::TOpener FOpener{kLength};
    // Empty answers 0, which lets the file open; a value refuses whatever file is checked, so set
    // it only after Bring.
    std::optional<int> CheckFails;  // what the player's check of a file answers
    TPlayer FPlayer{nullptr, std::ref(FOpener), [this](const String&) { return CheckFails.value_or(0); }};
    std::vector<std::string> Opened;  // "name@position", or a bare name from the start
    // When set, both open callbacks throw EMCIDeviceError with this text.
    std::optional<std::string> OpenFails;
    std::vector<std::string> Reported;
    TCommands FCommands{FPlayer,
                        {[this](const String& name) {
                             // Noted before the throw, so Opened also lists the attempts that
                             // failed.
                             Opened.push_back(name);
                             if (OpenFails)
                                 throw EMCIDeviceError(*OpenFails);
                         },
                         [this](const String& name, std::int32_t position) {
                             Opened.push_back(name + "@" + std::to_string(position));
                             if (OpenFails)
                                 throw EMCIDeviceError(*OpenFails);
                         }}};
    TResumeKeeper* FKeeper = nullptr;
};

// All rows share one fixture and one folder of points. The rows that expect a.mp3@12000 come first
// in the table, before any row opens a.mp3 in the player.
TEST_F(Commands, EachCommandInEachStateActsOrDoesNothing)
{
    for (const TRow& row : kRows) {
        SCOPED_TRACE(std::string(kSetUpNames[row.setUp]) + ", then " + kCommandNames[row.command]);
        // Bring does nothing for suNothingOpen, so this close is what makes that state after an
        // earlier row.
        FPlayer.Close();
        Opened.clear();
        Bring(row.setUp);
        Give(row.command);
        EXPECT_EQ(FPlayer.State(), row.state);
        EXPECT_EQ(FPlayer.Position(), row.position);
        // An empty string stands for an empty list. Comparing whole lists also catches a second
        // open where one was expected.
        EXPECT_EQ(Opened, row.opened[0] ? std::vector<std::string>{row.opened} : std::vector<std::string>{});
        // Reported is not cleared between rows, so one unexpected report fails the rows after it
        // too; look at the first failure.
        EXPECT_EQ(Reported, std::vector<std::string>{});
    }
}

TEST_F(Commands, WhatCanActIsWhatActs)
{
    struct TCan {
        TSetUp setUp;
        // One flag, skip, stands for both directions.
        bool play, pause, stop, skip, resume;
    };
    // Play is possible with nothing open only because there is a point to resume, as the checks
    // after the loop show by taking the keeper away.
    const TCan rows[] = {
        {suNothingOpen, true, false, false, false, true},
        {suStopped, true, false, false, true, true},
        // The last point is a.mp3's, which plays: resuming it would change nothing.
        {suPlaying, true, true, true, true, false},
        {suPaused, true, false, true, true, true},
        {suEnded, true, false, false, true, true},
    };
    for (const TCan& row : rows) {
        SCOPED_TRACE(kSetUpNames[row.setUp]);
        FPlayer.Close();
        Bring(row.setUp);
        EXPECT_EQ(FCommands.CanPlay(), row.play);
        EXPECT_EQ(FCommands.CanPause(), row.pause);
        EXPECT_EQ(FCommands.CanStop(), row.stop);
        EXPECT_EQ(FCommands.CanSkip(), row.skip);
        EXPECT_EQ(FCommands.CanResume(), row.resume);
    }
    // Without a keeper there is nothing to resume.
    FPlayer.Close();
    FCommands.SetKeeper(nullptr);
    EXPECT_FALSE(FCommands.CanPlay());
    EXPECT_FALSE(FCommands.CanResume());
    // Given although CanPlay is false: it must neither report nor open.
    FCommands.Play([](const std::exception&) { ADD_FAILURE() << "nothing to report"; });
    // Opened is not cleared in this test, so this also shows that asking the Can methods opened
    // nothing.
    EXPECT_EQ(Opened, std::vector<std::string>{});
}

TEST_F(Commands, AFailureGoesToTheReportOfTheFaceThatAsked)
{
    OpenFails = "The file does not exist";
    std::vector<std::string> window;
    std::vector<std::string> controls;
    // Each call brings its own report, and the two lists show that a failure reaches the one
    // passed with its command and not the other.
    FCommands.ResumeLast([&](const std::exception& e) { window.push_back(e.what()); });
    FCommands.Open("gone.mp3", [&](const std::exception& e) { controls.push_back(e.what()); });
    EXPECT_EQ(window, std::vector<std::string>{"The file does not exist"});
    // A play the device refuses, which the window's Play button keeps quiet, is told here.
    OpenFails.reset();
    Bring(suPaused);
    // Set after Bring, which needs a device that plays to reach the paused state.
    FOpener.Last().RefusePlay = true;
    FCommands.PlayPause([&](const std::exception& e) { window.push_back(e.what()); });
    // The second entry in window. Had nothing been reported, back() would still be the earlier
    // text and the comparison would fail.
    EXPECT_EQ(window.back(), mci::ErrorText(mci::meNoAudioOutput));
    EXPECT_EQ(FPlayer.State(), P::psPaused);
    EXPECT_EQ(controls, std::vector<std::string>{"The file does not exist"});
    EXPECT_EQ(Opened, (std::vector<std::string>{"a.mp3@12000", "gone.mp3"}));
}

TEST_F(Commands, ABookFromOutsideContinuesAndOneThatCannotOpenLeavesThePlayOn)
{
    struct TWay {
        const char* name;
        bool fromStart;
        const char* opened;
    };
    const TWay rows[] = {
        {"b.mp3", false, "b.mp3@5000"},
        {"b.mp3", true, "b.mp3"},
        {"new.mp3", false, "new.mp3"},
        // A bookmark opens as Open BookMark does, whatever it names.
        {"b.BMK", false, "b.BMK"},
    };
    // Fails the test if it is called at all.
    const TCommands::TReport none = [](const std::exception&) { ADD_FAILURE() << "nothing to report"; };
    for (const TWay& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.fromStart ? " from its start" : ""));
        Opened.clear();
        if (row.fromStart)
            FCommands.OpenFromStart(row.name, none);
        else
            FCommands.Open(row.name, none);
        EXPECT_EQ(Opened, std::vector<std::string>{row.opened});
    }

    Bring(suPlaying);
    Opened.clear();
    // Set after Bring, or a.mp3 itself would be refused.
    CheckFails = mci::meNotDecodable;
    FCommands.Open("cover.jpg.mp3", [this](const std::exception& e) { Reported.push_back(e.what()); });
    EXPECT_EQ(Reported, std::vector<std::string>{mci::ErrorText(mci::meNotDecodable)});
    // The check refuses the file before the window is asked to open it, which is why a.mp3 plays
    // on.
    EXPECT_EQ(Opened, std::vector<std::string>{});
    EXPECT_EQ(FPlayer.State(), P::psPlaying);
    EXPECT_EQ(FPlayer.FileName(), "a.mp3");
}

TEST_F(Commands, APlaceIsTakenOnlyWithinTheBook)
{
    Bring(suPlaying);
    const TCommands::TReport none = [](const std::exception&) { ADD_FAILURE() << "nothing to report"; };
    // SeekTo ignores a place outside 0 to kLength and reports nothing: -1 and 60001 both leave the
    // player at 20000. SeekBy, below, clamps instead.
    FCommands.SeekTo(-1, none);
    FCommands.SeekTo(kLength + 1, none);
    EXPECT_EQ(FPlayer.Position(), 20000);
    // The length itself still counts as within the book, and going there ends the play.
    FCommands.SeekTo(kLength, none);
    EXPECT_EQ(FPlayer.State(), P::psEnded);
    // From 60000 back by 180000 would be -120000, which becomes 0.
    FCommands.SeekBy(-3 * kLength, none);
    EXPECT_EQ(FPlayer.Position(), 0);
    // The distance must be clamped in 64 bits: cut to 32 bits this value would be -1, and the
    // player would stay at 0 instead of going to the end.
    FCommands.SeekBy(INT64_MAX / 2, none);
    EXPECT_EQ(FPlayer.Position(), kLength);
}

// A at 0, B at 10 s, C at 25 s, D at 40 s of a.mp3, listed as a table of contents may list them:
// not in time order. b.mp3 has none.
TBookInfo Chaptered(const String& fileName)
{
    TBookInfo info;
    if (fileName == "a.mp3")
        info.Chapters = {{10000, "B"}, {0, "A"}, {25000, "C"}, {40000, "D"}};
    return info;
}

TEST(ChapterCommands, GoByTheChaptersFromTheSoundHeardAndKeepWhetherItPlays)
{
    enum TChapterCommand { ccNext, ccPrevious, ccGoTo2, ccGoTo9, ccRequestNext };
    const struct {
        // Where the player is put before the command; To is where it must stand after it, the same
        // number where the command does nothing.
        std::int32_t From;
        bool Playing;
        TChapterCommand Command;
        std::int32_t To;
    } rows[] = {
        {5000, true, ccNext, 10000},
        {5000, false, ccNext, 10000},
        {5000, true, ccPrevious, 0},
        {11000, true, ccPrevious, 0},  // within its first 3 s: the one before
        {14000, false, ccPrevious, 10000},
        {1000, true, ccPrevious, 0},
        {45000, true, ccNext, 45000},  // in the last: nothing
        {45000, true, ccGoTo2, 25000},  // the list's third, C
        {45000, true, ccGoTo9, 45000},
        // The desktop's next stays the skip, chapters or not.
        {5000, true, ccRequestNext, 35000},
    };
    fake::TOpener opener(60000);
    TPlayer player(nullptr, std::ref(opener));
    TBook book(player, Chaptered);
    // No open callbacks are given, since the chapter commands only move within the file that is
    // open.
    TCommands commands(player, {});
    commands.SetBook(&book);
    const TCommands::TReport none = [](const std::exception& e) { ADD_FAILURE() << e.what(); };
    player.Open("a.mp3");
    // The chapters are not ready when Open returns, so the test waits for them; without them every
    // row would fail, hence ASSERT.
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.IsRead(); }, 5000));
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.From) + (row.Playing ? " playing, command " : " stopped, command ") +
                     std::to_string(row.Command));
        // The player keeps its state from the row before, so both place and state are set anew.
        // Stop keeps the place just sought.
        player.Seek(row.From);
        if (row.Playing)
            player.Play();
        else
            player.Stop();
        // A next chapter exists while one starts after the place; D at 40000 is the last.
        EXPECT_EQ(commands.CanNextChapter(), row.From < 40000);
        // True even inside the first chapter, where the command goes back to its start: from 1000
        // to 0.
        EXPECT_TRUE(commands.CanPreviousChapter());
        switch (row.Command) {
        case ccNext: commands.NextChapter(none); break;
        case ccPrevious: commands.PreviousChapter(none); break;
        case ccGoTo2: commands.GoToChapter(2, none); break;
        // The list has four entries, so index 9 names none and the player stays at 45000.
        case ccGoTo9: commands.GoToChapter(9, none); break;
        case ccRequestNext: commands.RequestNext(none); break;
        }
        EXPECT_EQ(player.Position(), row.To);
        EXPECT_EQ(player.State(), row.Playing ? P::psPlaying : P::psStopped);
    }

    // A file without chapters: the chapter commands do nothing.
    player.Open("b.mp3");
    // Waits again, so that the commands go by b.mp3's empty list and not by a.mp3's chapters.
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.IsRead(); }, 5000));
    player.Seek(20000);
    EXPECT_FALSE(commands.CanNextChapter());
    EXPECT_FALSE(commands.CanPreviousChapter());
    commands.NextChapter(none);
    commands.PreviousChapter(none);
    commands.GoToChapter(0, none);
    // With a.mp3's chapters the three commands would have moved to 25000, 10000 or another start,
    // so an unmoved 20000 shows that none acted.
    EXPECT_EQ(player.Position(), 20000);
}

} // namespace
