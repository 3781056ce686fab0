// SPDX-License-Identifier: GPL-3.0-or-later
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <set>

#include "MciDrivers.h"

namespace mci {

namespace {

using TagLib::ID3v2::ChapterFrame;
using TagLib::ID3v2::TableOfContentsFrame;

// The first value of the chapter's own TIT2; empty when it has none, or only empty ones.
std::string TitleOf(const ChapterFrame& chapter)
{
    for (const TagLib::ID3v2::Frame* frame : chapter.embeddedFrameList("TIT2"))
        if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame))
            for (const TagLib::String& value : text->fieldList())
                if (!value.isEmpty())
                    return value.to8Bit(true);
    return {};
}

// The chapters a table of contents lists, in its order, through the tables it lists in turn. A
// chapter comes once however often it is listed; a table that lists itself, directly or not,
// is followed once.
void Walk(const TagLib::ID3v2::Tag& tag, const TableOfContentsFrame& table, std::set<TagLib::ByteVector>& tables,
          std::vector<const ChapterFrame*>& ordered)
{
    if (!tables.insert(table.elementID()).second)
        return;
    for (const TagLib::ByteVector& id : table.childElements()) {
        if (const ChapterFrame* chapter = ChapterFrame::findByElementID(&tag, id)) {
            if (std::find(ordered.begin(), ordered.end(), chapter) == ordered.end())
                ordered.push_back(chapter);
        } else if (const TableOfContentsFrame* inner = TableOfContentsFrame::findByElementID(&tag, id)) {
            Walk(tag, *inner, tables, ordered);
        }
    }
}

} // namespace

std::vector<TChapter> ReadId3Chapters(const std::string& path)
{
    TagLib::MPEG::File file(path.c_str(), false);
    const TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag() : nullptr;
    if (!tag)
        return {};
    std::vector<const ChapterFrame*> ordered;
    if (const TableOfContentsFrame* top = TableOfContentsFrame::findTopLevel(tag); top && top->isOrdered()) {
        std::set<TagLib::ByteVector> tables;
        Walk(*tag, *top, tables, ordered);
    }
    // What no ordered table lists comes after, by start: a table naming the wrong ids loses none.
    std::vector<const ChapterFrame*> rest;
    // TagLib leaves the id of a frame too short for its times, or of one whose id has no end,
    // empty: what it read of such a frame is not a chapter.
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("CHAP"))
        if (const auto* chapter = dynamic_cast<const ChapterFrame*>(frame); chapter && !chapter->elementID().isEmpty())
            if (std::find(ordered.begin(), ordered.end(), chapter) == ordered.end())
                rest.push_back(chapter);
    std::stable_sort(rest.begin(), rest.end(),
                     [](const ChapterFrame* a, const ChapterFrame* b) { return a->startTime() < b->startTime(); });
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    std::vector<TChapter> chapters;
    for (const ChapterFrame* chapter : ordered)
        chapters.push_back({chapter->startTime(), TitleOf(*chapter)});
    return chapters;
}

} // namespace mci
