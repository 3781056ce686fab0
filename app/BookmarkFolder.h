// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where Save Bookmark writes. A copy of the program in a folder its user may create
// files in (a USB stick, an unpacked archive) keeps its bookmarks beside itself; an
// installed one keeps them in the user's data folder, even where its user may write
// beside it (root in /usr/bin), so that removing the package leaves nothing behind.

#include "SysUtils.h"

// Whether folder (ending in "/") is where installed programs live: installBinFolder (the
// install prefix's bin folder), /usr/bin/, /usr/local/bin/, /bin/ or /opt/<name>/bin/.
bool IsInstalledFolder(const String& folder, const String& installBinFolder);

// Whether folder (ending in "/") is a tree CMake builds into: one holding CMakeCache.txt.
bool IsBuildTree(const String& folder);

// exeFolder (ending in "/") when it is no installed folder, the install prefix being the
// one the build was configured with, nor a build tree, and the user may create files there, as access(W_OK)
// says (which also sees a read-only mount); else $XDG_DATA_HOME/<application id>/bookmarks/,
// with ~/.local/share for an unset, empty or relative XDG_DATA_HOME.
String BookmarkFolderFor(const String& exeFolder);

// Makes folder and the folders missing above it with mode 0700, as the data folders'
// rules ask; nothing when it is there. A failure is left to the save that follows,
// whose "Cannot create file" names the path.
void MakeBookmarkFolder(const String& folder);
