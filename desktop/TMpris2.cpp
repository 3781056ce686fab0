// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMpris2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ApplicationId.h"
#include "CoverCache.h"
#include "Formats.h"
#include "MediaPlayer2Adaptor.h"
#include "OutsideName.h"
#include "PlayerAdaptor.h"
#include "ResumeAdaptor.h"
#include "TApplication.h"
#include "TPlayer.h"
#include "TPropertiesAdaptor.h"
#include "Tags.h"

namespace {

// The properties that change with the player, each signalled when it does.
constexpr const char* kSignalled[] = {"PlaybackStatus", "Metadata", "CanPlay", "CanPause", "CanSeek",
                                      "CanGoNext", "CanGoPrevious", "Volume"};

QStringList ToStringList(const std::vector<std::string>& values)
{
    QStringList list;
    for (const std::string& value : values)
        list << QString::fromStdString(value);
    return list;
}

// What the file's tags add to the metadata, the title the file's name where they give none. The
// cover goes to the cache, which the desktop is given the address of.
QVariantMap TagMetadata(const String& fileName)
{
    const mci::TTags tags = mci::ReadTags(fileName);
    QVariantMap fields = {
        {"xesam:title", tags.Title.empty() ? NameToShow(ExtractFileName(fileName)) : QString::fromStdString(tags.Title)}};
    if (!tags.Artists.empty())
        fields.insert("xesam:artist", ToStringList(tags.Artists));
    if (!tags.AlbumArtists.empty())
        fields.insert("xesam:albumArtist", ToStringList(tags.AlbumArtists));
    if (!tags.Album.empty())
        fields.insert("xesam:album", QString::fromStdString(tags.Album));
    if (tags.TrackNumber > 0)
        fields.insert("xesam:trackNumber", tags.TrackNumber);
    if (const String art = CacheCover(CoverFolder(), tags.Cover, tags.CoverMimeType); !art.empty())
        fields.insert("mpris:artUrl", QString::fromStdString(art));
    return fields;
}

} // namespace

TMpris2::TMpris2(TPlayer& player, TMprisHost host) : QObject(&player), FPlayer(player), FHost(std::move(host))
{
    new TMediaPlayer2Adaptor(this);
    new TPlayerAdaptor(this);
    new TResumeAdaptor(this);
    new TPropertiesAdaptor(this, *this);
    for (const char* name : kSignalled)
        FSent.insert(name, property(name));
    connect(&FPlayer, &TPlayer::FileChanged, this, [this] {
        if (FPlayer.IsOpen()) {
            ++FTrack;
            FTagMetadata = TagMetadata(FPlayer.FileName());
        }
        PlayerChanged();
    });
    connect(&FPlayer, &TPlayer::StateChanged, this, &TMpris2::PlayerChanged);
    connect(&FPlayer, &TPlayer::VolumeChanged, this, &TMpris2::PlayerChanged);
    // Where the jump landed, not where the sound has got to since.
    connect(&FPlayer, &TPlayer::Jumped, this, [this](std::int32_t position) {
        FJumpedTo = qlonglong(std::clamp(position, 0, FPlayer.Length())) * 1000;
        PlayerChanged();
    });
}

QString TMpris2::DesktopEntry() const
{
    return QString::fromLatin1(ApplicationId);
}

// The formats' types, and the bookmark's: OpenUri takes a bookmark as the command line does.
QStringList TMpris2::SupportedMimeTypes() const
{
    QStringList types;
    for (const std::string_view type : mci::MimeTypes())
        types << QString::fromLatin1(type.data(), qsizetype(type.size()));
    return types << QStringLiteral("application/x-tunorra-bookmark");
}

bool TMpris2::HasMedia() const
{
    return FPlayer.IsOpen();
}

// A player stopped with a file open keeps its place and Play goes on from there, which MPRIS calls
// paused; at the end Play starts again from the beginning.
QString TMpris2::PlaybackStatus() const
{
    switch (FPlayer.State()) {
    case TPlayer::psPlaying:
        return QStringLiteral("Playing");
    case TPlayer::psPaused:
        return QStringLiteral("Paused");
    case TPlayer::psStopped:
        return FPlayer.IsOpen() ? QStringLiteral("Paused") : QStringLiteral("Stopped");
    case TPlayer::psEnded:
        break;
    }
    return QStringLiteral("Stopped");
}

QDBusObjectPath TMpris2::TrackId() const
{
    const QString base = "/" + QString::fromLatin1(ApplicationId).replace('.', '/');
    return QDBusObjectPath(base + "/Track/" + QString::number(FTrack));
}

QVariantMap TMpris2::Metadata() const
{
    if (!HasMedia())
        return {};
    QVariantMap metadata = FTagMetadata;
    metadata.insert("mpris:trackid", QVariant::fromValue(TrackId()));
    metadata.insert("mpris:length", Length());
    metadata.insert("xesam:url", FileUriOf(FPlayer.FileName()));
    return metadata;
}

double TMpris2::Volume() const
{
    return FPlayer.Volume();
}

void TMpris2::SetVolume(double value)
{
    // Any double may come over the bus; the player takes 0 to 1.
    if (std::isnan(value))
        return;
    FPlayer.SetVolume(value);
    PlayerChanged();
}

qlonglong TMpris2::Position() const
{
    return qlonglong(FPlayer.Position()) * 1000;
}

void TMpris2::Raise()
{
    FHost.Raise();
}

void TMpris2::Quit()
{
    FHost.Quit();
}

template <typename F>
void TMpris2::Guarded(F&& f)
{
    try {
        f();
    } catch (const std::exception& error) {
        Application->ShowExceptionLater(error);
        Fail(ExceptionMessage(error));
    }
}

void TMpris2::Fail(const String& message)
{
    // Only a call that came over the bus has a caller to answer.
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(kFailedError), QString::fromStdString(message));
}

void TMpris2::Play()
{
    if (FPlayer.IsOpen() && FPlayer.State() != TPlayer::psPlaying)
        Guarded([&] { FPlayer.Play(); });
    else if (!FPlayer.IsOpen() && FHost.Resume)
        if (const std::optional<String> error = FHost.Resume(String()))
            Fail(*error);
}

bool TMpris2::CanPlay() const
{
    return HasMedia() || (FHost.CanResume && FHost.CanResume());
}

void TMpris2::Resume(const QByteArray& fileName)
{
    const String name = fileName.toStdString();
    if (const std::optional<String> fault = NameFault(name)) {
        sendErrorReply(QDBusError::InvalidArgs, NameToShow(*fault));
        return;
    }
    if (!FHost.Resume) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("No resume points are kept"));
        return;
    }
    if (const std::optional<String> error = FHost.Resume(name))
        Fail(*error);
}

void TMpris2::Pause()
{
    if (FPlayer.State() == TPlayer::psPlaying)
        Guarded([&] { FPlayer.Pause(); });
}

void TMpris2::PlayPause()
{
    if (FPlayer.State() == TPlayer::psPlaying)
        Pause();
    else
        Play();
}

void TMpris2::Stop()
{
    if (FPlayer.State() == TPlayer::psPlaying || FPlayer.State() == TPlayer::psPaused)
        Guarded([&] { FPlayer.Stop(); });
}

void TMpris2::Seek(qlonglong offset)
{
    if (!HasMedia())
        return;
    qlonglong target = 0;
    if (__builtin_add_overflow(Position(), offset, &target))
        target = offset < 0 ? 0 : std::numeric_limits<qlonglong>::max();
    MoveTo(std::clamp<qlonglong>(target, 0, Length()));
}

void TMpris2::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    // A stale track id names a track no longer open.
    if (HasMedia() && trackId == TrackId() && position >= 0 && position <= Length())
        MoveTo(position);
}

qlonglong TMpris2::Length() const
{
    return qlonglong(FPlayer.Length()) * 1000;
}

// Microseconds, 0 to the length, to the nearest millisecond, the player's unit: a start there is
// sample-exact.
void TMpris2::MoveTo(qlonglong position)
{
    Guarded([&] { FPlayer.Seek(std::int32_t((position + 500) / 1000)); });
}

void TMpris2::OpenUri(const QString& uri)
{
    const std::optional<String> fileName = FileNameOfUri(uri);
    if (!fileName) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("Only local file URIs can be opened: ") + uri);
        return;
    }
    if (const std::optional<String> fault = NameFault(*fileName)) {
        sendErrorReply(QDBusError::InvalidArgs, NameToShow(*fault));
        return;
    }
    if (const std::optional<String> error = FHost.OpenFile(*fileName))
        Fail(*error);
}

void TMpris2::PlayerChanged()
{
    if (FChangeQueued)
        return;
    FChangeQueued = true;
    QMetaObject::invokeMethod(this, &TMpris2::SendChanges, Qt::QueuedConnection);
}

void TMpris2::SendChanges()
{
    FChangeQueued = false;
    QVariantMap changed;
    for (const char* name : kSignalled) {
        const QVariant value = property(name);
        if (value != FSent.value(name)) {
            changed.insert(name, value);
            FSent.insert(name, value);
        }
    }
    if (!changed.isEmpty())
        emit PropertiesChanged(QString::fromLatin1(kPlayerInterface), changed, {});
    if (FJumpedTo) {
        emit Seeked(*FJumpedTo);
        FJumpedTo.reset();
    }
}
