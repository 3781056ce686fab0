// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A book's chapters as the player keeps them, and the reckoning of the chapter keys: which chapter
// a place is in, and where next and previous go from it. A chapter runs from its start until the
// next start in time, or to the end of the file; the list keeps the file's own order (its table
// of contents), which the menu shows. Plain functions: any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "SysUtils.h"

struct TChapter {
    std::int32_t Start = 0;  // ms
    String Title;
};

using TChapters = std::vector<TChapter>;

// Previous goes back to the chapter before from this far into one, as CD players and mpv do.
inline constexpr std::int32_t kPreviousChapterWithin = 3000;

// What a file gave, fitted to the length (ms) the player plays: a chapter that starts at the end
// or past it is left out (a file cut short), and each untitled one is "Chapter N" by its place.
TChapters FitChapters(TChapters chapters, std::int32_t length);

// The chapter ms is in, by its index: the one whose start came last by ms, the later in the list
// of two that start together; -1 before the first start.
int ChapterAt(const TChapters& chapters, std::int32_t ms);

// The first start after ms; none from the last chapter on.
std::optional<std::int32_t> NextChapterStart(const TChapters& chapters, std::int32_t ms);
// The start of the chapter ms is in, or within its first kPreviousChapterWithin the start of the
// chapter before in time (of this one when it is the first); none before the first start.
std::optional<std::int32_t> PreviousChapterStart(const TChapters& chapters, std::int32_t ms);
