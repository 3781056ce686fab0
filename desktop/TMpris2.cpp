// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMpris2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>

#include "ApplicationId.h"
#include "CommandLine.h"
#include "CoverCache.h"
#include "MediaPlayer2Adaptor.h"
#include "OutsideName.h"
#include "PlayerAdaptor.h"
#include "ResumeAdaptor.h"
#include "TApplication.h"
#include "TMediaPlayer.h"
#include "Tags.h"
#include "Unit1.h"

namespace {

// The properties that change with the player, each signalled when it does.
constexpr const char* kSignalled[] = {"PlaybackStatus", "Metadata", "CanPlay", "CanPause", "CanSeek", "Volume"};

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

TMpris2::TMpris2(TForm1& form, TMprisResume resume) : QObject(&form), FForm(form), FResume(std::move(resume))
{
    new TMediaPlayer2Adaptor(this);
    new TPlayerAdaptor(this);
    new TResumeAdaptor(this);
    for (const char* name : kSignalled)
        FSent.insert(name, property(name));
    connect(&Player(), &TMediaPlayer::Opened, this, [this] {
        ++FTrack;
        FTagMetadata = TagMetadata(Player().FileName());
    });
    connect(&Player(), &TMediaPlayer::Changed, this, &TMpris2::PlayerChanged);
    connect(&Player(), &TMediaPlayer::VolumeChanged, this, &TMpris2::PlayerChanged);
    // Where the jump landed, not where the sound has got to since.
    connect(&Player(), &TMediaPlayer::Jumped, this, [this](std::int32_t position) {
        FJumpedTo = qlonglong(std::clamp(position, 0, Player().Length())) * 1000;
        PlayerChanged();
    });
}

TMediaPlayer& TMpris2::Player() const
{
    return *FForm.MediaPlayer1;
}

QString TMpris2::DesktopEntry() const
{
    return QString::fromLatin1(ApplicationId);
}

QStringList TMpris2::SupportedMimeTypes() const
{
    return QStringLiteral(QUILLO_MIME_TYPES).split(u',');
}

bool TMpris2::HasMedia() const
{
    return Player().Mode() != TMediaPlayer::mpNotReady;
}

bool TMpris2::CanPlay() const
{
    return HasMedia() || (FResume.CanResume && FResume.CanResume());
}

QString TMpris2::PlaybackStatus() const
{
    switch (Player().Mode()) {
    case TMediaPlayer::mpPlaying:
        return QStringLiteral("Playing");
    case TMediaPlayer::mpNotReady:
        return QStringLiteral("Stopped");
    default:
        // A play that ran to its end stands at the length.
        return Player().Position() == Player().Length() ? QStringLiteral("Stopped") : QStringLiteral("Paused");
    }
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
    metadata.insert("xesam:url", FileUriOf(Player().FileName()));
    return metadata;
}

double TMpris2::Volume() const
{
    return Player().Volume();
}

void TMpris2::SetVolume(double value)
{
    // Any double may come over the bus; the player takes 0 to 1.
    if (std::isnan(value))
        return;
    Player().SetVolume(value);
    PlayerChanged();
}

qlonglong TMpris2::Position() const
{
    return qlonglong(Player().Position()) * 1000;
}

void TMpris2::Raise()
{
    FForm.show();
    FForm.setWindowState(FForm.windowState() & ~Qt::WindowMinimized);
    FForm.raise();
    FForm.activateWindow();
}

void TMpris2::Quit()
{
    QMetaObject::invokeMethod(&FForm, &QWidget::close, Qt::QueuedConnection);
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
    // Off the bus only for a call that came over it: the window's own calls have no caller.
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(kFailedError), QString::fromStdString(message));
}

void TMpris2::Play()
{
    if (Player().Mode() == TMediaPlayer::mpStopped)
        Guarded([&] { FForm.BitBtn4Click(nullptr); });
    else if (Player().Mode() == TMediaPlayer::mpNotReady && FResume.Resume)
        if (const auto error = FResume.Resume(String()))
            Fail(*error);
}

void TMpris2::Pause()
{
    if (Player().Mode() == TMediaPlayer::mpPlaying)
        Guarded([&] { FForm.BitBtn5Click(nullptr); });
}

void TMpris2::PlayPause()
{
    if (Player().Mode() == TMediaPlayer::mpPlaying)
        Pause();
    else
        Play();
}

void TMpris2::Stop()
{
    Pause();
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
    return qlonglong(Player().Length()) * 1000;
}

// Microseconds, 0 to the length, to the nearest millisecond, the player's unit: a start there is
// sample-exact.
void TMpris2::MoveTo(qlonglong position)
{
    Guarded([&] { Player().SetPosition(std::int32_t((position + 500) / 1000)); });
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
    if (const auto error = OpenFromOutside(*fileName))
        Fail(*error);
}

void TMpris2::Resume(const QByteArray& fileName)
{
    const String name = fileName.toStdString();
    if (const std::optional<String> fault = NameFault(name)) {
        sendErrorReply(QDBusError::InvalidArgs, NameToShow(*fault));
        return;
    }
    if (!FResume.Resume) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("No resume points are kept"));
        return;
    }
    if (const auto error = FResume.Resume(name))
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
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }
    if (FJumpedTo) {
        emit Seeked(*FJumpedTo);
        FJumpedTo.reset();
    }
}
