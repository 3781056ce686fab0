// SPDX-License-Identifier: GPL-3.0-or-later
// The folder the program's stores write through: its own folders refused when a link stands in
// their place, pruning and clearing that touch only the names they are told of and never follow
// a link, and writes whole or not at all.

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TFolder.h"
#include "TestMedia.h"

namespace fs = std::filesystem;

namespace {

// Lists one level only, with links and folders under their own names and dot files included.
// Comparing the set checks the folder's whole contents, so a stray temporary file fails a test
// just as a missing file does.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string Text(const fs::path& path)
{
    const std::vector<uint8_t> bytes = mcitest::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void Put(const fs::path& path, const std::string& text)
{
    mcitest::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Modified seconds ago.
void Age(const fs::path& path, time_t seconds)
{
    // The first entry is the access time, the second the modification time. AT_SYMLINK_NOFOLLOW
    // ages the link itself; without it the file the link points to would be aged and the link
    // would still look new. A failed assertion only leaves this helper, so the calling test runs
    // on, already marked as failed.
    const timespec when[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(TFolderOpenOwn, RefusesALinkInPlaceOfEitherOwnLevelAndFollowsOnesAbove)
{
    const struct {
        const char* name;
        const char* link;       // below the scratch folder, to "user"
        const char* failsAt;    // the part of the path named as a link; empty: it opens
    } rows[] = {
        {"the folder a link", "base/app/covers", "base/app/covers"},
        {"the application's folder a link", "base/app", "base/app"},
        {"the base folder a link", "base", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mcitest::TScratchDir dir;
        // The target has a "covers" of its own, so in the second row a link wrongly followed at
        // base/app would lead to a real folder and open without complaint.
        fs::create_directories(dir / "user" / "covers");
        Put(dir / "user" / "photo.jpg", "the listener's");
        fs::create_directories((dir / row.link).parent_path());
        fs::create_directory_symlink(dir / "user", dir / row.link);
        const std::string path = (dir / "base/app/covers/").string();
        // Making comes first because of the third row: the first pass creates app/covers behind
        // the "base" link, and the second pass, which may create nothing, can then open it. Where
        // the link is refused, both passes must give the same error.
        for (const bool make : {true, false}) {
            const TFolder folder = TFolder::OpenOwn(path, make);
            EXPECT_EQ(folder.Path(), path);
            if (*row.failsAt) {
                EXPECT_FALSE(folder.IsOpen());
                EXPECT_EQ(folder.Error(), ELOOP);
                // The text names the part that is the link, not the path asked for: in the second
                // row base/app, although base/app/covers/ was to be opened.
                EXPECT_EQ(folder.ErrorText(), (dir / row.failsAt).string() + " is a symbolic link");
                EXPECT_THROW(folder.Replace("cover.jpg", "x", 0600, false), EFCreateError);
            } else {
                EXPECT_TRUE(folder.IsOpen());
            }
        }
        if (*row.failsAt) {
            // Checked only for refused rows, as the third row rightly gains an "app" folder in
            // there.
            EXPECT_EQ(Names(dir / "user"), (std::set<std::string>{"covers", "photo.jpg"})) << "nothing made there";
        }
    }
}

TEST(TFolderOpenOwn, MakesWhatIsMissingPrivateOnlyWhenAsked)
{
    mcitest::TScratchDir dir;
    const std::string path = (dir / "cache/app/covers/").string();
    // Asked without making first, while nothing exists: the error is the plain "no such file", and
    // not even the topmost missing level may appear.
    const TFolder missing = TFolder::OpenOwn(path, false);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Error(), ENOENT);
    EXPECT_FALSE(fs::exists(dir / "cache"));

    const TFolder made = TFolder::OpenOwn(path, true);
    ASSERT_TRUE(made.IsOpen()) << made.ErrorText();
    // The whole mode is compared on each level, so a parent made along the way with wider
    // permissions fails too.
    for (const char* folder : {"cache", "cache/app", "cache/app/covers"})
        EXPECT_EQ(fs::status(dir / folder).permissions(), fs::perms(0700)) << folder;
    made.Replace("a", "bytes", 0600, true);
    EXPECT_EQ(Text(dir / "cache/app/covers/a"), "bytes");

    // A file where a folder should be: not opened, and nothing said of links.
    Put(dir / "file", "");
    const TFolder blocked = TFolder::OpenOwn((dir / "file/covers/").string(), true);
    EXPECT_FALSE(blocked.IsOpen());
    EXPECT_EQ(blocked.Error(), ENOTDIR);
}

TEST(TFolderReplace, WritesOverALinkNeverThroughIt)
{
    mcitest::TScratchDir dir;
    Put(dir / "theirs", "the listener's");
    fs::create_directory(dir / "own");
    fs::create_symlink(dir / "theirs", dir / "own/point");
    const TFolder folder = TFolder::Open((dir / "own/").string());
    EXPECT_FALSE(folder.OpenFile("point", O_RDONLY).IsOpen()) << "a link is not read through";
    EXPECT_TRUE(folder.Has("point"));
    folder.Replace("point", "ours", 0600, true);
    EXPECT_EQ(Text(dir / "theirs"), "the listener's");
    // Reading own/point gives "ours" even through a link, so this check is what shows that the
    // name now stands for a file of its own.
    EXPECT_FALSE(fs::is_symlink(dir / "own/point"));
    EXPECT_EQ(Text(dir / "own/point"), "ours");
    EXPECT_EQ(Names(dir / "own"), std::set<std::string>{"point"}) << "no temporary file left";
}

TEST(TFolderKeepNewest, PrunesOnlyCountedFilesByAgeCountAndBytes)
{
    mcitest::TScratchDir dir;
    const fs::path own = dir / "own";
    fs::create_directory(own);
    Put(dir / "theirs", "the listener's");
    // Counted names are "c" and a digit; c0 the oldest.
    for (int i = 0; i < 6; ++i) {
        // Six files of 100 bytes, one second apart: c0 is 1000 seconds old, c5 is 995.
        Put(own / ("c" + std::to_string(i)), std::string(100, 'x'));
        Age(own / ("c" + std::to_string(i)), 1000 - i);
    }
    fs::create_symlink(dir / "theirs", own / "c6");   // a counted name as a link: removed, not followed
    Age(own / "c6", 2000);
    fs::create_directory(own / "c7");                  // not a file: stays
    Put(own / "notes", "not counted");
    Age(own / "notes", 5000);
    const TFolder folder = TFolder::Open(own.string() + "/");
    // Also accepts c6 and c7, so those two stay because of what they are and not because of their
    // names. "notes" is refused and stays although it is the oldest of all.
    const auto counted = [](std::string_view name) { return name.size() == 2 && name[0] == 'c'; };

    // Of the files c0 to c5 the four newest stay, so c0 and c1 go. The link and the folder take up
    // none of the four places.
    folder.KeepNewest(4, counted);
    EXPECT_EQ(Names(own), (std::set<std::string>{"c2", "c3", "c4", "c5", "c6", "c7", "notes"}));
    // The count of four is already met, so only the bytes decide: without c2 there are 300, still
    // too many; without c3 there are 200, which fits.
    folder.KeepNewest(4, counted, 250);  // 400 bytes over 250: the two oldest go
    EXPECT_EQ(Names(own), (std::set<std::string>{"c4", "c5", "c6", "c7", "notes"}));
    // Zero means keep none, not "no limit".
    folder.KeepNewest(0, counted);
    EXPECT_EQ(Names(own), (std::set<std::string>{"c6", "c7", "notes"})) << "links and folders are not files";
    EXPECT_EQ(Text(dir / "theirs"), "the listener's");
}

TEST(TFolderRemoveStaleTemporaries, RemovesOnlyItsOwnOldTemporaryFiles)
{
    mcitest::TScratchDir dir;
    const fs::path own = dir / "own";
    fs::create_directory(own);
    Put(dir / "theirs", "the listener's");
    const struct {
        std::string name;
        time_t age;
        bool removed;
    } files[] = {
        {".tmp-1234567890", 61, true},
        {".tmp-12345678901234567890", 3600, true},
        {".tmp-4242", 0, false},  // perhaps being written now
        {".tmp-98765", 30, false},
        {".tmp-123456789012345678901", 3600, false},  // longer than any it makes
        {".tmp-notes", 3600, false},
        {".tmp-", 3600, false},
        {"tmp-123", 3600, false},
        {"1234", 3600, false},
    };
    for (const auto& file : files) {
        Put(own / file.name, "x");
        Age(own / file.name, file.age);
    }
    // The link and the folder carry fitting names and are old enough, so only their type can spare
    // them.
    fs::create_symlink(dir / "theirs", own / ".tmp-555");
    Age(own / ".tmp-555", 3600);
    fs::create_directory(own / ".tmp-666");
    Age(own / ".tmp-666", 3600);

    TFolder::Open(own.string() + "/").RemoveStaleTemporaries();
    std::set<std::string> left{".tmp-555", ".tmp-666"};
    for (const auto& file : files)
        if (!file.removed)
            left.insert(file.name);
    EXPECT_EQ(Names(own), left);
    EXPECT_EQ(Text(dir / "theirs"), "the listener's");
}

} // namespace
