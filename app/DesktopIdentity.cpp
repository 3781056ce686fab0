// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopIdentity.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>

#include "ApplicationId.h"

void SetDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ApplicationId));
    // The same pictures as the installed theme's, compiled in: resources/hicolor/<size>/apps/.
    QIcon icon;
    const QString name = QString::fromLatin1(ApplicationId) + QStringLiteral(".png");
    // Sizes are found by file name in the folders below, so a new size needs only its picture
    // among the resources.
    QDirIterator sizes(QStringLiteral(":/resources/hicolor"), {name}, QDir::Files, QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    // Set once, after the loop, when the icon holds each size found.
    QGuiApplication::setWindowIcon(icon);
}
