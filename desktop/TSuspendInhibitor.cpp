// SPDX-License-Identifier: GPL-3.0-or-later
#include "TSuspendInhibitor.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QVariantMap>

namespace {

// The portal's, GNOME's and the power manager's flag for suspend alike.
constexpr uint kSuspend = 4;
// Bounds the blocking call in Release.
constexpr int kReleaseWaitMs = 200;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kGnomeName = "org.gnome.SessionManager";
constexpr const char* kGnomePath = "/org/gnome/SessionManager";
constexpr const char* kPowerName = "org.freedesktop.PowerManagement";
constexpr const char* kPowerPath = "/org/freedesktop/PowerManagement/Inhibit";
constexpr const char* kPowerInterface = "org.freedesktop.PowerManagement.Inhibit";

// The portal names its request after the caller's unique name and the token it was given, so a
// request whose reply never came can still be closed.
QString RequestPath(const QDBusConnection& bus, const QString& token)
{
    // A unique name such as ":1.42" loses its colon and has its dots replaced, so token "t7" gives
    // a path ending in "/request/1_42/t7".
    QString sender = bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

// Tells silence from refusal: after silence the service may have acted on the call, so Answered
// still closes the portal's request.
bool NoAnswer(const QDBusError& error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout;
}

} // namespace

TSuspendInhibitor::TSuspendInhibitor(const QString& applicationId, QDBusConnection bus, int timeoutMs, QObject* parent)
    : QObject(parent), FBus(std::move(bus)), FApplicationId(applicationId), FTimeoutMs(timeoutMs)
{
}

TSuspendInhibitor::~TSuspendInhibitor()
{
    // Covers a granted hold. Watchers of calls still out are children of this object and go with
    // it, so Answered cannot run afterwards.
    if (FHold.Service != svNone)
        Release(FHold, true);
}

void TSuspendInhibitor::SetPlaying(bool playing, const QString& reason)
{
    // The reason counts only while playing; a second stop with another reason is still a repeat.
    if (playing == FPlaying && (!playing || reason == FReason))
        return;
    // Both are stored before anything is sent, because Ask reads FReason and Answered compares
    // against it.
    FPlaying = playing;
    FReason = playing ? reason : QString();
    if (FHold.Service != svNone && (!playing || FHold.Reason != reason)) {
        Release(FHold, false);
        // Emptied at once, so the test below sees no hold and the destructor does not release the
        // same one twice.
        FHold = THold();
    }
    // While an Inhibit is on its way its answer decides what is asked next.
    if (playing && FHold.Service == svNone && !FAsking)
        Ask(svPortal);
}

// Sends one Inhibit and returns; Answered continues the chain. The cookie services' arguments must
// keep their D-Bus types, hence uint rather than int.
void TSuspendInhibitor::Ask(TService service)
{
    // FAsking stays false here, so a later change of state or reason tries again.
    if (!FBus.isConnected())
        return;
    QDBusMessage call;
    QString handle;
    switch (service) {
    case svPortal: {
        // A fresh token for each request lets its path be worked out before the reply and keeps it
        // apart from earlier requests.
        const QString token = QStringLiteral("tunorra%1").arg(QRandomGenerator::global()->generate());
        handle = RequestPath(FBus, token);
        call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalName),
                                              QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        call << QString() << kSuspend
             << QVariantMap{{QStringLiteral("reason"), FReason}, {QStringLiteral("handle_token"), token}};
        break;
    }
    case svGnome:
        call = QDBusMessage::createMethodCall(QString::fromLatin1(kGnomeName), QString::fromLatin1(kGnomePath),
                                              QString::fromLatin1(kGnomeName), QStringLiteral("Inhibit"));
        call << FApplicationId << uint(0) << FReason << kSuspend;
        break;
    case svPowerManagement:
        call = QDBusMessage::createMethodCall(QString::fromLatin1(kPowerName), QString::fromLatin1(kPowerPath),
                                              QString::fromLatin1(kPowerInterface), QStringLiteral("Inhibit"));
        call << FApplicationId << FReason;
        break;
    case svNone:
        return;
    }
    // Only a service already running is asked: starting the portal's stack for this is not worth
    // it, and the session manager behind it is asked directly next.
    call.setAutoStartService(false);
    // Keeps SetPlaying from starting a second chain until Answered clears it.
    FAsking = true;
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call, FTimeoutMs), this);
    // The reason is captured as it was sent, since FReason may change before the reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, service, reason = FReason, handle](QDBusPendingCallWatcher* done) {
                // The watcher is still emitting its signal, so it is deleted later and stays valid
                // for Answered.
                done->deleteLater();
                Answered(*done, service, reason, handle);
            });
}

// An error moves on to the next service, a grant still wanted becomes FHold, and a grant no longer
// wanted is given back.
void TSuspendInhibitor::Answered(QDBusPendingCallWatcher& call, TService service, const QString& reason,
                                 const QString& handle)
{
    // Cleared before any Ask below, which sets it again for its own call.
    FAsking = false;
    THold granted{service, QString(), 0, reason};
    QDBusError error;
    if (service == svPortal) {
        const QDBusPendingReply<QDBusObjectPath> reply = call;
        error = reply.error();
        // On an error the path worked out in Ask stands in, so a request that was made without an
        // answer can be closed.
        granted.Handle = reply.isError() ? handle : reply.value().path();
    } else {
        const QDBusPendingReply<uint> reply = call;
        error = reply.error();
        granted.Cookie = reply.isError() ? 0 : reply.value();
    }
    if (error.isValid()) {
        // A portal that did not answer in time may still have made the request.
        if (service == svPortal && NoAnswer(error))
            Release(granted, false);
        // Follows the order of TService: after svPowerManagement comes svNone, for which Ask
        // returns with nothing held.
        if (FPlaying)
            Ask(static_cast<TService>(service + 1));
        return;
    }
    // If "A" was asked and the reason is now "B", the grant is released and the portal asked again
    // with "B". Stopping and restarting with "A" before the reply keeps the grant.
    if (FPlaying && reason == FReason) {
        FHold = granted;
        return;
    }
    Release(granted, false);
    if (FPlaying)
        Ask(svPortal);
}

// Gives back the hold passed in and leaves FHold alone, since Answered also passes grants that
// were never stored.
void TSuspendInhibitor::Release(const THold& hold, bool wait)
{
    QDBusMessage call;
    switch (hold.Service) {
    case svPortal:
        // The portal has no cookie: Close goes to the request object's own path.
        call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalName), hold.Handle,
                                              QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        break;
    case svGnome:
        call = QDBusMessage::createMethodCall(QString::fromLatin1(kGnomeName), QString::fromLatin1(kGnomePath),
                                              QString::fromLatin1(kGnomeName), QStringLiteral("Uninhibit"));
        call << hold.Cookie;
        break;
    case svPowerManagement:
        // D-Bus method names are case-sensitive: this service has "UnInhibit", GNOME's has
        // "Uninhibit".
        call = QDBusMessage::createMethodCall(QString::fromLatin1(kPowerName), QString::fromLatin1(kPowerPath),
                                              QString::fromLatin1(kPowerInterface), QStringLiteral("UnInhibit"));
        call << hold.Cookie;
        break;
    case svNone:
        return;
    }
    call.setAutoStartService(false);
    // Blocking waits for the reply or the time limit; send() queues the message and returns. A
    // failure is ignored either way.
    if (wait)
        FBus.call(call, QDBus::Block, kReleaseWaitMs);
    else
        FBus.send(call);
}
