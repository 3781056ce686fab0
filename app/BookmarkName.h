// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's rule for naming a bookmark after its media file.

#include "SysUtils.h"

// A bookmark's base name: the file-name part after the last "/" less its last four
// characters, whatever they are; empty when it has four or fewer. ":" and "\" are
// ordinary characters of a Linux file name, so "Lecture 1: Intro.mp3" keeps its number.
String BookmarkBaseNameOf(const String& mediaFileName);
