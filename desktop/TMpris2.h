// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's media controls (MPRIS 2.2) for the player: one object at /org/mpris/MediaPlayer2
// that the two adaptors generated from the interface XML read and call, and a third that answers
// its properties (TPropertiesAdaptor.h). It drives the player (TPlayer.h) and hears its signals;
// what needs the program around the player (opening a file as the command line does, the window)
// it asks of the host the program's entry gives it.
//
// Threads: all on the user-interface thread. QtDBus hands each call to this object through the
// thread's loop; the player's signals come after its commands; PropertiesChanged and Seeked go out
// once per turn of the loop after a change, so Open MP3's open-then-play is one change.
// Position is read on demand and never signalled.

#include <functional>
#include <optional>

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "SysUtils.h"

class TPlayer;

// What the media controls ask of the program around the player.
struct TMprisHost {
    // Opens a file named from outside as the command line does, now; given only names the name
    // rule lets through (OutsideName.h). A failure's message, its box shown after the call has
    // returned so that it does not hold the caller; nothing when the file opened.
    std::function<std::optional<String>(const String& fileName)> OpenFile;
    std::function<void()> Raise;
    // As closing the window does.
    std::function<void()> Quit;
    // Resumes fileName from its resume point, the file played last for an empty name, now;
    // answered as OpenFile is, and nothing when there is nothing to resume. Unset: none are kept.
    std::function<std::optional<String>(const String& fileName)> Resume;
    // Whether there is a file played last to resume.
    std::function<bool()> CanResume;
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
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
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

    // Follows player from now on; a child of it.
    TMpris2(TPlayer& player, TMprisHost host);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Tunorra"); }
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const;

    QString PlaybackStatus() const;
    double Rate() const { return 1.0; }
    void SetRate(double) {}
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

    // The skips a headset's buttons and the media keys give a listener: forward kSkipForward,
    // back kSkipBack, from the sound heard, as Seek goes (the start at most, the end past it).
    static constexpr qlonglong kSkipForward = 30'000'000;  // in microseconds
    static constexpr qlonglong kSkipBack = 10'000'000;
    void Next() { Seek(kSkipForward); }
    void Previous() { Seek(-kSkipBack); }
    // The player's; one that would be refused does nothing. Stop keeps the position, as the
    // window's Stop button does. Play (and PlayPause) with nothing open resumes the file played
    // last, so the desktop's one button goes on with the book.
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    // Back past the start goes to the start; on past the end stops at the end, as the rule for a
    // next track that is not there says.
    void Seek(qlonglong offset);
    // A position before the start or past the end is ignored, as is a stale track id.
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    // A file URI goes to the host's OpenFile; a failure is answered with kFailedError. Any other
    // URI is refused with NotSupported, a name the name rule refuses (OutsideName.h) with
    // InvalidArgs.
    void OpenUri(const QString& uri);

    // org.tunorra.Tunorra: the hand-over of `quillo --resume [FILE]`, the file's bytes, empty for
    // the last. Answered as OpenUri is.
    void Resume(const QByteArray& fileName);

signals:
    void Seeked(qlonglong position);
    void PropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

public:
    // What the bus's caller hears when a call fails (org.freedesktop.DBus.Error.Failed, with the
    // message); the box comes after the call has returned, so that it does not hold the caller.
    static constexpr const char* kFailedError = "org.freedesktop.DBus.Error.Failed";

private:
    template <typename F>
    void Guarded(F&& f);
    void Fail(const String& message);
    QDBusObjectPath TrackId() const;
    qlonglong Length() const;  // in microseconds
    void MoveTo(qlonglong position);
    void PlayerChanged();
    void SendChanges();

    TPlayer& FPlayer;
    TMprisHost FHost;
    unsigned FTrack = 0;  // counts the opens
    QVariantMap FTagMetadata;  // read at each open
    bool FChangeQueued = false;
    std::optional<qlonglong> FJumpedTo;  // since the last SendChanges
    QVariantMap FSent;  // the player's properties as last signalled
};
