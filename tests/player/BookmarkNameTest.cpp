// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "BookmarkName.h"

// The base name is what follows the last slash, less its final four characters whatever they are:
// "song.mpeg" has nine, so "song." is left, dot included. Four characters or fewer leave an empty
// name.
TEST(BookmarkName, BookmarkBaseNameDropsFourCharactersAfterTheLastSlash)
{
    struct Row {
        String mediaFileName, baseName;
    };
    // Only "/" separates folders here, so backslashes and colons stay in the result. The non-ASCII
    // rows tell characters from bytes: "song.€€€€" loses four characters, which are twelve bytes
    // in UTF-8.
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

TEST(BookmarkName, CheckBookmarkLineRefusesLineBreaksAndNulAnywhere)
{
    struct Row {
        std::string mediaFileName;
        const char* refusedFor;  // the reason the message names; null: the name is kept
    };
    // The NUL rows give their length, since a std::string built from the bare literal would stop
    // at the NUL: the first would be empty, a name that is accepted.
    const Row rows[] = {
        {"/talks/Lecture 1: Intro.mp3", nullptr},
        {"/a\\b/tab\there.mp3", nullptr},  // other control characters are a line's own
        {"/music/caf\xe9.mp3", nullptr},   // not UTF-8: bytes as they are
        {"", nullptr},
        {"evil.mp3\n0\n.mp3", "line break"},
        {"/folder\nwith break/x.mp3", "line break"},
        {"Talk\rx.mp3", "line break"},
        {"end.mp3\r", "line break"},
        {std::string("\0.mp3", 5), "NUL character"},
        {std::string("/a/nul.mp3\0x.mp3", 16), "NUL character"},
    };
    for (const Row& row : rows) {
        // PrintToString escapes line breaks and NULs, so a failing row's name stays readable on
        // one line.
        SCOPED_TRACE(testing::PrintToString(row.mediaFileName));
        if (!row.refusedFor) {
            EXPECT_NO_THROW(CheckBookmarkLine(row.mediaFileName));
            continue;
        }
        // Caught by hand rather than with EXPECT_THROW, because the message must also name the
        // right reason.
        try {
            CheckBookmarkLine(row.mediaFileName);
            ADD_FAILURE() << "not refused";
        } catch (const EFCreateError& e) {
            EXPECT_NE(e.Message().find(row.refusedFor), String::npos) << e.Message();
        }
    }
}
