// SPDX-License-Identifier: GPL-3.0-or-later
// The covers the desktop's media controls are pointed at: where they go, written whole and once,
// the folder kept to the covers used last and to a size, and nothing of the listener's touched.

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>

#include <gtest/gtest.h>

#include "ApplicationId.h"
#include "CoverCache.h"
#include "TEnvironment.h"
#include "TListenersFolder.h"
#include "TestMedia.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Cover(std::size_t size, uint32_t seed)
{
    return mcitest::Picture({0xFF, 0xD8, 0xFF, 0xE0}, size, seed);
}

// The path a file:// address names, its escapes undone byte for byte.
std::string PathOf(const std::string& uri)
{
    EXPECT_EQ(uri.substr(0, 7), "file://");
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(uri.substr(7))).toStdString();
}

struct stat Stat(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

void SetModified(const std::string& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(CoverFolder, TheCacheFolderOfTheBaseDirectoryRules)
{
    TEnvironment home("HOME", "/home/listener");
    const std::string tail = std::string(ApplicationId) + "/covers/";
    const struct {
        std::optional<std::string> cacheHome;
        std::string folder;
    } rows[] = {
        {std::nullopt, "/home/listener/.cache/" + tail},
        {"/cache", "/cache/" + tail},
        {"/cache/", "/cache/" + tail},
        {"", "/home/listener/.cache/" + tail},
        {"relative/cache", "/home/listener/.cache/" + tail},  // not absolute: ignored
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("XDG_CACHE_HOME " + row.cacheHome.value_or("unset"));
        TEnvironment cache("XDG_CACHE_HOME", row.cacheHome);
        EXPECT_EQ(CoverFolder(), row.folder);
    }
}

// A folder whose name needs escapes in an address: a space, "%", "#", a byte that is not UTF-8.
TEST(CacheCover, WritesTheBytesOnceAndNamesThemByAnEscapedAddress)
{
    mcitest::TScratchDir dir;
    const std::string folder = (dir / "a b%#\xFF:c").string() + "/covers/";
    const struct {
        Bytes cover;
        std::string mimeType;
        std::string extension;
    } rows[] = {
        {Cover(5000, 1), "image/jpeg", ".jpg"},
        {Cover(5000, 2), "image/png", ".png"},
        {Cover(5000, 3), "image/x-unheard-of", ""},
        {Cover(10 << 20, 4), "image/jpeg", ".jpg"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mimeType + ", " + std::to_string(row.cover.size()) + " bytes");
        const std::string uri = CacheCover(folder, row.cover, row.mimeType);
        EXPECT_NE(uri.find("/a%20b%25%23%FF%3Ac/covers/"), std::string::npos) << uri;
        const std::string path = PathOf(uri);
        EXPECT_EQ(fs::path(path).parent_path().string() + "/", folder);
        EXPECT_EQ(fs::path(path).extension().string(), row.extension);
        EXPECT_TRUE(mcitest::ReadFile(path) == row.cover);

        // The same bytes again, from another file of the same book: the same file, not rewritten.
        const struct stat first = Stat(path);
        SetModified(path, 1000);
        EXPECT_EQ(CacheCover(folder, row.cover, row.mimeType), uri);
        const struct stat again = Stat(path);
        EXPECT_EQ(again.st_ino, first.st_ino);
        EXPECT_GT(again.st_mtime, 1000) << "a cover used again is marked used";

        // Cut short by a crash after its rename: written again.
        fs::resize_file(path, row.cover.size() / 2);
        EXPECT_EQ(CacheCover(folder, row.cover, row.mimeType), uri);
        EXPECT_TRUE(mcitest::ReadFile(path) == row.cover);
    }
    EXPECT_EQ(Stat(folder).st_mode & 0777, 0700u);
    EXPECT_EQ(Names(folder).size(), std::size(rows)) << "no temporary file is left";
}

TEST(CacheCover, NothingForNoCoverOrAFolderThatCannotBeMade)
{
    mcitest::TScratchDir dir;
    mcitest::WriteFile(dir / "file", {1});
    EXPECT_EQ(CacheCover((dir / "covers/").string(), {}, "image/jpeg"), "");
    EXPECT_FALSE(fs::exists(dir / "covers"));
    EXPECT_EQ(CacheCover((dir / "file/covers/").string(), Cover(100, 1), "image/jpeg"), "");
}

TEST(CacheCover, KeepsTheCoversUsedLast)
{
    mcitest::TScratchDir dir;
    const std::string folder = (dir / "covers").string() + "/";
    fs::create_directories(folder);
    // Another writer's file on its way in, the listener's own and a link named as a cover are not
    // covers, and what a link points at is never touched.
    const std::set<std::string> others = {".cover-other", "notes.txt", std::string(64, 'a') + ".txt",
                                          std::string(64, 'b') + ".jpg"};
    mcitest::WriteFile(dir / "photo.jpg", {1, 2, 3});
    for (const std::string& name : others) {
        if (name.ends_with(".jpg"))
            fs::create_symlink(dir / "photo.jpg", folder + name);
        else
            mcitest::WriteFile(folder + name, {1});
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + name).c_str(), std::array<timespec, 2>{}.data(), AT_SYMLINK_NOFOLLOW), 0);
    }
    std::vector<std::string> paths;
    const auto add = [&](uint32_t seed) {
        paths.push_back(PathOf(CacheCover(folder, Cover(200, seed), "image/png")));
        SetModified(paths.back(), time_t(100000 + seed));  // one second apart, in order
    };
    for (uint32_t seed = 0; seed < kKeptCovers + 6; ++seed)
        add(seed);
    std::set<std::string> kept;
    for (std::size_t i = 6; i < paths.size(); ++i)
        kept.insert(fs::path(paths[i]).filename().string());
    kept.insert(others.begin(), others.end());
    EXPECT_EQ(Names(folder), kept);
    EXPECT_TRUE(mcitest::ReadFile(dir / "photo.jpg") == Bytes({1, 2, 3}));

    // The oldest one used again outlives the one after it.
    CacheCover(folder, Cover(200, 6), "image/png");
    add(1000);
    EXPECT_TRUE(fs::exists(paths[6]));
    EXPECT_FALSE(fs::exists(paths[7]));
    EXPECT_EQ(Names(folder).size(), kKeptCovers + others.size());
}

TEST(CacheCover, KeepsTheFolderToItsSizeTheCoverJustWrittenStaying)
{
    mcitest::TScratchDir dir;
    const std::string folder = (dir / "covers").string() + "/";
    constexpr std::size_t kSize = 5 << 20;
    // Megabytes made quickly: one byte over and over, told apart by seed.
    const auto Large = [](std::size_t size, uint8_t seed) { return Bytes(size, seed); };
    std::vector<std::string> paths;
    for (uint8_t seed = 0; paths.size() * kSize <= kKeptCoverBytes; ++seed) {
        paths.push_back(PathOf(CacheCover(folder, Large(kSize, seed), "image/jpeg")));
        SetModified(paths.back(), time_t(100000 + seed));
    }
    // One more than fits: the oldest went.
    EXPECT_FALSE(fs::exists(paths[0]));
    std::set<std::string> kept;
    for (std::size_t i = 1; i < paths.size(); ++i)
        kept.insert(fs::path(paths[i]).filename().string());
    EXPECT_EQ(Names(folder), kept);

    // One larger than the whole leaves it alone in the folder, and is there to be shown.
    const Bytes large = Large(kKeptCoverBytes + 1, 99);
    const std::string path = PathOf(CacheCover(folder, large, "image/jpeg"));
    EXPECT_EQ(Names(folder), std::set<std::string>{fs::path(path).filename().string()});
    EXPECT_TRUE(mcitest::ReadFile(path) == large);
}

// The folder, or the application's above it, made a link to a folder of the listener's: the
// cache goes without, says so once, and leaves every file there as it was.
TEST(CacheCover, ALinkInPlaceOfItsFoldersLeavesTheListenersFilesAlone)
{
    for (const TListenersFolder::TLink link : TListenersFolder::Links) {
        SCOPED_TRACE(link);
        mcitest::TScratchDir dir;
        const TListenersFolder theirs(dir / "", "covers", link);
        testing::internal::CaptureStderr();
        for (uint32_t seed = 0; seed < kKeptCovers + 6; ++seed)
            EXPECT_EQ(CacheCover(theirs.OwnFolder(), Cover(200, seed), "image/png"), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "quillo: covers not cached: " + theirs.Link() + " is a symbolic link\n");
        EXPECT_TRUE(theirs.Untouched());
    }
}

} // namespace
