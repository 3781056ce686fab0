// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A control's own surface on the screen, past Qt's backing store: TScreenImage on X11,
// TWaylandImage on Wayland. Owned by the control, as a child object.

#include <cstdint>

#include <QImage>

class TScreenSurface {
public:
    virtual ~TScreenSurface() = default;

    // Shows the control's picture; false where there is nowhere to show it yet (no window),
    // and Qt's painting should.
    virtual bool Repaint() = 0;
};

// A control's picture as two layers a compositor can put together itself, so that a picture
// that only moves sends no pixels: a still backdrop of the control's size and, over it, a strip
// whose left edge is at X, its pixels of the key colour letting the backdrop through. The
// picture is the control's paint exactly. Device pixels; a version changes with its image's
// pixels.
struct TScreenLayers {
    const QImage* Backdrop = nullptr;
    const QImage* Strip = nullptr;
    QRgb Key = 0;
    int X = 0;
    std::uint64_t BackdropVersion = 0;
    std::uint64_t StripVersion = 0;
};
