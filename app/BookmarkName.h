#pragma once
// The program's rule for naming a bookmark after its media file.

#include "SysUtils.h"

// A bookmark's base name: the file-name part after the last "\", "/" or ":" (a name may
// come from either system) less its last four characters, whatever they are; empty when
// it has four or fewer.
String BookmarkBaseNameOf(const String& mediaFileName);
