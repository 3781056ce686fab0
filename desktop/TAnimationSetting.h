// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the desktop wants things on screen to move: GNOME's org.gnome.desktop.interface
// enable-animations, read through the XDG desktop portal's Settings, and KDE's
// AnimationDurationFactor in the [KDE] group of kdeglobals. Either one saying no (false, or a
// factor of 0) is a no; a desktop that says nothing (no portal, no such key, no file) leaves
// animations on. Both are followed while the program runs: the portal's SettingChanged, and the
// files and their folders through QFileSystemWatcher.
//
// Everything runs on the thread that made it. The portal is asked asynchronously, and only one
// that is running: one that comes onto the bus later is asked then, and one that leaves takes its
// say with it. The files are small and local, read on the spot.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

class TAnimationSetting : public QObject {
    Q_OBJECT

public:
    // configFolders: where kdeglobals is looked for, the first file that sets the factor winning
    // (XDG_CONFIG_HOME, then XDG_CONFIG_DIRS, as KDE reads them). timeoutMs bounds the wait for
    // the portal's answer.
    explicit TAnimationSetting(
        QDBusConnection bus = QDBusConnection::sessionBus(),
        QStringList configFolders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
        int timeoutMs = 5000, QObject* parent = nullptr);

    bool Animated() const { return FPortalAnimated && FKdeAnimated; }

signals:
    // After each change of Animated(), never with the value it had.
    void AnimatedChanged(bool animated);

private slots:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    // ReadOne where the portal has it, else Read, which wraps the value in one more variant.
    void AskPortal(bool readOne);
    void PortalAnswered(QDBusPendingCallWatcher& call, bool readOne, unsigned asked);
    void SetPortalAnimated(bool animated);
    void ReadKdeGlobals();
    // Watches the folders that exist and the files in them, again after each change: a file
    // written anew (KDE saves by renaming) is a file the watcher no longer follows.
    void Watch();
    void Publish(bool before);

    QDBusConnection FBus;
    QStringList FFolders;
    int FTimeoutMs;
    QFileSystemWatcher FWatcher;
    QDBusServiceWatcher* FPortalWatcher = nullptr;
    bool FPortalAnimated = true;
    bool FKdeAnimated = true;
    // Counts the portal's word: an answer to a question asked before the latest word is stale.
    unsigned FPortalWord = 0;
};
