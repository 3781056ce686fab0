// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A control's own surface on the screen, past Qt's backing store: TScreenImage on X11,
// TWaylandImage on Wayland. Owned by the control, as a child object.

class TScreenSurface {
public:
    virtual ~TScreenSurface() = default;

    // Shows the control's picture; false where there is nowhere to show it yet (no window),
    // and Qt's painting should.
    virtual bool Repaint() = 0;
};
