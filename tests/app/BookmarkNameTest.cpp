// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "BookmarkName.h"

// Runs a table of media file names through BookmarkBaseNameOf: the folder goes up to the last "/",
// then the last four characters go whatever they are, so "song.mpeg" leaves "song.". A backslash
// or colon is part of the name, and fewer than four characters leave nothing.
TEST(BookmarkName, BookmarkBaseNameDropsFourCharactersAfterTheLastSlash)
{
    struct Row {
        String mediaFileName, baseName;
    };
    const Row rows[] = {
        {"song.mp3", "song"},
        {"song.mpeg", "song."},
        {"a.mp3", "a"},
        {"x.mp", ""},
        {".mp3", ""},
        {"", ""},
        {"/music/dir/song.mp3", "song"},
        {"C:\\Music\\song.mp3", "C:\\Music\\song"},
        {"C:song.mp3", "C:song"},
        {"/a:b/c\\d/e.mp3", "e"},
        {"/talks/Lecture 1: Intro.mp3", "Lecture 1: Intro"},
        {"/talks/Lecture 2: Intro.mp3", "Lecture 2: Intro"},
        {"/a\\b:c.mp3", "a\\b:c"},
        {"/music/dir/", ""},
        {"/music/Ωμέγα.mp3", "Ωμέγα"},
        {"song.€€€€", "song."},
        {"αβγδ", ""},        // eight bytes, but four characters
        {"日本語.ogg", "日本語"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mediaFileName);
        EXPECT_EQ(BookmarkBaseNameOf(row.mediaFileName), row.baseName);
    }
}
