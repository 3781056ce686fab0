// Where bookmarks go: beside a program its user may write beside, else in the user's
// data folder, made on the first save.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "InChild.h"
#include "ScopedEnvironment.h"
#include "ApplicationId.h"
#include "BookmarkFolder.h"
#include "TestMedia.h"

namespace {

int Mode(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST(BookmarkFolderFor, ProgramFolderWhenWritableElseTheDataFolder)
{
    mcitest::TScratchDir dir;
    const std::string writable = (dir / "portable").string() + "/";
    const std::string readOnly = (dir / "installed").string() + "/";
    std::filesystem::create_directory(writable);
    std::filesystem::create_directory(readOnly);
    // Open to the unprivileged user the cases run as.
    ::chmod((dir / "").c_str(), 0755);
    ::chmod(writable.c_str(), 0777);
    ::chmod(readOnly.c_str(), 0555);
    const std::string tail = std::string(ApplicationId) + "/bookmarks/";
    TEnvironment home("HOME", "/home/listener");

    struct Row {
        std::string exeFolder;
        std::optional<std::string> dataHome;
        std::string folder;
    };
    const Row rows[] = {
        {writable, "/data", writable},
        {readOnly, std::nullopt, "/home/listener/.local/share/" + tail},
        {readOnly, "/data", "/data/" + tail},
        {readOnly, "/data/", "/data/" + tail},
        {readOnly, "", "/home/listener/.local/share/" + tail},
        {readOnly, "relative/data", "/home/listener/.local/share/" + tail},  // not absolute: ignored
        {"/no/such/folder/", "/data", "/data/" + tail},
        {"", "/data", "/data/" + tail},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.exeFolder + " with XDG_DATA_HOME " + row.dataHome.value_or("unset"));
        TEnvironment data("XDG_DATA_HOME", row.dataHome);
        // Root may write anywhere but on a read-only mount: the read-only case runs as nobody.
        const std::string folder = RunInChild([&] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return std::string("could not give up root");
            return BookmarkFolderFor(row.exeFolder);
        });
        EXPECT_EQ(folder, row.folder);
    }
    ::chmod(readOnly.c_str(), 0755);
}

TEST(MakeBookmarkFolder, MakesWhatIsMissingPrivateAndLeavesTheRest)
{
    mcitest::TScratchDir dir;
    const auto shared = dir / "share";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    const auto folder = shared / ApplicationId / "bookmarks";
    MakeBookmarkFolder(folder.string() + "/");
    EXPECT_EQ(Mode(folder), 0700);
    EXPECT_EQ(Mode(folder.parent_path()), 0700);
    EXPECT_EQ(Mode(shared), 0755);
    MakeBookmarkFolder(folder.string() + "/");  // there already: nothing changes
    EXPECT_EQ(Mode(folder), 0700);
}

} // namespace
