// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's rules for a bookmark's media file name: the bookmark it is saved under, and
// whether the bookmark's first line can hold it.

#include "SysUtils.h"

// A bookmark's base name: the file-name part after the last "/" less its last four
// characters, whatever they are; empty when it has four or fewer. ":" and "\" are
// ordinary characters of a Linux file name, so "Lecture 1: Intro.mp3" keeps its number.
String BookmarkBaseNameOf(const String& mediaFileName);

// A bookmark reads its first line up to a line feed, a carriage return or a NUL, so a name
// holding one would reopen as another file or fail on its position: raises EFCreateError
// saying which it holds.
void CheckBookmarkLine(const String& mediaFileName);

// Whether a name from outside is a bookmark's: it ends in ".bmk", in any case.
bool IsBookmarkName(const String& fileName);
