// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's buttons by what they do: the layout names them BitBtn1 ... BitBtn6, and a
// test that clicks one should say which it means.

#include "TBitBtn.h"
#include "Unit1.h"

inline TBitBtn* OpenMp3Button() { return Form1->BitBtn1; }
inline TBitBtn* OpenBookmarkButton() { return Form1->BitBtn2; }
inline TBitBtn* SaveBookmarkButton() { return Form1->BitBtn3; }
inline TBitBtn* PlayButton() { return Form1->BitBtn4; }
inline TBitBtn* StopButton() { return Form1->BitBtn5; }
inline TBitBtn* AboutButton() { return Form1->BitBtn6; }
