// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "SysUtils.h"

// Checks that the two functions split a path just after its last '/', so folder and name joined
// give the path again. A backslash or drive letter does not split, and without '/' the folder is
// empty.
TEST(SysUtils, PathParts)
{
    struct Row {
        String path, name, folder;
    };
    const Row rows[] = {
        {"/music/dir/song.mp3", "song.mp3", "/music/dir/"},
        {"song.mp3", "song.mp3", ""},
        {"/music/dir/", "", "/music/dir/"},
        {"/", "", "/"},
        {"", "", ""},
        {"C:\\Music\\song.mp3", "C:\\Music\\song.mp3", ""},
        {"/tmp/Ωμέγα.mp3", "Ωμέγα.mp3", "/tmp/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(ExtractFileName(row.path), row.name);
        EXPECT_EQ(ExtractFilePath(row.path), row.folder);
    }
}
