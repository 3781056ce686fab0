// SPDX-License-Identifier: GPL-3.0-or-later
// Faults from outside, injected while the real window works: a full disk or a read-only folder
// under Save Bookmark, the sound server gone or killed, the media file changed while it plays,
// bookmarks naming what is not a text file. Each time the program must say so, lose nothing
// and go on.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTest>

#include "CommandLine.h"
#include "InChild.h"
#include "PulseDaemon.h"
#include "Mci.h"
#include "PlayerFixture.h"
#include "TAudioOutput.h"
#include "TBitBtn.h"
#include "TMediaPlayer.h"
#include "TNullOutput.h"
#include "TOpenDialog.h"
#include "Unit1.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> NamesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class FaultTest : public PlayerTest {
protected:
    // Opens mp3 through the dialog, plays it past 300 ms and stops it there.
    void PlayAndStop(const fs::path& mp3)
    {
        SetPace(4);
        EXPECT_EQ(BoxOfClick(OpenMp3Button(), {TypeName(mp3.string())}), "");
        WaitForPositionAbove(300);
        EXPECT_EQ(BoxOfClick(StopButton()), "");
    }

    // Polls until the player stands still (its end, or a stop) for a while; every position seen
    // lies within the length. Returns the last one.
    std::int32_t WatchUntilSettled()
    {
        TMediaPlayer* player = Form1->MediaPlayer1;
        std::int32_t last = -1;
        auto stillSince = Clock::now();
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < deadline) {
            const std::int32_t position = player->Position();
            const std::int32_t length = player->Length();
            EXPECT_GE(position, 0);
            EXPECT_LE(position, length);
            if (position != last)
                stillSince = Clock::now();
            else if (position == length || Clock::now() - stillSince > std::chrono::milliseconds(500))
                return position;
            last = position;
            QTest::qWait(20);
        }
        ADD_FAILURE() << "the position kept moving: " << last;
        return last;
    }
};

// ---- Save Bookmark when the file cannot be written

class BookmarkSave : public FaultTest {
protected:
    void SetUp() override
    {
        FaultTest::SetUp();
        FOldFolder = BookmarkFolder;
        FFolder = FDir / "bookmarks";
        fs::create_directory(FFolder);
        // An unprivileged child must reach the folder.
        fs::permissions(FDir / "", fs::perms(0755));
        fs::permissions(FFolder, fs::perms(0755));
        BookmarkFolder = FFolder.string() + "/";
    }
    void TearDown() override
    {
        fs::permissions(FFolder, fs::perms(0755));
        BookmarkFolder = FOldFolder;
        FaultTest::TearDown();
    }

    String FOldFolder;
    fs::path FFolder;
};

struct SaveFault {
    const char* name;
    const char* stem;
    std::function<bool(const fs::path& folder)> inject;  // in the child; false: cannot here
    std::string message;                                  // "%s" stands for the bookmark's path
};

TEST_F(BookmarkSave, FailedSaveKeepsTheOldBookmarkAndTheNextSaveWorks)
{
    const SaveFault faults[] = {
        {"disk full", "full",
         [](const fs::path&) {
             // Over the limit a write fails with EFBIG instead of the signal ending the process.
             ::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{8, RLIM_INFINITY};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         "Stream write error."},
        {"read-only folder", "read-only",
         [](const fs::path& folder) {
             fs::permissions(folder, fs::perms(0555));
             // chmod does not stop root: an unprivileged user stands in for one without write access.
             return ::geteuid() != 0 || ::setuid(65534) == 0;
         },
         "Cannot create file %s."},
    };
    for (const SaveFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const auto mp3 = MakeMp3(fault.stem);
        PlayAndStop(mp3);
        const fs::path bookmark = FFolder / (mp3.stem().string() + ".bmk");
        EXPECT_EQ(BoxOfClick(SaveBookmarkButton()), "");
        const std::string old = ReadText(bookmark);
        ASSERT_NE(old, mp3.string() + "\r\n0\r\n") << "the first bookmark should hold a position";

        // No device thread may be caught holding a lock at the fork: the child opens its own,
        // on the null output, whose clock stands at 0 unless a test moves it.
        Form1->MediaPlayer1->Close();
        const std::string message = RunInChild([&] {
            mci::SetAudioOutput(mcitest::OpenNullOutput);
            Form1->OpenMp3(mp3.string());
            if (!fault.inject(FFolder))
                return std::string("cannot inject");
            return BoxOfClick(SaveBookmarkButton());
        });
        std::string expected = fault.message;
        if (const auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, bookmark.string());
        EXPECT_EQ(message, expected);
        EXPECT_EQ(ReadText(bookmark), old);
        EXPECT_EQ(NamesIn(FFolder), std::set<std::string>{bookmark.filename().string()});

        fs::permissions(FFolder, fs::perms(0755));
        PlayAndStop(mp3);
        const std::int32_t position = Form1->MediaPlayer1->Position();
        EXPECT_EQ(BoxOfClick(SaveBookmarkButton()), "");
        EXPECT_EQ(ReadText(bookmark), mp3.string() + "\r\n" + IntToStr(position) + "\r\n");
        Form1->MediaPlayer1->Close();
        fs::remove(bookmark);
    }
}

// ---- The sound server

using SoundServer = FaultTest;

TEST_F(SoundServer, GoneAtOpenIsReportedAndAServerStartedLaterIsUsed)
{
    TPulseDaemon daemon(FDir / "pulse");
    const auto mp3 = MakeMp3("no-server");
    const auto start = Clock::now();
    EXPECT_EQ(BoxOfClick(OpenMp3Button(), {TypeName(mp3.string())}), mci::ErrorText(mci::meNoAudioOutput) + ".");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(BoxOfClick(PlayButton()), "No MCI device open.");

    ASSERT_TRUE(daemon.Start()) << daemon.Log();
    EXPECT_EQ(BoxOfClick(OpenMp3Button(), {TypeName(mp3.string())}), "");
    WaitForPositionAbove(100);
}

TEST_F(SoundServer, KilledWhilePlayingThePositionHoldsAndTheNextOpenAfterARestartPlays)
{
    TPulseDaemon daemon(FDir / "pulse");
    ASSERT_TRUE(daemon.Start()) << daemon.Log();
    const auto mp3 = MakeMp3("killed", {44100, 2, 3.0, true, true});
    EXPECT_EQ(BoxOfClick(OpenMp3Button(), {TypeName(mp3.string())}), "");
    WaitForPositionAbove(300);
    daemon.Kill();
    const auto killedAt = Clock::now();
    // Where the sound stopped, not the end: a bookmark saved now resumes there.
    const std::int32_t held = WatchUntilSettled();
    EXPECT_GT(held, 300);
    EXPECT_LT(held, Form1->MediaPlayer1->Length());
    EXPECT_LT(Clock::now() - killedAt, std::chrono::seconds(5));

    EXPECT_EQ(BoxOfClick(PlayButton()), "");  // no server to play to: refused quietly
    EXPECT_EQ(Form1->MediaPlayer1->Position(), held);
    EXPECT_EQ(BoxOfClick(OpenMp3Button(), {TypeName(mp3.string())}), mci::ErrorText(mci::meNoAudioOutput) + ".");

    ASSERT_TRUE(daemon.Start()) << daemon.Log();
    EXPECT_EQ(BoxOfClick(OpenMp3Button(), {TypeName(mp3.string())}), "");
    WaitForPositionAbove(100);
}

// ---- The media file changed under the player

struct FileChange {
    const char* name;
    std::function<void(const fs::path& mp3, const fs::path& other)> apply;
    bool soundKept;  // the open file goes on unchanged: all of it is heard
};

TEST_F(FaultTest, MediaFileChangedWhilePlayingKeepsThePositionWithinTheLength)
{
    const FileChange changes[] = {
        {"deleted", [](const fs::path& mp3, const fs::path&) { fs::remove(mp3); }, true},
        {"replaced by rename", [](const fs::path& mp3, const fs::path& other) { fs::rename(other, mp3); }, true},
        {"truncated to half", [](const fs::path& mp3, const fs::path&) { fs::resize_file(mp3, fs::file_size(mp3) / 2); },
         false},
        {"truncated to nothing", [](const fs::path& mp3, const fs::path&) { fs::resize_file(mp3, 0); }, false},
        {"overwritten in place by another rate",
         [](const fs::path& mp3, const fs::path& other) {
             fs::copy_file(other, mp3, fs::copy_options::overwrite_existing);
         },
         false},
        {"overwritten in place by noise",
         [](const fs::path& mp3, const fs::path&) {
             std::fstream file(mp3, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(std::streamoff(fs::file_size(mp3) / 3));
             for (int i = 0; i < 200000; ++i)
                 file.put(char(i * 7919 >> 3));
         },
         false},
    };
    const mcitest::TMp3Format piece{44100, 2, 2.0, true, true};
    for (const FileChange& change : changes) {
        SCOPED_TRACE(change.name);
        // Longer than the ring and the read-ahead hold, so the change is met while playing.
        const auto mp3 = FDir / "changing.mp3";
        const auto other = FDir / "other.mp3";
        mcitest::WriteRepeatedMp3(mp3, piece, 15);
        mcitest::WriteRepeatedMp3(other, {22050, 1, 2.0, true, true}, 5);
        FChannels = 2;
        const auto reference = ReferenceFrom(mp3, 0);
        SetPace(20);
        EXPECT_EQ(BoxOfClick(OpenMp3Button(), {TypeName(mp3.string())}), "");
        const std::int32_t length = Form1->MediaPlayer1->Length();
        WaitForPositionAbove(5000);
        change.apply(mp3, other);
        const std::int32_t settled = WatchUntilSettled();
        EXPECT_GE(settled, 5000);
        if (change.soundKept) {
            EXPECT_EQ(settled, length);
            ExpectSameSound(Written(), reference);
        } else {
            // Play and Stop go on with what is left of the file.
            EXPECT_EQ(BoxOfClick(PlayButton()), "");
            EXPECT_EQ(BoxOfClick(StopButton()), "");
        }
        // And the next file opens.
        const auto next = MakeMp3("next");
        EXPECT_EQ(BoxOfClick(OpenMp3Button(), {TypeName(next.string())}), "");
        WaitForEnd();
        Form1->MediaPlayer1->Close();
        fs::remove(mp3);
        fs::remove(other);
    }
}

// ---- Bookmarks naming what is not a text file

// The most this process has held so far, in KiB.
long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

void MakeSparse(const fs::path& path)
{
    std::ofstream(path).close();
    fs::resize_file(path, std::uintmax_t(2) << 30);
}

void MakeFifo(const fs::path& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

struct OddName {
    const char* name;
    std::function<void(const fs::path&)> make;  // makes the odd thing; none for a name that exists
    const char* target;                          // the odd thing's name, in the scratch folder or absolute
    bool viaBookmark;  // named by a bookmark's first line, not chosen as the bookmark itself
    std::string message;  // "%s" stands for the odd thing's path
};

class OddBookmark : public FaultTest {
protected:
    void TearDown() override
    {
        Form1->Open1->SetFileName("");
        FaultTest::TearDown();
    }
};

TEST_F(OddBookmark, OpenBookMarkOnWhatIsNotATextFileSaysSoInBoundedTimeAndMemory)
{
    const std::string notAFile = mci::ErrorText(mci::meNotAFile) + ".";
    const OddName rows[] = {
        {"FIFO", MakeFifo, "pipe.bmk", false, "Cannot open file %s."},
        {"/dev/zero", nullptr, "/dev/zero", false, "Cannot open file %s."},
        {"2 GiB sparse file", MakeSparse, "huge.bmk", false, "'' is not a valid integer value."},
        // The dialog goes into a folder rather than confirm it: named from outside.
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "folder.bmk", false, "Cannot open file %s."},
        {"FIFO", MakeFifo, "pipe.mp3", true, notAFile},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "folder.mp3", true, notAFile},
        {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "zero.mp3", true, notAFile},
        {"2 GiB sparse file", MakeSparse, "huge.mp3", true, mci::ErrorText(mci::meNotDecodable) + "."},
    };
    // The first file dialog of a process costs Qt some MiB once; none of that counts here.
    EXPECT_EQ(BoxOfClick(OpenBookmarkButton(), {CancelDialog()}), "");
    for (const OddName& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.viaBookmark ? " named by a bookmark" : " as the bookmark"));
        const fs::path target = fs::path(row.target).is_absolute() ? fs::path(row.target) : FDir / row.target;
        if (row.make)
            row.make(target);
        fs::path chosen = target;
        if (row.viaBookmark) {
            chosen = FDir / "odd.bmk";
            std::ofstream(chosen, std::ios::binary) << target.string() << "\r\n0\r\n";
        }
        const bool fromOutside = fs::is_directory(chosen);
        std::string expected = row.message;
        if (const auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, target.string());

        const long peakBefore = PeakResidentKiB();
        const auto start = Clock::now();
        if (fromOutside) {
            QString text;
            DoAnswering([&] { Form1->OpenWhenRunning(chosen.string()); }, {ReadBox(text)});
            EXPECT_EQ(text.toStdString(), expected);
        } else {
            EXPECT_EQ(BoxOfClick(OpenBookmarkButton(), {TypeName(chosen.string())}), expected);
        }
        // Far from what a blocked open or a read of it all would take, with room for a slow
        // machine and the sanitizers' own memory.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        EXPECT_LT(PeakResidentKiB() - peakBefore, 64 * 1024);
        EXPECT_EQ(BoxOfClick(PlayButton()), "No MCI device open.");
        if (row.make)
            fs::remove(target);
    }
    // The program goes on: a sound bookmark plays.
    const auto mp3 = MakeMp3("after-odd");
    const auto bookmark = FDir / "good.bmk";
    std::ofstream(bookmark, std::ios::binary) << mp3.string() << "\r\n500\r\n";
    EXPECT_EQ(BoxOfClick(OpenBookmarkButton(), {TypeName(bookmark.string())}), "");
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, 44100 / 2));
}

} // namespace
