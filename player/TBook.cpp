// SPDX-License-Identifier: GPL-3.0-or-later
#include "TBook.h"

#include <memory>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include "CoverCache.h"
#include "TPlayer.h"
#include "Tags.h"

TBookInfo TBook::ReadInfo(const String& fileName)
{
    mci::TTags tags = mci::ReadTags(fileName);
    return {std::move(tags.Title), std::move(tags.Artists), std::move(tags.AlbumArtists), std::move(tags.Album),
            tags.TrackNumber, CacheCover(CoverFolder(), tags.Cover, tags.CoverMimeType)};
}

TBook::TBook(TPlayer& player, TReader reader) : QObject(&player), FPlayer(player), FReader(std::move(reader))
{
    connect(&player, &TPlayer::FileChanged, this, &TBook::FileChanged);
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

void TBook::FileChanged()
{
    const unsigned opens = ++FOpens;
    FRead = false;
    FInfo = {};
    if (!FPlayer.IsOpen()) {
        emit Changed();
        return;
    }
    // The continuation runs on this object's thread, and not at all once this object is gone.
    auto promise = std::make_shared<QPromise<TBookInfo>>();
    QFuture<TBookInfo> read = promise->future();
    read.then(this, [this, opens](const TBookInfo& info) {
        if (opens != FOpens)
            return;
        FInfo = info;
        FRead = true;
        emit Changed();
    });
    promise->start();
    QThreadPool::globalInstance()->start([promise, reader = FReader, fileName = FPlayer.FileName()] {
        promise->addResult(reader(fileName));
        promise->finish();
    });
}
