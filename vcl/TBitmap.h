// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An off-screen image of opaque RGB pixels (QImage, Format_RGB32) with its canvas.

#include <memory>

#include <QImage>

#include "TCanvas.h"
#include "TColor.h"

class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap();

    // A resize keeps the pixels at the top left and fills any added area with the
    // canvas's brush colour (white while the bitmap has no canvas yet). A width or
    // height of 0, or less, leaves an empty image.
    int Width() const { return FImage.width(); }
    void SetWidth(int value) { SetSize(value, Height()); }
    int Height() const { return FImage.height(); }
    void SetHeight(int value) { SetSize(Width(), value); }
    void SetSize(int width, int height);

    // Pixels per logical pixel of the screen the image is made for (1 until set): a
    // painter draws it at its size divided by this. The canvas draws in pixels either way.
    qreal DevicePixelRatio() const { return FDevicePixelRatio; }
    void SetDevicePixelRatio(qreal value);

    // When drawn with TCanvas::Draw, pixels that equal TransparentColor exactly
    // (white until set) leave the target unchanged.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value) { FTransparent = value; }
    TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TColor value) { FTransparentColor = value; }

    // Made on first use; the bitmap owns it.
    TCanvas* Canvas();
    const QImage& Image() const { return FImage; }

private:
    QImage FImage;
    std::unique_ptr<TCanvas> FCanvas;
    qreal FDevicePixelRatio = 1;
    bool FTransparent = false;
    TColor FTransparentColor = clWhite;
};
