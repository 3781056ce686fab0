// SPDX-License-Identifier: GPL-3.0-or-later
#include "DroppedFile.h"

#include <QMimeData>
#include <QUrl>

String DroppedFile(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return String();
    const QUrl& url = urls.front();
    // file://host/... names a file on that host.
    if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost"))
        return String();
    // Decoded from the percent-encoding by hand: the name need not be valid UTF-8.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}
