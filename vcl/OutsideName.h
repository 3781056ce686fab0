// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names that other programs hand the player: the command line, a drop, the media controls'
// OpenUri, a second instance's hand-over, a bookmark's first line. A name is bytes from where it
// enters to open(); it becomes text only to be shown. Each entry checks its name here, once,
// before anything (the marquee, the player) is touched.

#include <optional>

#include <QString>

#include "SysUtils.h"

// Why fileName cannot name a file, or nothing when it can: a NUL byte (the system would open the
// name cut there) or more bytes than the system takes in a path (PATH_MAX with its NUL).
std::optional<String> NameFault(std::string_view fileName);

// The bytes a local file URI names, its percent-escapes decoded to bytes and never read as UTF-8:
// "file:///PATH" or "file://localhost/PATH". Nothing for any other URI (another scheme or host, a
// relative path, a query or fragment). The result may still have a NameFault.
std::optional<String> FileNameOfUri(const QString& uri);

// "file://" and the name made absolute from the working folder, with every byte but letters, digits, "-._~" and "/"
// percent-encoded, so that FileNameOfUri gives back the same bytes whatever they are.
QString FileUriOf(const String& fileName);

// The working folder as the system names it; empty when it cannot be told.
String WorkingFolder();

// fileName as text to show: bytes that are not UTF-8 show as U+FFFD.
QString NameToShow(const String& fileName);
