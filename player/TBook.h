// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book being played: what the file open says about itself, read once per open, for every face
// to show (the desktop's media controls, the window's menu). The player's file name and length are
// the player's; the tags, the chapters and the cover file come from a read that runs on a pool
// thread, since a tag may hold megabytes of pictures and the cover is written to a cache.
// Changed() comes when an open's read is in, and at once when the file closes.
//
// The chapter heard follows the player's position, which is the sound heard: looked at every
// kChapterTick of wall-clock time while it plays, so that ChapterChanged() comes within that of a
// boundary heard at any pace, and at once on a jump.
//
// Threads: every call and signal on the user-interface thread; the reader runs on a pool thread
// and touches nothing of this object. A read that comes in after another open is dropped.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QBasicTimer>
#include <QObject>

#include "Chapters.h"
#include "SysUtils.h"

class TPlayer;

struct TBookInfo {
    String Title;  // empty when the tags give none
    std::vector<String> Artists;
    std::vector<String> AlbumArtists;
    String Album;
    int TrackNumber = 0;  // 0 when not given
    String CoverUri;  // file:// address of the cover in the cache; empty for none
    TChapters Chapters = {};  // as the file gives them; the book keeps them fitted to the length
};

class TBook : public QObject {
    Q_OBJECT

public:
    // Reads what a file says of itself; run on a pool thread.
    using TReader = std::function<TBookInfo(const String& fileName)>;
    // The tags through the media layer, the cover into the cover cache (CoverCache.h).
    static TBookInfo ReadInfo(const String& fileName);

    // Follows player from now on; a child of it.
    explicit TBook(TPlayer& player, TReader reader = ReadInfo);

    bool IsOpen() const;
    const String& FileName() const;
    // Whether this open's read is in; until then only the name and length are known.
    bool IsRead() const { return FRead; }
    const TBookInfo& Info() const { return FInfo; }
    // The tags' title, else the name of the file without its folder.
    String Title() const;
    std::int32_t Length() const;  // in ms; 0 when nothing is open
    // Fitted to the length (FitChapters); empty until the read is in, and for a file without.
    const TChapters& Chapters() const { return FInfo.Chapters; }
    // Where the chapter that holds ms ends: the next chapter's start, or the book's end; none
    // when the book has no chapters.
    std::optional<std::int32_t> ChapterEnd(std::int32_t ms) const;
    // The chapter heard, an index into Chapters(); -1 for none.
    int Chapter() const { return FChapter; }

    // Wall-clock ms between two looks at the position while the book plays.
    static constexpr int kChapterTick = 50;

signals:
    void Changed();
    // Chapter() changed within this open's chapters; an open, a close and a read are told by
    // Changed() alone.
    void ChapterChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void FileChanged();
    void PlayerChanged();
    void Follow(std::int32_t heard);

    TPlayer& FPlayer;
    TReader FReader;
    unsigned FOpens = 0;  // counts the opens, so that a late read is known
    bool FRead = false;
    TBookInfo FInfo;
    int FChapter = -1;
    QBasicTimer FTick;  // runs while a book with chapters plays
};
