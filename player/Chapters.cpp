// SPDX-License-Identifier: GPL-3.0-or-later
#include "Chapters.h"

#include <algorithm>

// Answers each question by a scan of the whole list, as starts may be out of time order.
// PreviousChapterStart asks ChapterAt twice: for the chapter heard, then for the one before.
// FitChapters drops late chapters before it numbers the untitled, so N counts only those kept.
TChapters FitChapters(TChapters chapters, std::int32_t length)
{
    std::erase_if(chapters, [length](const TChapter& chapter) { return chapter.Start >= length; });
    for (std::size_t i = 0; i < chapters.size(); ++i)
        if (chapters[i].Title.empty())
            chapters[i].Title = "Chapter " + std::to_string(i + 1);
    return chapters;
}

int ChapterAt(const TChapters& chapters, std::int32_t ms)
{
    int at = -1;
    for (std::size_t i = 0; i < chapters.size(); ++i)
        if (chapters[i].Start <= ms && (at < 0 || chapters[i].Start >= chapters[std::size_t(at)].Start))
            at = int(i);
    return at;
}

std::optional<std::int32_t> NextChapterStart(const TChapters& chapters, std::int32_t ms)
{
    std::optional<std::int32_t> next;
    for (const TChapter& chapter : chapters)
        if (chapter.Start > ms && (!next || chapter.Start < *next))
            next = chapter.Start;
    return next;
}

std::optional<std::int32_t> PreviousChapterStart(const TChapters& chapters, std::int32_t ms)
{
    const int at = ChapterAt(chapters, ms);
    if (at < 0)
        return std::nullopt;
    const std::int32_t start = chapters[std::size_t(at)].Start;
    if (ms - start >= kPreviousChapterWithin)
        return start;
    // Asking 1 ms earlier passes over all chapters that share this start. With starts 0 and 60000,
    // 62000 is 2000 in and gives 0, while 63000 gives 60000.
    const int before = ChapterAt(chapters, start - 1);
    return before < 0 ? start : chapters[std::size_t(before)].Start;
}
