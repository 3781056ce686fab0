// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's media controls (MPRIS 2.2) for the player: one object at /org/mpris/MediaPlayer2
// that the adaptors generated from the interface XML (MPRIS's two and the player's own) read and
// call, and another that answers its properties (TPropertiesAdaptor.h). It translates: each call is
// one of the listener's commands (TCommands.h), each property the player's state or the book's
// (TBook.h), the chapter heard too; what is the window's (raising it, closing it, showing a failure)
// it asks of the host the program's entry gives it.
//
// Threads: all on the user-interface thread. QtDBus hands each call to this object through the
// thread's loop; the player's signals come after its commands; PropertiesChanged and Seeked go out
// once per turn of the loop after a change, so Open MP3's open-then-play is one change.
// Position is read on demand and never signalled.

#include <exception>
#include <functional>
#include <optional>

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "SysUtils.h"
#include "TCommands.h"

class TBook;
class TPlayer;
class TSleepTimer;

// What the media controls ask of the program around the player.
struct TMprisHost {
    std::function<void()> Raise;
    // As closing the window does.
    std::function<void()> Quit;
    // Shows a failure of a call to the listener, after the call has returned, so that it does
    // not hold the caller.
    std::function<void(const std::exception& error)> ShowError;
};

class TMpris2 : public QObject, protected QDBusContext {
    Q_OBJECT
    // org.mpris.MediaPlayer2
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
    // org.mpris.MediaPlayer2.Player
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(bool CanGoNext READ HasMedia)
    Q_PROPERTY(bool CanGoPrevious READ HasMedia)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ HasMedia)
    Q_PROPERTY(bool CanSeek READ HasMedia)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
    // The player's own interface (org.tunorra.Tunorra.xml).
    static constexpr const char* kOwnInterface = "org.tunorra.Tunorra";

    // Follows player, its book and its commands from now on; a child of the player.
    TMpris2(TPlayer& player, TBook& book, TCommands& commands, TMprisHost host);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Tunorra"); }
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const;

    QString PlaybackStatus() const;
    // The player's speed. A rate set outside the range is clamped to it; 0 pauses, as the
    // interface says, and leaves the speed.
    double Rate() const;
    void SetRate(double value);
    double MinimumRate() const;
    double MaximumRate() const;
    QVariantMap Metadata() const;
    // The stream's own volume where the output has one (a desktop mixer's change is signalled),
    // else 1.0 and writes change nothing; a volume set applies to the next open too.
    double Volume() const;
    void SetVolume(double value);
    qlonglong Position() const;
    bool HasMedia() const;
    // With nothing open: whether there is a file to resume.
    bool CanPlay() const;
    bool CanControl() const { return true; }

    void Raise();
    void Quit();

    // The listener's commands; one that cannot act does nothing.
    void Next();
    void Previous();
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Seek(qlonglong offset);
    // A stale track id is ignored.
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    // A file URI opens as one named on the command line; a failure is answered with
    // kFailedError. Any other URI is refused with NotSupported, a name the name rule refuses
    // (OutsideName.h) with InvalidArgs.
    void OpenUri(const QString& uri);

    // org.tunorra.Tunorra: the hand-over of `quillo --resume [FILE]`, the file's bytes, empty for
    // the last. Answered as OpenUri is.
    void Resume(const QByteArray& fileName);
    // The hand-over of `quillo --from-start FILE`. Answered as OpenUri is.
    void OpenFromStart(const QByteArray& fileName);
    // The window's chapter keys; Next and Previous stay the skips, which a headset's buttons mean.
    void NextChapter();
    void PreviousChapter();
    // The sleep timer (TSleepTimer.h): minutes of playing, 0 for off, others refused with
    // InvalidArgs; the end of the chapter heard, NotSupported when the book open has none; what is
    // left in ms, -1 when off. NotSupported without a timer.
    void SetSleepTimer(double minutes);
    // A speed outside 0.5..3 is refused (InvalidArgs), as the command line refuses it.
    void SetSpeed(double speed);
    void SleepAtEndOfChapter();
    qlonglong SleepTimerLeft();

signals:
    void Seeked(qlonglong position);
    // The sleep timer faded the sound out and paused.
    void SleepTimerFired();
    void PropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

public:
    // What the bus's caller hears when a call fails (org.freedesktop.DBus.Error.Failed, with the
    // message); the box comes after the call has returned, so that it does not hold the caller.
    static constexpr const char* kFailedError = "org.freedesktop.DBus.Error.Failed";

private:
    // What the commands report to: the host's box, and the caller over the bus.
    TCommands::TReport ToCaller();
    // The name the bus gave, when the name rule lets it through; else the caller is answered.
    std::optional<String> AllowedName(const QByteArray& fileName);
    // The commands' sleep timer; without one the caller is answered.
    TSleepTimer* Sleep();
    QDBusObjectPath TrackId() const;
    qlonglong Length() const;  // in microseconds
    void PlayerChanged();
    void SendChanges();

    TPlayer& FPlayer;
    TBook& FBook;
    TCommands& FCommands;
    TMprisHost FHost;
    unsigned FTrack = 0;  // counts the opens
    bool FChangeQueued = false;
    std::optional<qlonglong> FJumpedTo;  // since the last SendChanges
    QVariantMap FSent;  // the player's properties as last signalled
};
