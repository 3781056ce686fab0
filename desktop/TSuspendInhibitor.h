// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Holds off suspend while the player plays, and only then: not the screen lock, not idle. It asks
// the first of the desktop's services that is running and grants it: the XDG desktop portal,
// GNOME's session manager, the freedesktop power manager (KDE, Xfce). Without a session bus it
// does nothing. A portal whose back end cannot hold off suspend still hands out a request, so
// then nothing is held; the caller cannot tell.
//
// Everything runs on the thread that made it. Asking and releasing are asynchronous; only the
// destructor waits, at most 200 ms, so its release leaves before the program does. A hold granted
// after it stopped being wanted is released as soon as its reply comes. Each of the services drops
// what a program held when the program leaves the bus, which covers a request still on its way at exit.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

class TSuspendInhibitor : public QObject {
    Q_OBJECT

public:
    // applicationId names the holder in GNOME's and the power manager's lists. timeoutMs bounds
    // the wait for each service's answer before the next is asked.
    explicit TSuspendInhibitor(const QString& applicationId, QDBusConnection bus = QDBusConnection::sessionBus(),
                               int timeoutMs = 5000, QObject* parent = nullptr);
    ~TSuspendInhibitor() override;

    bool Playing() const { return FPlaying; }
    // Holds off suspend while playing, releases it when not. Repeating the state changes nothing;
    // a new reason while playing replaces the hold with one that gives it.
    void SetPlaying(bool playing, const QString& reason);

private:
    enum TService { svPortal, svGnome, svPowerManagement, svNone };
    struct THold {
        TService Service = svNone;
        QString Handle;  // the portal's request
        uint Cookie = 0; // the others' cookie
        QString Reason;
    };

    void Ask(TService service);
    void Answered(QDBusPendingCallWatcher& call, TService service, const QString& reason, const QString& handle);
    void Release(const THold& hold, bool wait);

    QDBusConnection FBus;
    QString FApplicationId;
    int FTimeoutMs;
    bool FPlaying = false;
    QString FReason;
    bool FAsking = false; // an Inhibit is on its way
    THold FHold;
};
