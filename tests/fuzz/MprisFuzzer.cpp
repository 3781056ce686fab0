// SPDX-License-Identifier: GPL-3.0-or-later
// The media controls' D-Bus surface in this process: the real window and TMpris2 served on a
// peer-to-peer connection, driven through QtDBus's own dispatch with random calls (methods,
// property reads and writes, unknown members) and arguments of the right and of the wrong type.
// Every call is answered; the position stays within the file; what OpenUri opens is exactly the
// bytes its URI encodes; xesam:url reads back as the file opened; and the name rule's URI gives back
// any bytes it was given.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include "FuzzCheck.h"
#include "OutsideName.h"
#include "TApplication.h"
#include "TAudioOutput.h"
#include "TMediaPlayer.h"
#include "TMpris2.h"
#include "TNullOutput.h"
#include "TPlayer.h"
#include "Unit1.h"

namespace {

// Error boxes are closed as soon as they show, so that a failing open does not wait for a user.
class TBoxCloser : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                QMetaObject::invokeMethod(box, [box] { box->done(0); }, Qt::QueuedConnection);
        return false;
    }
};

struct TWorld {
    QTemporaryDir Dir;
    String Mp3, Bookmark;
    TMpris2* Mpris = nullptr;
    QDBusConnection Client{QString()};
};

TWorld* World = nullptr;

const char* const kMembers[] = {"Raise", "Quit", "Next", "Previous", "Play", "Pause", "PlayPause", "Stop",
                                "Seek", "SetPosition", "OpenUri", "NoSuchMethod"};
const char* const kProperties[] = {"PlaybackStatus", "Rate", "Metadata", "Volume", "Position", "MinimumRate",
                                   "MaximumRate", "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause",
                                   "CanSeek", "CanControl", "Identity", "CanQuit", "NoSuchProperty"};

// Until the call is answered; the loop runs meanwhile, as the program's own would.
QDBusMessage Answer(const QDBusMessage& call)
{
    QDBusPendingCall pending = World->Client.asyncCall(call, 10000);
    const QDeadlineTimer deadline(20000);
    while (!pending.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Require(pending.isFinished(), "every call is answered");
    return pending.reply();
}

QVariant AnyArgument(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 6)) {
    case 0: return data.ConsumeIntegral<qlonglong>();
    case 1: return data.ConsumeFloatingPoint<double>();
    case 2: return data.ConsumeBool();
    case 3: return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/tunorra/Tunorra/Track/")
                                                       + QString::number(data.ConsumeIntegralInRange(0, 3))));
    case 4: return data.ConsumeIntegral<uint>();
    case 5: return QVariant::fromValue(QDBusVariant(data.ConsumeIntegral<int>()));
    default: return QString::fromStdString(data.ConsumeRandomLengthString(64));
    }
}

// A URI built of the pieces that matter: the scheme and host, escapes, the files there are.
QString AnyUri(FuzzedDataProvider& data)
{
    static const char* const starts[] = {"file://", "file://localhost", "file:", "http://host", ""};
    String uri = starts[data.ConsumeIntegralInRange<std::size_t>(0, std::size(starts) - 1)];
    const int pieces = data.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < pieces; ++i) {
        switch (data.ConsumeIntegralInRange(0, 6)) {
        case 0: uri += QByteArray::fromStdString(World->Mp3).toPercentEncoding("/").toStdString(); break;
        case 1: uri += QByteArray::fromStdString(World->Bookmark).toPercentEncoding("/").toStdString(); break;
        case 2: uri += "%00"; break;
        case 3: uri += "%FF"; break;
        case 4: uri += String(data.ConsumeIntegralInRange<std::size_t>(0, PATH_MAX + 16), 'a'); break;
        case 5: uri += "%0A%0D"; break;
        default: uri += data.ConsumeRandomLengthString(32);
        }
    }
    // A D-Bus string holds no NUL: the marshaller would send the text cut there.
    return QString::fromUtf8(uri.data(), static_cast<qsizetype>(std::min(uri.find('\0'), uri.size())));
}

void CheckPlayer()
{
    TPlayer& player = Form1->Player();
    if (!player.IsOpen())
        return;
    const std::int32_t position = player.Position();
    Require(position >= 0 && position <= player.Length(), "the position lies within the file");
    const QVariantMap metadata = World->Mpris->Metadata();
    const std::optional<String> url = FileNameOfUri(metadata.value(QStringLiteral("xesam:url")).toString());
    Require(url.has_value(), "xesam:url is a local file URI");
    const String& name = player.FileName();
    Require(*url == (name.starts_with('/') ? name : WorkingFolder() + "/" + name), "xesam:url names the file open");
}

void OneCall(FuzzedDataProvider& data)
{
    const char* player = TMpris2::kPlayerInterface;
    const QString path = QString::fromLatin1(TMpris2::kObjectPath);
    const bool wrongTypes = data.ConsumeIntegralInRange(0, 7) == 0;
    if (data.ConsumeIntegralInRange(0, 3) == 0) {
        // A property: read one, read all, or write one with any value.
        const QString property = QString::fromLatin1(kProperties[data.ConsumeIntegralInRange<std::size_t>(
            0, std::size(kProperties) - 1)]);
        const QString interface = QString::fromLatin1(data.ConsumeBool() ? player : TMpris2::kRootInterface);
        const int what = data.ConsumeIntegralInRange(0, 2);
        QDBusMessage call = QDBusMessage::createMethodCall(QString(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           what == 0 ? "Get" : what == 1 ? "GetAll" : "Set");
        call << interface;
        if (what != 1)
            call << property;
        if (what == 2)
            call << QVariant::fromValue(QDBusVariant(data.ConsumeBool() ? QVariant(data.ConsumeFloatingPoint<double>())
                                                                        : AnyArgument(data)));
        Answer(call);
        return;
    }
    const String member = kMembers[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kMembers) - 1)];
    QDBusMessage call = QDBusMessage::createMethodCall(QString(), path, QString::fromLatin1(player),
                                                       QString::fromStdString(member));
    QString uri;
    if (wrongTypes) {
        for (int i = data.ConsumeIntegralInRange(0, 3); i > 0; --i)
            call << AnyArgument(data);
    } else if (member == "Seek") {
        call << data.ConsumeIntegral<qlonglong>();
    } else if (member == "SetPosition") {
        // With nothing open, MPRIS's path for no track.
        const QVariant track = World->Mpris->Metadata().value("mpris:trackid");
        call << QVariant::fromValue(track.isValid() ? track.value<QDBusObjectPath>()
                                                    : QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))
             << data.ConsumeIntegral<qlonglong>();
    } else if (member == "OpenUri") {
        uri = AnyUri(data);
        call << uri;
    }
    const QDBusMessage reply = Answer(call);
    if (member == "OpenUri" && !wrongTypes && reply.type() == QDBusMessage::ReplyMessage) {
        const std::optional<String> name = FileNameOfUri(uri);
        Require(name && !NameFault(*name), "OpenUri takes only names the rule lets through");
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const bool bookmark = name->size() >= 4 && QByteArray::fromStdString(name->substr(name->size() - 4)).toLower() == ".bmk";
        if (!bookmark)
            Require(Form1->Player().FileName() == *name, "OpenUri opens exactly the bytes its URI encodes");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Nothing of this reaches the user's session: no bus of theirs, no display, no sound.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    mci::SetAudioOutput(mcitest::OpenNullOutput);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillo-fuzz", 1);
    // Never destroyed: libFuzzer ends the process with exit(), and the window's teardown then would
    // run after Qt's own statics are gone.
    auto* application = new TApplication(*argc, *argv);
    application->installEventFilter(new TBoxCloser);
    Application->CreateForm(Form1);
    Form1->show();

    World = new TWorld;
    const String dir = World->Dir.path().toStdString();
    World->Mp3 = dir + "/Talk \xff.mp3";
    std::ifstream in(QUILLO_FUZZ_MP3, std::ios::binary);
    std::ofstream(World->Mp3, std::ios::binary) << in.rdbuf();
    World->Bookmark = dir + "/Talk \xff.bmk";
    std::ofstream(World->Bookmark, std::ios::binary) << World->Mp3 << "\r\n500\r\n";

    // A server and a client of our own, in this process.
    auto* server = new QDBusServer(QStringLiteral("unix:tmpdir=") + World->Dir.path());
    World->Mpris = new TMpris2(Form1->Player(), Form1->Book(), Form1->Commands(),
                               {[] {}, [] {}, [](const std::exception& e) { Application->ShowExceptionLater(e); }});
    bool served = false;
    QObject::connect(server, &QDBusServer::newConnection, [&served](const QDBusConnection& connection) {
        QDBusConnection(connection).registerObject(TMpris2::kObjectPath, World->Mpris, QDBusConnection::ExportAdaptors);
        served = true;
    });
    World->Client = QDBusConnection::connectToPeer(server->address(), QStringLiteral("fuzz"));
    const QDeadlineTimer deadline(10000);
    while (!served && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Require(served && World->Client.isConnected(), "the peer connection is up");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    if (data.ConsumeBool()) {
        // The name rule alone: any bytes come back from the URI the hand-over makes of them.
        const String name = "/" + data.ConsumeRandomLengthString(PATH_MAX + 64);
        Require(FileNameOfUri(FileUriOf(name)) == name, "a name comes back from its URI byte for byte");
        const std::optional<String> fault = NameFault(name);
        Require(fault.has_value() == (name.find('\0') != String::npos || name.size() >= PATH_MAX),
                "refused exactly for a NUL or a name longer than the system takes");
    }
    for (int calls = data.ConsumeIntegralInRange(1, 8); calls > 0 && data.remaining_bytes() > 0; --calls) {
        OneCall(data);
        CheckPlayer();
    }
    QCoreApplication::sendPostedEvents();
    CheckPlayer();
    return 0;
}
