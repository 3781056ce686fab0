// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a box or dialog opens: over the window it belongs to, where the listener looks.
// Qt centres a dialog before the window manager has framed it, and under X11 sends no
// position for it at all, so the manager puts it where it likes (openbox: the screen's
// top-left); nor does Qt keep a dialog within the screen (at 2x on 1280 x 800 it is taller).

class QWidget;

// Gives the top-level window a size that fits, frame and all, on owner's screen, then places
// its frame's centre on owner's frame's centre, kept whole on that screen. Until the window has
// been framed once its frame is taken to be owner's. Call it once the window has its size,
// before it is mapped; nothing happens when owner is not shown.
void CentreOver(QWidget& window, const QWidget& owner);
