// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SysUtils.h"

// The simple modal message box: the application title as caption, the text, no
// icon, one OK button (Enter and Escape), centred over the main window.
void ShowMessage(const String& text);
