// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's base folders as the XDG base-directory rules name them, and the mode they are made with.

#include "SysUtils.h"

// $variable when it holds an absolute path, else $HOME/belowHome (the password entry's home when
// HOME is unset or empty): a relative value is ignored, as the rules ask. Ends in "/".
String XdgBaseFolder(const char* variable, const char* belowHome);

// Makes folder and the folders missing above it with mode 0700, as the rules ask; leaves those
// that are there as they are. A failure is left to the write that follows, which reports it.
void MakePrivateFolder(const String& folder);
