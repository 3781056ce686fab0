// SPDX-License-Identifier: GPL-3.0-or-later
#include "TAnimationSetting.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kGnomeGroup = "org.gnome.desktop.interface";
constexpr const char* kGnomeKey = "enable-animations";

// Read's answer is a variant in a variant, ReadOne's a variant, a signal's a variant: whatever is
// inside them all. Anything but a boolean says nothing.
bool AnimatedIn(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value.userType() != QMetaType::Bool || value.toBool();
}

// The factor in kdeglobals' [KDE] group as KConfig reads it: the last line that sets it wins
// within a file. Empty when the file does not set it.
QString KdeFactor(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString factor;
    bool inKde = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // "[KDE]", or "[KDE][$i]" for a group the administrator locked.
            inKde = line == QLatin1String("[KDE]") || line.startsWith(QLatin1String("[KDE][$"));
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inKde || equals < 0)
            continue;
        QString key = line.left(equals).trimmed();
        // A flag such as [$i] or [$e] after the key leaves it the same key.
        if (const qsizetype flag = key.indexOf(QLatin1String("[$")); flag > 0)
            key.truncate(flag);
        if (key == QLatin1String("AnimationDurationFactor"))
            factor = line.mid(equals + 1).trimmed();
    }
    return factor;
}

} // namespace

TAnimationSetting::TAnimationSetting(QDBusConnection bus, QStringList configFolders, int timeoutMs, QObject* parent)
    : QObject(parent), FBus(std::move(bus)), FFolders(std::move(configFolders)), FTimeoutMs(timeoutMs)
{
    connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, [this] { ReadKdeGlobals(); });
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { ReadKdeGlobals(); });
    ReadKdeGlobals();
    if (!FBus.isConnected())
        return;
    // Listening before asking: a change that crosses the answer is not lost.
    // QtDBus finds a slot's types by name, and QDBusVariant has none until it is registered.
    qRegisterMetaType<QDBusVariant>();
    FBus.connect(QString::fromLatin1(kPortalName), QString::fromLatin1(kPortalPath), QString::fromLatin1(kSettings),
                 QStringLiteral("SettingChanged"), this, SLOT(SettingChanged(QString, QString, QDBusVariant)));
    FPortalWatcher = new QDBusServiceWatcher(QString::fromLatin1(kPortalName), FBus,
                                             QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(FPortalWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                ++FPortalWord;
                if (newOwner.isEmpty())
                    SetPortalAnimated(true);
                else
                    AskPortal(true);
            });
    AskPortal(true);
}

void TAnimationSetting::AskPortal(bool readOne)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalName), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kSettings),
                                       readOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << QString::fromLatin1(kGnomeGroup) << QString::fromLatin1(kGnomeKey);
    // Starting the portal's stack for one setting is not worth it; one that starts later is asked then.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call, FTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, readOne, asked = FPortalWord](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                PortalAnswered(*done, readOne, asked);
            });
}

void TAnimationSetting::PortalAnswered(QDBusPendingCallWatcher& call, bool readOne, unsigned asked)
{
    if (asked != FPortalWord)
        return;
    const QDBusPendingReply<QDBusVariant> reply = call;
    if (reply.isError()) {
        // Portals before version 2 of the interface know only Read.
        if (readOne && reply.error().type() == QDBusError::UnknownMethod)
            AskPortal(false);
        return;
    }
    SetPortalAnimated(AnimatedIn(reply.argumentAt(0)));
}

void TAnimationSetting::SettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != QLatin1String(kGnomeGroup) || key != QLatin1String(kGnomeKey))
        return;
    ++FPortalWord;
    SetPortalAnimated(AnimatedIn(value.variant()));
}

void TAnimationSetting::SetPortalAnimated(bool animated)
{
    const bool before = Animated();
    FPortalAnimated = animated;
    Publish(before);
}

void TAnimationSetting::ReadKdeGlobals()
{
    const bool before = Animated();
    Watch();  // before reading: a file written in between is then seen
    FKdeAnimated = true;
    for (const QString& folder : FFolders) {
        const QString factor = KdeFactor(folder + QStringLiteral("/kdeglobals"));
        if (factor.isEmpty())
            continue;
        bool number = false;
        const double value = factor.toDouble(&number);
        // No time for an animation is none; a value KDE could not read is its default, 1.
        FKdeAnimated = !number || value > 0;
        break;
    }
    Publish(before);
}

void TAnimationSetting::Watch()
{
    QStringList paths;
    for (const QString& folder : FFolders) {
        const QString file = folder + QStringLiteral("/kdeglobals");
        if (QFileInfo::exists(file))
            paths << file;
        // A folder not made yet (a first login's ~/.config) is seen being made from the nearest
        // one that is.
        QString nearest = folder;
        while (!QFileInfo(nearest).isDir() && QFileInfo(nearest).path() != nearest)
            nearest = QFileInfo(nearest).path();
        if (QFileInfo(nearest).isDir())
            paths << nearest;
    }
    const QStringList watched = FWatcher.files() + FWatcher.directories();
    QStringList added;
    for (const QString& path : paths)
        if (!watched.contains(path))
            added << path;
    if (!added.isEmpty())
        FWatcher.addPaths(added);
}

void TAnimationSetting::Publish(bool before)
{
    if (Animated() != before)
        emit AnimatedChanged(Animated());
}
