// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMpris2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ApplicationId.h"
#include "Formats.h"
#include "MediaPlayer2Adaptor.h"
#include "OutsideName.h"
#include "PlayerAdaptor.h"
#include "TApplication.h"
#include "TBook.h"
#include "TCommands.h"
#include "TPlayer.h"
#include "TPropertiesAdaptor.h"
#include "TSleepTimer.h"
#include "TunorraAdaptor.h"

namespace {

// The properties that change with the player, each signalled when it does.
constexpr const char* kSignalled[] = {"PlaybackStatus", "Metadata", "CanPlay", "CanPause", "CanSeek",
                                      "CanGoNext", "CanGoPrevious", "Volume", "Rate"};

QStringList ToStringList(const std::vector<std::string>& values)
{
    QStringList list;
    for (const std::string& value : values)
        list << QString::fromStdString(value);
    return list;
}

// Microseconds over the bus, the player's milliseconds to the nearest.
qlonglong ToMs(qlonglong us)
{
    // Division truncates toward zero and the remainder keeps the sign of us, so halves round away
    // from zero both ways: 1499 gives 1, 1500 gives 1 + 1 = 2, -1500 gives -1 - 1 = -2. Adding 500
    // before dividing could overflow at the ends of the range, which any caller on the bus may
    // send.
    return us / 1000 + (us % 1000 >= 500 ? 1 : us % 1000 <= -500 ? -1 : 0);
}

} // namespace

TMpris2::TMpris2(TPlayer& player, TBook& book, TCommands& commands, TMprisHost host)
    : QObject(&player), FPlayer(player), FBook(book), FCommands(commands), FHost(std::move(host))
{
    // The adaptors are children of this object, which deletes them; QtDBus finds them among its
    // children when the object is registered.
    new TMediaPlayer2Adaptor(this);
    new TPlayerAdaptor(this);
    new TTunorraAdaptor(this);
    // Passed twice, as the parent and as the call context. QDBusContext is a protected base, so
    // the conversion compiles inside this class but not from outside it.
    new TPropertiesAdaptor(this, *this);
    // The starting values count as already signalled, so the first SendChanges reports just what
    // has moved since construction.
    for (const char* name : kSignalled)
        FSent.insert(name, property(name));
    connect(&FPlayer, &TPlayer::FileChanged, this, [this] {
        // Closing keeps the number. An open takes a new one, so Metadata differs even when the
        // same file is opened again, and a SetPosition meant for the earlier open no longer
        // matches.
        if (FPlayer.IsOpen())
            ++FTrack;
        PlayerChanged();
    });
    connect(&FBook, &TBook::Changed, this, &TMpris2::PlayerChanged);
    connect(&FBook, &TBook::ChapterChanged, this, &TMpris2::PlayerChanged);
    connect(&FPlayer, &TPlayer::StateChanged, this, &TMpris2::PlayerChanged);
    connect(&FPlayer, &TPlayer::VolumeChanged, this, &TMpris2::PlayerChanged);
    connect(&FPlayer, &TPlayer::SpeedChanged, this, &TMpris2::PlayerChanged);
    if (TSleepTimer* timer = FCommands.SleepTimer())
        connect(timer, &TSleepTimer::Fired, this, &TMpris2::SleepTimerFired);
    // Where the jump landed, not where the sound has got to since.
    connect(&FPlayer, &TPlayer::Jumped, this, [this](std::int32_t position) {
        // Widened before multiplying: an hour is 3,600,000 ms, and times 1000 that no longer fits
        // 32 bits. A second jump before SendChanges runs overwrites the first.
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
    // A string_view need not end in a null, hence the explicit size.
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
        return QStringLiteral("Paused");
    case TPlayer::psClosed:
    case TPlayer::psEnded:
        break;
    }
    return QStringLiteral("Stopped");
}

QDBusObjectPath TMpris2::TrackId() const
{
    // A D-Bus object path separates its elements with slashes and allows no dots in them: an id of
    // org.example.App at the third open gives /org/example/App/Track/3.
    const QString base = "/" + QString::fromLatin1(ApplicationId).replace('.', '/');
    return QDBusObjectPath(base + "/Track/" + QString::number(FTrack));
}

QVariantMap TMpris2::Metadata() const
{
    if (!HasMedia())
        return {};
    const TBookInfo& info = FBook.Info();
    QVariantMap metadata = {{"xesam:title", NameToShow(FBook.Title())}};
    if (!info.Album.empty())
        metadata.insert("xesam:album", QString::fromStdString(info.Album));
    // In a chapter, the chapter is the title and the book the album, as Cozy shows a book.
    if (FBook.Chapter() >= 0) {
        // Must come before the title is replaced, since it copies the book's title out of the map;
        // the other way round the chapter's name would land in both fields. It also overrides an
        // album taken from the tags.
        metadata.insert("xesam:album", metadata.value("xesam:title"));
        metadata.insert("xesam:title", QString::fromStdString(FBook.Chapters()[std::size_t(FBook.Chapter())].Title));
    }
    if (!info.Artists.empty())
        metadata.insert("xesam:artist", ToStringList(info.Artists));
    if (!info.AlbumArtists.empty())
        metadata.insert("xesam:albumArtist", ToStringList(info.AlbumArtists));
    // Zero or less counts as no number, and the key is left out.
    if (info.TrackNumber > 0)
        metadata.insert("xesam:trackNumber", info.TrackNumber);
    if (!info.CoverUri.empty())
        metadata.insert("mpris:artUrl", QString::fromStdString(info.CoverUri));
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
    // Queued even if the volume stayed as it was: SendChanges compares with the last value sent,
    // so an unchanged one is not signalled.
    PlayerChanged();
}

double TMpris2::Rate() const
{
    return FCommands.Speed();
}

void TMpris2::SetRate(double value)
{
    if (std::isnan(value))
        return;
    // Returns before SetSpeed, so the next Play goes on at the speed set earlier. Negative zero
    // compares equal and pauses too.
    if (value == 0.0)
        return Pause();
    FCommands.SetSpeed(value);
}

double TMpris2::MinimumRate() const
{
    return TPlayer::kMinSpeed;
}

double TMpris2::MaximumRate() const
{
    return TPlayer::kMaxSpeed;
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

TCommands::TReport TMpris2::ToCaller()
{
    // The callback captures this, so it must not be run after this object is gone. Whether there
    // is a caller to answer is decided when the failure is reported, not when the callback is
    // made.
    return [this](const std::exception& error) {
        FHost.ShowError(error);
        // Only a call that came over the bus has a caller to answer.
        if (calledFromDBus())
            sendErrorReply(QString::fromLatin1(kFailedError), QString::fromStdString(ExceptionMessage(error)));
    };
}

void TMpris2::Play()
{
    FCommands.Play(ToCaller());
}

bool TMpris2::CanPlay() const
{
    return FCommands.CanPlay();
}

// Answers over the bus without asking calledFromDBus, so it belongs in methods entered by a D-Bus
// call. After nullopt the reply has been sent, and the method should just return.
std::optional<String> TMpris2::AllowedName(const QByteArray& fileName)
{
    const String name = fileName.toStdString();
    if (const std::optional<String> fault = NameFault(name)) {
        sendErrorReply(QDBusError::InvalidArgs, NameToShow(*fault));
        return std::nullopt;
    }
    return name;
}

void TMpris2::Resume(const QByteArray& fileName)
{
    const std::optional<String> name = AllowedName(fileName);
    if (!name)
        return;
    // Checked after the name, so a refused name is answered with InvalidArgs even where no points
    // are kept.
    if (!FCommands.KeepsPoints()) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("No resume points are kept"));
        return;
    }
    FCommands.Resume(*name, ToCaller());
}

void TMpris2::OpenFromStart(const QByteArray& fileName)
{
    if (const std::optional<String> name = AllowedName(fileName))
        FCommands.OpenFromStart(*name, ToCaller());
}

TSleepTimer* TMpris2::Sleep()
{
    TSleepTimer* timer = FCommands.SleepTimer();
    if (!timer)
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("No sleep timer"));
    return timer;
}

void TMpris2::SetSleepTimer(double minutes)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well. The range is checked before the timer is looked for, so bad minutes get InvalidArgs
    // even without one.
    if (!(minutes >= 0 && minutes <= TSleepTimer::MaxMinutes)) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("The sleep timer takes minutes from 0 to %1").arg(TSleepTimer::MaxMinutes));
        return;
    }
    if (TSleepTimer* timer = Sleep())
        timer->SetMinutes(minutes);
}

void TMpris2::SetSpeed(double speed)
{
    // Refuses where SetRate clamps; the negation catches NaN here too.
    if (!(speed >= TPlayer::kMinSpeed && speed <= TPlayer::kMaxSpeed)) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The speed goes from %1 to %2")
                                                    .arg(TPlayer::kMinSpeed).arg(TPlayer::kMaxSpeed));
        return;
    }
    FCommands.SetSpeed(speed);
}

void TMpris2::SleepAtEndOfChapter()
{
    TSleepTimer* timer = Sleep();
    // A null timer falls through both branches, because Sleep has already sent the error and a
    // call gets one reply.
    if (timer && !timer->HasChapters())
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("The book open has no chapters"));
    else if (timer)
        timer->SetAtChapterEnd();
}

qlonglong TMpris2::SleepTimerLeft()
{
    TSleepTimer* timer = Sleep();
    // Without a timer the -1 does not reach the caller: once an error reply is sent, QtDBus
    // ignores the slot's return value.
    return timer ? timer->Left().value_or(-1) : -1;
}

void TMpris2::Pause()
{
    FCommands.Pause(ToCaller());
}

void TMpris2::PlayPause()
{
    FCommands.PlayPause(ToCaller());
}

void TMpris2::Stop()
{
    FCommands.Stop(ToCaller());
}

void TMpris2::Next()
{
    FCommands.RequestNext(ToCaller());
}

void TMpris2::Previous()
{
    FCommands.RequestPrevious(ToCaller());
}

void TMpris2::NextChapter()
{
    FCommands.NextChapter(ToCaller());
}

void TMpris2::PreviousChapter()
{
    FCommands.PreviousChapter(ToCaller());
}

void TMpris2::Seek(qlonglong offset)
{
    // The offset is relative and may be negative; ToMs rounds both directions alike, so equal
    // steps back and forth cancel out.
    FCommands.SeekBy(ToMs(offset), ToCaller());
}

void TMpris2::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    // A stale track id names a track no longer open; MPRIS ignores a place past the end in its
    // own unit.
    if (HasMedia() && trackId == TrackId() && position >= 0 && position <= Length())
        FCommands.SeekTo(ToMs(position), ToCaller());
}

qlonglong TMpris2::Length() const
{
    // The book's length in whole milliseconds, widened before scaling. Being a multiple of 1000,
    // it keeps SetPosition's rounding within the end: with 2,000,000 the position 1,999,600
    // becomes 2000 ms, the end itself.
    return qlonglong(FBook.Length()) * 1000;
}

void TMpris2::OpenUri(const QString& uri)
{
    const std::optional<String> fileName = FileNameOfUri(uri);
    if (!fileName) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("Only local file URIs can be opened: ") + uri);
        return;
    }
    // The rule AllowedName applies, here on the name taken out of the URI.
    if (const std::optional<String> fault = NameFault(*fileName)) {
        sendErrorReply(QDBusError::InvalidArgs, NameToShow(*fault));
        return;
    }
    FCommands.Open(*fileName, ToCaller());
}

void TMpris2::PlayerChanged()
{
    // One pass is queued however many signals arrive before it runs, so a burst of changes costs
    // one comparison and at most one PropertiesChanged.
    if (FChangeQueued)
        return;
    FChangeQueued = true;
    QMetaObject::invokeMethod(this, &TMpris2::SendChanges, Qt::QueuedConnection);
}

void TMpris2::SendChanges()
{
    // Cleared first, so a change made by a slot connected to the signals below queues a pass of
    // its own instead of being dropped.
    FChangeQueued = false;
    QVariantMap changed;
    for (const char* name : kSignalled) {
        // Read by name through Q_PROPERTY, so a name in kSignalled has to match a declared
        // property; an unknown one yields an invalid QVariant and would not be signalled.
        const QVariant value = property(name);
        // A value that left and came back within the turn, Playing to Paused to Playing, equals
        // the one last sent and is left out.
        if (value != FSent.value(name)) {
            changed.insert(name, value);
            FSent.insert(name, value);
        }
    }
    // Nothing is listed as invalidated, since each changed property travels with its new value.
    if (!changed.isEmpty())
        emit PropertiesChanged(QString::fromLatin1(kPlayerInterface), changed, {});
    // After PropertiesChanged, so that a client learns of a new track or chapter before the place
    // in it. Jumps to 10 s and then 25 s in one turn give a single Seeked(25000000).
    if (FJumpedTo) {
        emit Seeked(*FJumpedTo);
        FJumpedTo.reset();
    }
}
