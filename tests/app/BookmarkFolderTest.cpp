// SPDX-License-Identifier: GPL-3.0-or-later
// Where bookmarks go: beside a program its user may write beside, unless it is installed,
// else in the user's data folder, made on the first save.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "InChild.h"
#include "TEnvironment.h"
#include "ApplicationId.h"
#include "BookmarkFolder.h"
#include "TestMedia.h"

namespace {

int Mode(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST(IsInstalledFolder, SystemFoldersAndTheInstallPrefixOnly)
{
    mcitest::TScratchDir dir;
    std::filesystem::create_directory(dir / "prefix-bin");
    const std::string real = std::filesystem::canonical(dir / "prefix-bin").string() + "/";
    std::filesystem::create_directory_symlink(real, dir / "linked-bin");
    const std::string linked = (dir / "linked-bin").string();  // as configured: no "/", through a link

    struct Row {
        std::string folder;
        std::string installBin;
        bool installed;
    };
    const Row rows[] = {
        {"/usr/bin/", "", true},
        {"/usr/local/bin/", "", true},
        {"/bin/", "", true},
        {"/opt/tunorra/bin/", "", true},
        {"/opt/bin/", "", false},
        {"/opt/a/b/bin/", "", false},
        {"/usr/bin/tools/", "", false},
        {"/usr/binaries/", "", false},
        {"/tmp/x/", "", false},
        {"/home/u/.local/bin/", "/home/u/.local/bin/", true},
        {"/home/u/.local/bin/", "/home/u/.local/bin", true},
        {"/home/u/.local/bin/", "/usr/local/bin/", false},
        {real, linked, true},  // the kernel names the program's folder with links resolved
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder + " with the prefix's bin " + row.installBin);
        EXPECT_EQ(IsInstalledFolder(row.folder, row.installBin), row.installed);
    }
}

TEST(BookmarkFolderFor, ProgramFolderWhenWritableAndNotInstalledElseTheDataFolder)
{
    mcitest::TScratchDir dir;
    const std::string writable = (dir / "portable").string() + "/";
    const std::string readOnly = (dir / "installed").string() + "/";
    const std::string buildTree = (dir / "build").string() + "/";
    std::filesystem::create_directory(writable);
    std::filesystem::create_directory(readOnly);
    std::filesystem::create_directory(buildTree);
    mcitest::WriteFile(buildTree + "CMakeCache.txt", {});
    // Open to the unprivileged user the cases run as.
    ::chmod((dir / "").c_str(), 0755);
    ::chmod(writable.c_str(), 0777);
    ::chmod(readOnly.c_str(), 0555);
    ::chmod(buildTree.c_str(), 0777);
    const std::string tail = std::string(ApplicationId) + "/bookmarks/";
    TEnvironment home("HOME", "/home/listener");

    struct Row {
        std::string exeFolder;
        std::optional<std::string> dataHome;
        std::string folder;
        bool asRoot = false;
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
        // Root may write to /usr/bin, yet an installed program is installed for root too.
        {"/usr/bin/", "/data", "/data/" + tail, true},
        {"/usr/local/bin/", std::nullopt, "/home/listener/.local/share/" + tail, true},
        {QUILLO_INSTALL_BINDIR, "/data", "/data/" + tail, true},
        {writable, "/data", writable, true},  // a copy in a folder of its own stays portable
        // The program in the tree it was built in: removing the build must not take bookmarks.
        {buildTree, "/data", "/data/" + tail},
    };
    bool skippedRoot = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.exeFolder + " with XDG_DATA_HOME " + row.dataHome.value_or("unset")
                     + (row.asRoot ? " as root" : ""));
        if (row.asRoot && ::geteuid() != 0) {
            skippedRoot = true;
            continue;
        }
        TEnvironment data("XDG_DATA_HOME", row.dataHome);
        // Root may write anywhere but on a read-only mount: the other cases run as nobody.
        const std::string folder = RunInChild([&] {
            if (!row.asRoot && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return std::string("could not give up root");
            return BookmarkFolderFor(row.exeFolder);
        });
        EXPECT_EQ(folder, row.folder);
    }
    ::chmod(readOnly.c_str(), 0755);
    if (skippedRoot)
        std::cout << "[ NOTE     ] the rows as root need the test to run as root\n";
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
