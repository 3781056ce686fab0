// SPDX-License-Identifier: GPL-3.0-or-later
#include "DroppedFile.h"

#include <QMimeData>
#include <QUrl>

#include "OutsideName.h"

String DroppedFile(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1)
        return String();
    // Fully encoded, a byte that is not valid UTF-8 stays as its escape, such as %FF, instead of
    // being lost in decoding.
    const std::optional<String> fileName = FileNameOfUri(urls.front().toString(QUrl::FullyEncoded));
    return fileName && !NameFault(*fileName) ? *fileName : String();
}
