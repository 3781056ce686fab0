// SPDX-License-Identifier: GPL-3.0-or-later
// The chapter reckoning on its own: what of a file's chapters the player keeps, which chapter a
// place is in, and where the chapter keys go from it, for lists in and out of time order.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Chapters.h"

namespace {

std::vector<std::string> Titles(const TChapters& chapters)
{
    std::vector<std::string> titles;
    for (const TChapter& chapter : chapters)
        titles.push_back(chapter.Title + "@" + std::to_string(chapter.Start));
    return titles;
}

TEST(Chapters, FittedToTheLengthTheUntitledNamedByTheirPlace)
{
    const struct {
        const char* Name;
        TChapters Read;
        std::int32_t Length;
        std::vector<std::string> Kept;
    } rows[] = {
        {"all inside, the file's order kept", {{5000, "B"}, {0, ""}, {9000, ""}}, 10000,
         {"B@5000", "Chapter 2@0", "Chapter 3@9000"}},
        {"at the end and past it: left out, before the untitled are named", {{0, ""}, {10000, "End"}, {99000, ""}, {4000, ""}}, 10000,
         {"Chapter 1@0", "Chapter 2@4000"}},
        {"a file of no length keeps none", {{0, "A"}}, 0, {}},
        {"none", {}, 10000, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Titles(FitChapters(row.Read, row.Length)), row.Kept);
    }
}

// A at 0, B at 10 s, C at 25 s, D at 40 s, listed out of time order as a table of contents may
// list them; E starts with C.
const TChapters kChapters = {{10000, "B"}, {0, "A"}, {25000, "C"}, {40000, "D"}, {25000, "E"}};

TEST(Chapters, ThePlaceIsInTheChapterStartedLastAndTheKeysGoByTime)
{
    const std::optional<std::int32_t> none;
    const struct {
        std::int32_t Ms;
        int At;
        std::optional<std::int32_t> Next, Previous;
    } rows[] = {
        {0, 1, 10000, 0},
        {2999, 1, 10000, 0},  // the first chapter has none before: its own start
        {9999, 1, 10000, 0},
        {10000, 0, 25000, 0},  // at a start: within the first seconds, the one before
        {12999, 0, 25000, 0},
        {13000, 0, 25000, 10000},
        {25000, 4, 40000, 10000},  // two that start together: the later in the list
        {39999, 4, 40000, 25000},
        {42000, 3, none, 25000},
        {60000, 3, none, 40000},  // the last runs to the end
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Ms);
        EXPECT_EQ(ChapterAt(kChapters, row.Ms), row.At);
        EXPECT_EQ(NextChapterStart(kChapters, row.Ms), row.Next);
        EXPECT_EQ(PreviousChapterStart(kChapters, row.Ms), row.Previous);
    }
    // Before the first start there is no chapter to go back to; next goes to the first.
    const TChapters late = {{5000, "A"}, {8000, "B"}};
    EXPECT_EQ(ChapterAt(late, 4999), -1);
    EXPECT_EQ(PreviousChapterStart(late, 4999), none);
    EXPECT_EQ(NextChapterStart(late, 0), 5000);
    EXPECT_EQ(ChapterAt({}, 0), -1);
    EXPECT_EQ(NextChapterStart({}, 0), none);
    EXPECT_EQ(PreviousChapterStart({}, 0), none);
}

} // namespace
