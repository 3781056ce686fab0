// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a drop on the window may bring: one local file, which the window opens as a file
// named on the command line. Anything else (several files, a remote address, text) is
// refused while it is dragged, so the cursor says so and no box is needed.

#include "SysUtils.h"

class QMimeData;

// The file's path, byte for byte as the URL encodes it; empty when the drop is refused, also for
// a name the name rule refuses (OutsideName.h).
String DroppedFile(const QMimeData& data);
