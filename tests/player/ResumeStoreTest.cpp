// SPDX-License-Identifier: GPL-3.0-or-later
// The resume points: one small file per media file in the state folder, the last one named,
// the oldest pruned, nothing of the listener's touched, and nothing a damaged or unwritable
// folder or a kill in the middle of a write does stops the player.

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ApplicationId.h"
#include "InChild.h"
#include "ResumeStore.h"
#include "TEnvironment.h"
#include "TFolder.h"
#include "TListenersFolder.h"
#include "TestMedia.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

long Lines(const std::string& log)
{
    return std::count(log.begin(), log.end(), '\n');
}

fs::perms Mode(const fs::path& path)
{
    return fs::symlink_status(path).permissions();
}

class ResumeStore : public ::testing::Test {
protected:
    ResumeStore() : FFolder((FDir / "places/").string()), FStore(FFolder, FLog) {}

    fs::path PlaceOf(const std::string& fileName) const { return FFolder + PlaceName(fileName); }
    std::string Log() const { return FLog.str(); }

    mcitest::TScratchDir FDir;
    const std::string FFolder;
    std::ostringstream FLog;
    TResumeStore FStore;
};

TEST(ResumeFolder, StateHomeWhenAbsoluteElseBelowHome)
{
    TEnvironment home("HOME", "/home/listener");
    const std::string tail = std::string(ApplicationId) + "/places/";
    const struct {
        std::optional<std::string> stateHome;
        std::string folder;
    } rows[] = {
        {"/state", "/state/" + tail},
        {"/state/", "/state/" + tail},
        {std::nullopt, "/home/listener/.local/state/" + tail},
        {"", "/home/listener/.local/state/" + tail},
        {"relative/state", "/home/listener/.local/state/" + tail},  // not absolute: ignored
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stateHome.value_or("unset"));
        TEnvironment state("XDG_STATE_HOME", row.stateHome);
        EXPECT_EQ(ResumeFolder(), row.folder);
    }
}

TEST(PlaceName, IsTheSha256OfThePathsBytes)
{
    // As `printf %s '/music/Talk one.mp3' | sha256sum` gives: a changed name loses every point.
    EXPECT_EQ(PlaceName("/music/Talk one.mp3"), "b4c2c55e8fe9af04aeac81cd4360cf8ce6363054ce9231b93e00e1dab8268f37");
    EXPECT_NE(PlaceName("/music/a.mp3"), PlaceName("/music/A.mp3"));
}

TEST(ResumePosition, FromTheStartWhenPlayedToTheEnd)
{
    const struct {
        int position, length, resume;
    } rows[] = {
        {0, 60000, 0},     {750, 60000, 750},     {59999, 60000, 59999},
        {60000, 60000, 0},  // played to its end: starts over
        {90000, 60000, 0},  // the file was made shorter since
        {-5, 60000, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.position) + " of " + std::to_string(row.length));
        EXPECT_EQ(ResumePosition(row.position, row.length), row.resume);
    }
}

TEST_F(ResumeStore, KeepsEachPathsBytesAndPositionInTheBookmarkFormat)
{
    const struct {
        std::string fileName;
        int position;
    } rows[] = {
        {"/music/Talk one.mp3", 750},
        {"/music/Lecture 1: Intro\\Chapter.mp3", 0},      // ":" and "\" are ordinary characters
        {"/music/\xe9t\xe9 latin-1.mp3", INT_MAX},     // not UTF-8: bytes as they are
        {"/music/\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.mp3", -1},
    };
    EXPECT_EQ(FStore.Load(rows[0].fileName), std::nullopt);
    EXPECT_EQ(FStore.Last(), std::nullopt);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileName);
        FStore.Save(row.fileName, row.position);
        EXPECT_EQ(Read(PlaceOf(row.fileName)), row.fileName + "\r\n" + std::to_string(row.position) + "\r\n");
        EXPECT_EQ(FStore.Load(row.fileName), row.position);
        const auto last = FStore.Last();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->FileName, row.fileName);
        EXPECT_EQ(last->Position, row.position);
    }
    // The next run finds them all.
    std::ostringstream log;
    const TResumeStore next(FFolder, log);
    for (const auto& row : rows)
        EXPECT_EQ(next.Load(row.fileName), row.position) << row.fileName;
    EXPECT_EQ(next.Last()->FileName, rows[3].fileName);
    EXPECT_EQ(Read(FFolder + "last"), PlaceName(rows[3].fileName) + "\r\n");
    EXPECT_EQ(Log() + log.str(), "");
}

TEST_F(ResumeStore, TwoFilesPlayedAlternatelyKeepTheirOwnPoints)
{
    const std::string a = "/books/a.mp3", b = "/books/b.mp3";
    for (int round = 1; round <= 3; ++round) {
        FStore.Save(a, 1000 * round);
        EXPECT_EQ(FStore.Last()->FileName, a);
        FStore.Save(b, 1000 * round + 500);
        EXPECT_EQ(FStore.Last()->FileName, b);
        FStore.Save(b, 1000 * round + 600);  // every 15 s while b plays
        EXPECT_EQ(FStore.Load(a), 1000 * round) << round;
        EXPECT_EQ(FStore.Load(b), 1000 * round + 600) << round;
    }
    FStore.Save(a, 9000);
    EXPECT_EQ(FStore.Last()->Position, 9000);
    EXPECT_EQ(FStore.Load(b), 3600);
    EXPECT_EQ(Names(FFolder), (std::set<std::string>{PlaceName(a), PlaceName(b), "last"}));
}

TEST_F(ResumeStore, TheFileAfterTheLimitPrunesTheLeastRecentlySaved)
{
    const auto book = [](std::size_t i) { return "/books/chapter " + std::to_string(i) + ".mp3"; };
    for (std::size_t i = 0; i < TResumeStore::MaxPlaces; ++i)
        FStore.Save(book(i), int(i));
    // Played on different evenings, chapter 0 first: the clock's steps are too coarse to tell saves
    // a moment apart.
    for (std::size_t i = 0; i < TResumeStore::MaxPlaces; ++i) {
        const timespec when[2] = {{1700000000 + long(i) * 86400, 0}, {1700000000 + long(i) * 86400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, PlaceOf(book(i)).c_str(), when, 0), 0);
    }
    Write(FFolder + "notes.txt", "the listener's own file\n");
    FStore.Save(book(0), 5);  // listened to again today: now the newest
    EXPECT_EQ(Names(FFolder).size(), TResumeStore::MaxPlaces + 2);

    FStore.Save(book(TResumeStore::MaxPlaces), 7);
    EXPECT_EQ(FStore.Load(book(1)), std::nullopt);
    EXPECT_FALSE(fs::exists(PlaceOf(book(1))));
    EXPECT_EQ(FStore.Load(book(0)), 5);
    EXPECT_EQ(FStore.Load(book(2)), 2);
    EXPECT_EQ(FStore.Load(book(TResumeStore::MaxPlaces)), 7);
    EXPECT_EQ(FStore.Last()->FileName, book(TResumeStore::MaxPlaces));
    const auto names = Names(FFolder);
    EXPECT_EQ(names.size(), TResumeStore::MaxPlaces + 2);
    EXPECT_TRUE(names.contains("notes.txt"));

    FStore.Save(book(2), 8);  // one already kept adds nothing, so removes nothing
    EXPECT_EQ(Names(FFolder), names);
    EXPECT_EQ(Log(), "");
}

TEST(ResumeStoreModes, PrivateFolderAndFilesWhateverTheUmask)
{
    mcitest::TScratchDir dir;
    TEnvironment state("XDG_STATE_HOME", (dir / "state").string());
    const mode_t mask = ::umask(022);
    std::ostringstream log;
    TResumeStore(ResumeFolder(), log).Save("/music/a.mp3", 750);
    ::umask(mask);
    const fs::path places = ResumeFolder();
    for (const fs::path& folder : {dir / "state", dir / "state" / ApplicationId, places})
        EXPECT_EQ(Mode(folder), fs::perms(0700)) << folder;
    for (const std::string& file : {PlaceName("/music/a.mp3"), std::string("last")})
        EXPECT_EQ(Mode(places / file), fs::perms(0600)) << file;
    EXPECT_EQ(log.str(), "");
}

struct Damage {
    const char* name;
    std::function<void(const fs::path& file)> make;
};

TEST_F(ResumeStore, DamagedFilesAreIgnoredWithOneLineAndNoWait)
{
    const std::string book = "/books/a.mp3";
    const Damage damages[] = {
        {"garbage", [](const fs::path& file) { Write(file, "\x7f" "ELF\x02\x01\xff\xfe\r\x1b[2J\x90\x90"); }},
        {"a NUL", [&](const fs::path& file) { Write(file, book + "\r\n7" + std::string(1, '\0') + "50\r\n"); }},
        {"a position that is no number", [&](const fs::path& file) { Write(file, book + "\r\nseven\r\n"); }},
        {"a third line", [&](const fs::path& file) { Write(file, book + "\r\n750\r\n12\r\n"); }},
        {"empty", [](const fs::path& file) { Write(file, ""); }},
        {"10 MB", [&](const fs::path& file) {
             Write(file, book + "\r\n750\r\n");
             fs::resize_file(file, 10 << 20);
         }},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
    };
    const struct {
        fs::path file;
        std::function<bool(const TResumeStore&)> read;  // whether it found a point
    } targets[] = {
        {PlaceOf(book), [&](const TResumeStore& store) { return store.Load(book).has_value(); }},
        {FFolder + "last", [](const TResumeStore& store) { return store.Last().has_value(); }},
    };
    FStore.Save("/books/other.mp3", 300);
    FStore.Save(book, 750);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        for (const auto& target : targets) {
            SCOPED_TRACE(target.file.filename().string());
            const std::string kept = Read(target.file);
            fs::remove(target.file);
            damage.make(target.file);
            // In a child that an alarm ends, so that a read which waits fails here and now.
            const std::string result = RunInChild([&] {
                ::alarm(10);
                std::ostringstream log;
                const bool found = target.read(TResumeStore(FFolder, log));
                return std::string(found ? "found\n" : "none\n") + log.str();
            });
            ASSERT_EQ(result.substr(0, 5), "none\n") << result;
            const std::string log = result.substr(5);
            EXPECT_EQ(Lines(log), 1) << log;
            EXPECT_NE(log.find(target.file.string() + " ignored: "), std::string::npos) << log;
            // The damage stays where it is: the points beside it are read as before.
            EXPECT_EQ(FStore.Load("/books/other.mp3"), 300);
            fs::remove_all(target.file);
            Write(target.file, kept);
        }
    }
    EXPECT_EQ(Log(), "");
}

struct WriteFault {
    const char* name;
    std::function<bool(const fs::path& folder)> inject;  // in the child; false: cannot here
};

TEST_F(ResumeStore, FailedWritesKeepThePointBeforeAndSaySoOnce)
{
    const WriteFault faults[] = {
        {"disk full",
         [](const fs::path&) {
             // Over the limit a write fails with EFBIG instead of the signal ending the process.
             ::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{8, RLIM_INFINITY};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         }},
        {"read-only state folder",
         [](const fs::path& folder) {
             fs::permissions(folder, fs::perms(0555));
             // chmod does not stop root: an unprivileged user stands in for one without write access.
             return ::geteuid() != 0 || ::setuid(65534) == 0;
         }},
    };
    const std::string book = "/books/a.mp3", other = "/books/b.mp3";
    FStore.Save(book, 750);
    // Open to the unprivileged user of the read-only case.
    for (const fs::path& folder : {FDir / "", fs::path(FFolder)})
        fs::permissions(folder, fs::perms(0755));
    for (const fs::path& file : {PlaceOf(book), fs::path(FFolder + "last")})
        fs::permissions(file, fs::perms(0644));
    for (const WriteFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string log = RunInChild([&] {
            if (!fault.inject(FFolder))
                return std::string("cannot inject\n");
            std::ostringstream childLog;
            TResumeStore store(FFolder, childLog);
            store.Save(book, 900);  // every 15 s while it plays, then another file
            store.Save(book, 915);
            store.Save(other, 100);
            return childLog.str();
        });
        fs::permissions(FFolder, fs::perms(0755));
        EXPECT_EQ(Lines(log), 1) << log;
        EXPECT_NE(log.find("resume point not saved, the one before stays: "), std::string::npos) << log;
        EXPECT_EQ(FStore.Load(book), 750);
        EXPECT_EQ(FStore.Load(other), std::nullopt);
        EXPECT_EQ(FStore.Last()->FileName, book);
        EXPECT_EQ(Names(FFolder), (std::set<std::string>{PlaceName(book), "last"}));  // no temporary left
    }
    FStore.Save(other, 100);  // room again: saved, and nothing more said
    EXPECT_EQ(FStore.Load(other), 100);
    EXPECT_EQ(Log(), "");
}

TEST_F(ResumeStore, ANameTheFormatCannotHoldIsNotKeptAndSaidOnce)
{
    const struct {
        std::string fileName;
        const char* says;
    } rows[] = {
        {"/books/two\nlines.mp3", "line break"},
        {"/books/two\rlines.mp3", "line break"},
        {std::string("/books/nul\0.mp3", 15), "NUL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.says);
        std::ostringstream log;
        TResumeStore store(FFolder, log);
        store.Save(row.fileName, 750);
        store.Save(row.fileName, 765);
        EXPECT_EQ(store.Load(row.fileName), std::nullopt);
        EXPECT_EQ(Lines(log.str()), 1) << log.str();
        EXPECT_NE(log.str().find(row.says), std::string::npos) << log.str();
        EXPECT_FALSE(fs::exists(FFolder));
    }
}

// The places folder, or the application's above it, made a link to a folder of the listener's:
// no point is read from it or kept there, which is said once, and every file there stays as it was.
TEST(ResumeStoreLinks, ALinkInPlaceOfItsFoldersLeavesTheListenersFilesAlone)
{
    const std::string book = "/books/a.mp3";
    for (const TListenersFolder::TLink link : TListenersFolder::Links) {
        SCOPED_TRACE(link);
        mcitest::TScratchDir dir;
        TListenersFolder theirs(dir / "", "places", link);
        // A point the store would take for its own, and "last" naming it.
        theirs.Add(theirs.Seen() / PlaceName(book), book + "\r\n750\r\n");
        theirs.Add(theirs.Seen() / "last", PlaceName(book) + "\r\n");

        std::ostringstream log;
        TResumeStore store(theirs.OwnFolder(), log);
        EXPECT_EQ(store.Last(), std::nullopt);
        EXPECT_EQ(store.Load(book), std::nullopt);
        for (std::size_t i = 0; i < TResumeStore::MaxPlaces + 5; ++i)
            store.Save("/books/chapter " + std::to_string(i) + ".mp3", int(i));
        EXPECT_EQ(store.Load(book), std::nullopt);
        TFolder::OpenOwn(theirs.OwnFolder(), false).RemoveStaleTemporaries();
        EXPECT_EQ(log.str(), "quillo: resume points not used: " + theirs.Link() + " is a symbolic link\n");
        EXPECT_TRUE(theirs.Untouched());
    }
}

TEST_F(ResumeStore, APointThatIsALinkIsNeitherReadNorWrittenThrough)
{
    const std::string book = "/books/a.mp3";
    FStore.Save(book, 750);
    fs::rename(PlaceOf(book), FDir / "copy");
    fs::create_symlink(FDir / "copy", PlaceOf(book));
    EXPECT_EQ(FStore.Load(book), std::nullopt);
    EXPECT_EQ(Log(), "quillo: resume file " + PlaceOf(book).string() + " ignored: a symbolic link\n");
    FStore.Save(book, 900);
    EXPECT_EQ(FStore.Load(book), 900);
    EXPECT_EQ(Read(FDir / "copy"), book + "\r\n750\r\n");
}

// Read at start-up as the last point, then again as the one --resume names: said once.
TEST_F(ResumeStore, EachDamagedFileIsToldOnceARun)
{
    const std::string book = "/books/a.mp3", other = "/books/b.mp3";
    FStore.Save(other, 300);
    FStore.Save(book, 750);
    Write(PlaceOf(book), book + "\r\nseven\r\n");
    Write(PlaceOf(other), "garbage");
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(FStore.Last(), std::nullopt);
        EXPECT_EQ(FStore.Load(book), std::nullopt);
        EXPECT_EQ(FStore.Load(other), std::nullopt);
    }
    EXPECT_EQ(Lines(Log()), 2) << Log();
    EXPECT_NE(Log().find(PlaceOf(book).string() + " ignored: 'seven' is not a valid integer value"), std::string::npos);
    EXPECT_NE(Log().find(PlaceOf(other).string() + " ignored: "), std::string::npos);
}

// The player killed again and again in the middle of saving: the points stay whole, and what the
// kills left is gone at the next start once it is older than any write takes.
TEST_F(ResumeStore, KillsWhileSavingLeaveNoTemporaryFilePastTheNextStart)
{
    const std::string a = "/books/a.mp3", b = "/books/b.mp3";
    FStore.Save(a, 1);
    FStore.Save(b, 1);
    std::mt19937 random(39);
    for (int kill = 0; kill < 100; ++kill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::ostringstream log;
            TResumeStore store(FFolder, log);
            for (int position = 2;; ++position)
                store.Save(position % 2 ? a : b, position);
        }
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    const auto temporaries = [&] {
        std::size_t count = 0;
        for (const std::string& name : Names(FFolder))
            count += name.starts_with(".tmp-");
        return count;
    };
    const std::size_t left = temporaries();
    RecordProperty("TemporaryFilesLeftByKills", int(left));
    const auto start = [&] { TFolder::OpenOwn(FFolder, false).RemoveStaleTemporaries(); };
    start();
    EXPECT_EQ(temporaries(), left) << "a write may be under way in another player";
    for (const std::string& name : Names(FFolder)) {
        const timespec old[2] = {{time(nullptr) - 61, 0}, {time(nullptr) - 61, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (FFolder + name).c_str(), old, 0), 0);
    }
    start();
    EXPECT_EQ(Names(FFolder), (std::set<std::string>{PlaceName(a), PlaceName(b), "last"}));
    EXPECT_TRUE(FStore.Load(a) && FStore.Load(b) && FStore.Last());
    EXPECT_EQ(Log(), "");
}

} // namespace

namespace {

// The speed is a third line beside the place, read in any locale; a file of two lines, as every
// point before speeds had, reads with none.
TEST_F(ResumeStore, TheSpeedIsAThirdLineAndTwoLinesStillRead)
{
    const std::string book = "/books/a.mp3";
    FStore.Save(book, 750, 1.5);
    EXPECT_EQ(Read(PlaceOf(book)), book + "\r\n750\r\n1.50\r\n");
    std::optional<TResumePoint> point = FStore.Point(book);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->Position, 750);
    EXPECT_EQ(point->Speed, 1.5);
    EXPECT_EQ(FStore.Last()->Speed, 1.5);

    Write(PlaceOf(book), book + "\r\n900\r\n");
    point = FStore.Point(book);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->Position, 900);
    EXPECT_EQ(point->Speed, std::nullopt);

    for (const char* speed : {"0.49", "3.01", "1,5", "fast"}) {
        Write(PlaceOf(book), book + "\r\n900\r\n" + speed + "\r\n");
        EXPECT_FALSE(FStore.Point(book)) << speed;
    }
}

} // namespace
