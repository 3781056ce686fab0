// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A control's own surface on the screen, past Qt's backing store: TScreenImage on X11,
// TWaylandImage on Wayland. Owned by the control, as a child object.

#include <cstdint>
#include <functional>

#include <QImage>

class TCanvas;

// A control's picture as two layers a display server can put together itself, so that a picture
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

    // Whether they make the whole picture of a control of size (device pixels): the backdrop of
    // that size and the strip as high and covering it, as a server that crops the strip to the
    // control needs, both of opaque RGB pixels.
    bool Cover(QSize size) const
    {
        return Backdrop && Strip && Backdrop->size() == size && Backdrop->format() == QImage::Format_RGB32 &&
               Strip->format() == QImage::Format_RGB32 && Strip->height() == size.height() && X <= 0 &&
               std::int64_t{X} + Strip->width() >= size.width();
    }

    // A strip pixel as a server blends it, premultiplied ARGB: the key's clear, every other opaque,
    // so that the blend is exact.
    static QRgb StripPixel(QRgb pixel, QRgb key)
    {
        return ((pixel ^ key) & 0x00FFFFFFu) == 0 ? 0 : pixel | 0xFF000000u;
    }
};

class TScreenSurface {
public:
    using TPaint = std::function<void(TCanvas& canvas)>;
    // Fills in the control's present picture as layers; false where it has none.
    using TLayersOf = std::function<bool(TScreenLayers& layers)>;

    virtual ~TScreenSurface() = default;

    // Shows the control's picture; false where there is nowhere to show it yet (no window),
    // and Qt's painting should.
    virtual bool Repaint() = 0;
    // Shows the control's picture as it is now at dueMs on the steady clock, where the display
    // server can show it at that time itself (its layers put together by the server); a picture
    // given before for the same dueMs is replaced. Sent with Flush. False where it cannot: the
    // control then shows each picture when its time comes.
    virtual bool RepaintAt(std::int64_t /*dueMs*/) { return false; }
    virtual void Flush() {}
};
