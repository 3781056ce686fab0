// SPDX-License-Identifier: GPL-3.0-or-later
// The covers the desktop's media controls are pointed at: where they go, written whole and once,
// the folder kept to the covers used last.

#include <fcntl.h>
#include <sys/stat.h>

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
    // Another writer's file on its way in is not a cover.
    mcitest::WriteFile(folder + ".cover-other", {1});
    SetModified(folder + ".cover-other", 1);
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
    kept.insert(".cover-other");
    EXPECT_EQ(Names(folder), kept);

    // The oldest one used again outlives the one after it.
    CacheCover(folder, Cover(200, 6), "image/png");
    add(1000);
    EXPECT_TRUE(fs::exists(paths[6]));
    EXPECT_FALSE(fs::exists(paths[7]));
    EXPECT_EQ(Names(folder).size(), kKeptCovers + 1);
}

} // namespace
