// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop tests' session bus: a dbus-daemon of the test's own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A dbus-daemon of the test's own, gone with it. The portal can be started on demand on it, as on
// a desktop; starting it only leaves a mark.
class TPrivateBus {
public:
    TPrivateBus()
    {
        const QString folder = FFolder.path();
        QDir().mkpath(folder + QStringLiteral("/services"));
        Write(folder + QStringLiteral("/services/portal.service"),
              "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/touch " + folder.toUtf8() + "/started\n");
        Write(folder + QStringLiteral("/bus.conf"),
              "<busconfig><type>session</type><listen>unix:path=" + folder.toUtf8() + "/bus</listen>"
              "<servicedir>" + folder.toUtf8() + "/services</servicedir><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n");
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + folder + QStringLiteral("/bus.conf"), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (FDaemon.waitForStarted() && FDaemon.waitForReadyRead(10000))
            FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~TPrivateBus()
    {
        FDaemon.kill();
        FDaemon.waitForFinished();
    }
    const QString& Address() const { return FAddress; }
    bool PortalStarted() const { return QFileInfo::exists(FFolder.filePath(QStringLiteral("started"))); }

private:
    static void Write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QTemporaryDir FFolder;
    QProcess FDaemon;
    QString FAddress;
};
