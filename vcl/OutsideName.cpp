// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutsideName.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include <QUrl>

// Turns file names between raw bytes, file URIs and display text, and tells why a name is
// unusable. FileNameOfUri and FileUriOf carry the bytes percent-encoded, so none is interpreted as
// UTF-8 on the way. FileUriOf leans on WorkingFolder for relative names. NameToShow goes one way
// only, since replaced bytes cannot be recovered.
std::optional<String> NameFault(std::string_view fileName)
{
    if (fileName.find('\0') != std::string_view::npos)
        return String("The file name holds a NUL byte");
    // The closing NUL takes one byte of the limit: with PATH_MAX at 4096, 4095 bytes pass and 4096
    // do not.
    if (fileName.size() >= PATH_MAX)
        return "The file name is longer than " + IntToStr(PATH_MAX - 1) + " bytes";
    return std::nullopt;
}

std::optional<String> FileNameOfUri(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return std::nullopt;
    // Still encoded, so that an escape that is no UTF-8 (%FF) reaches the decoding as it came.
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (!path.startsWith('/'))
        return std::nullopt;
    return QByteArray::fromPercentEncoding(path).toStdString();
}

String WorkingFolder()
{
    String folder(PATH_MAX, '\0');
    while (!getcwd(folder.data(), folder.size())) {
        // ERANGE means the buffer was too small, so it is doubled and tried again; other errors
        // end the search with an empty name.
        if (errno != ERANGE)
            return String();
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return folder;
}

QString FileUriOf(const String& fileName)
{
    const String absolute = fileName.starts_with('/') ? fileName : WorkingFolder() + "/" + fileName;
    const QByteArray bytes(absolute.data(), static_cast<qsizetype>(absolute.size()));
    return QLatin1String("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

QString NameToShow(const String& fileName)
{
    return QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size()));
}
