// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book being played: what the file open says about itself, read once per open, for every face
// to show (the desktop's media controls, the window's menu). The player's file name and length are
// the player's; the tags and the cover file come from a read that runs on a pool thread, since a
// tag may hold megabytes of pictures and the cover is written to a cache. Changed() comes when an
// open's read is in, and at once when the file closes.
//
// Threads: every call and signal on the user-interface thread; the reader runs on a pool thread
// and touches nothing of this object. A read that comes in after another open is dropped.

#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>

#include "SysUtils.h"

class TPlayer;

struct TBookInfo {
    String Title;  // empty when the tags give none
    std::vector<String> Artists;
    std::vector<String> AlbumArtists;
    String Album;
    int TrackNumber = 0;  // 0 when not given
    String CoverUri;  // file:// address of the cover in the cache; empty for none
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

signals:
    void Changed();

private:
    void FileChanged();

    TPlayer& FPlayer;
    TReader FReader;
    unsigned FOpens = 0;  // counts the opens, so that a late read is known
    bool FRead = false;
    TBookInfo FInfo;
};
