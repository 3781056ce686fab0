// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include "OutsideName.h"
#include "TMpris2.h"

namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.tunorra";
constexpr int kTimeoutMs = 100;

// RequestName's DBUS_NAME_FLAG_DO_NOT_QUEUE, and its reply DBUS_REQUEST_NAME_REPLY_EXISTS: another
// connection holds the name and we are not queued for it.
constexpr uint kDoNotQueue = 4;
constexpr uint kNameExists = 3;

QDBusMessage Call(QDBusConnection& bus, QDBusMessage message)
{
    return bus.call(message, QDBus::Block, kTimeoutMs);
}

// The reply, or 0 when the bus gave none in time.
uint RequestName(QDBusConnection& bus)
{
    QDBusMessage request = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName");
    request << QString::fromLatin1(kBusName) << kDoNotQueue;
    const QDBusMessage reply = Call(bus, request);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().first().toUInt() : 0;
}

// True unless the running instance is gone or refused. A reply that is late still means the call
// is queued at the running instance, which will act on it; a file it could not open it shows in a box.
bool Taken(QDBusConnection& bus, QDBusMessage call)
{
    call.setAutoStartService(false);
    const QDBusMessage reply = Call(bus, call);
    return reply.type() == QDBusMessage::ReplyMessage || reply.errorName() == QLatin1String(TMpris2::kFailedError)
        || reply.errorName() == QDBusError::errorString(QDBusError::NoReply)
        || reply.errorName() == QDBusError::errorString(QDBusError::Timeout);
}

bool TakenOwn(QDBusConnection& bus, const char* method, double value)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, TMpris2::kObjectPath, TMpris2::kOwnInterface, method);
    call << value;
    return Taken(bus, call);
}

bool HandOverFile(QDBusConnection& bus, const THandOver& request)
{
    const String& fileName = request.FileName;
    QDBusMessage call;
    if (request.Resume || request.FromStart) {
        // The player's own methods: MPRIS has neither, and a file's bytes need no URI.
        call = QDBusMessage::createMethodCall(kBusName, TMpris2::kObjectPath, TMpris2::kOwnInterface,
                                              request.Resume ? "Resume" : "OpenFromStart");
        call << QByteArray(fileName.data(), qsizetype(fileName.size()));
    } else if (fileName.empty()) {
        call = QDBusMessage::createMethodCall(kBusName, TMpris2::kObjectPath, TMpris2::kRootInterface, "Raise");
    } else {
        call = QDBusMessage::createMethodCall(kBusName, TMpris2::kObjectPath, TMpris2::kPlayerInterface, "OpenUri");
        // The bytes percent-encoded: the running player opens exactly this file, UTF-8 or not.
        call << FileUriOf(fileName);
    }
    return Taken(bus, call);
}

bool HandOver(QDBusConnection& bus, const THandOver& request)
{
    if (request.SleepMinutes && !TakenOwn(bus, "SetSleepTimer", *request.SleepMinutes))
        return false;
    const bool settingsOnly = request.FileName.empty() && !request.Resume && (request.SleepMinutes || request.Speed);
    if (!settingsOnly && !HandOverFile(bus, request))
        return false;
    return !request.Speed || TakenOwn(bus, "SetSpeed", *request.Speed);
}

} // namespace

bool HandedToRunningPlayer(const THandOver& request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner");
    ask << QString::fromLatin1(kBusName);
    const QDBusMessage owned = Call(bus, ask);
    return owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty()
        && owned.arguments().first().toBool() && HandOver(bus, request);
}

bool HandOverOrServe(TMpris2& controls, const THandOver& request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Served before the name is taken, so a call that comes with the name finds the object.
    if (!bus.registerObject(TMpris2::kObjectPath, &controls, QDBusConnection::ExportAdaptors))
        return false;
    // Ours, or no answer in time: then the controls are served if the name comes later.
    if (RequestName(bus) != kNameExists)
        return false;
    bus.unregisterObject(TMpris2::kObjectPath);
    return HandOver(bus, request);
}
