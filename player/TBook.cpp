// SPDX-License-Identifier: GPL-3.0-or-later
#include "TBook.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QTimerEvent>

#include "CoverCache.h"
#include "TPlayer.h"
#include "Tags.h"

// Runs the reader it was given on a pool thread for each file opened, and follows the chapter
// heard. FileChanged clears the old info and starts the read; its result comes back on this
// object's thread, where the chapters are fitted and Changed goes out. State changes, jumps and
// the timer all end in Follow, which signals only when the chapter index differs. The pool task
// works on copies and touches no member.
TBookInfo TBook::ReadInfo(const String& fileName)
{
    mci::TTags tags = mci::ReadTags(fileName);
    TChapters chapters;
    // A start too large for 32 bits is held at the largest value, which FitChapters then drops, as
    // no length is above it.
    for (mci::TChapter& chapter : tags.Chapters)
        chapters.push_back({std::int32_t(std::min<std::int64_t>(chapter.Start, std::numeric_limits<std::int32_t>::max())),
                            std::move(chapter.Title)});
    return {std::move(tags.Title),
            std::move(tags.Artists),
            std::move(tags.AlbumArtists),
            std::move(tags.Album),
            tags.TrackNumber,
            CacheCover(CoverFolder(), tags.Cover, tags.CoverMimeType),
            std::move(chapters)};
}

TBook::TBook(TPlayer& player, TReader reader) : QObject(&player), FPlayer(player), FReader(std::move(reader))
{
    connect(&player, &TPlayer::FileChanged, this, &TBook::FileChanged);
    connect(&player, &TPlayer::StateChanged, this, &TBook::PlayerChanged);
    // Where the jump landed, not where the sound has got to since.
    connect(&player, &TPlayer::Jumped, this, &TBook::Follow);
}

bool TBook::IsOpen() const
{
    return FPlayer.IsOpen();
}

const String& TBook::FileName() const
{
    return FPlayer.FileName();
}

String TBook::Title() const
{
    return FInfo.Title.empty() ? ExtractFileName(FileName()) : FInfo.Title;
}

std::int32_t TBook::Length() const
{
    return FPlayer.IsOpen() ? FPlayer.Length() : 0;
}

std::optional<std::int32_t> TBook::ChapterEnd(std::int32_t ms) const
{
    if (Chapters().empty())
        return std::nullopt;
    // Past the last start in time, the chapter ends with the file.
    return NextChapterStart(Chapters(), ms).value_or(Length());
}

void TBook::FileChanged()
{
    const unsigned opens = ++FOpens;
    FRead = false;
    FInfo = {};
    FChapter = -1;
    FTick.stop();
    if (!FPlayer.IsOpen()) {
        emit Changed();
        return;
    }
    // The continuation runs on this object's thread, and not at all once this object is gone.
    auto promise = std::make_shared<QPromise<TBookInfo>>();
    QFuture<TBookInfo> read = promise->future();
    read.then(this, [this, opens](const TBookInfo& info) {
        // A read that ends after another open or a close carries an older count, so its result is
        // dropped and cannot overwrite the newer book's info.
        if (opens != FOpens)
            return;
        FInfo = info;
        FInfo.Chapters = FitChapters(std::move(FInfo.Chapters), Length());
        FRead = true;
        // Set before PlayerChanged, whose Follow then finds the same index unless the sound has
        // crossed into another chapter meanwhile; Changed covers the first chapter.
        FChapter = ChapterAt(FInfo.Chapters, FPlayer.Position());
        PlayerChanged();
        emit Changed();
    });
    promise->start();
    QThreadPool::globalInstance()->start([promise, reader = FReader, fileName = FPlayer.FileName()] {
        promise->addResult(reader(fileName));
        promise->finish();
    });
}

void TBook::PlayerChanged()
{
    // Play may start before the chapters are read, when this leaves the timer stopped; that is why
    // the finished read calls here again.
    if (FPlayer.IsPlaying() && !FInfo.Chapters.empty())
        FTick.start(kChapterTick, this);
    else
        FTick.stop();
    Follow(FPlayer.Position());
}

void TBook::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FTick.timerId())
        return QObject::timerEvent(event);
    Follow(FPlayer.Position());
}

void TBook::Follow(std::int32_t heard)
{
    const int chapter = ChapterAt(FInfo.Chapters, heard);
    if (chapter == FChapter)
        return;
    FChapter = chapter;
    emit ChapterChanged();
}
