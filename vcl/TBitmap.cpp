// SPDX-License-Identifier: GPL-3.0-or-later
#include "TBitmap.h"

#include <algorithm>
#include <cstring>

#include "SysUtils.h"

// Holds one image and a canvas, made on demand, that draws straight into it; a resize builds a new
// image and moves it into the same member.
TBitmap::TBitmap() = default;

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == Width() && height == Height())
        return;
    // One zero side loses both: after SetSize(5, 0) Width() is 0 too, so SetHeight(3) still leaves
    // it empty.
    if (width == 0 || height == 0) {
        FImage = QImage();
        return;
    }
    QImage next(width, height, QImage::Format_RGB32);
    // Thrown before FImage changes, so a failed resize keeps the old pixels.
    if (next.isNull())
        throw EOutOfResources(SysConst::SOutOfResources);
    next.setDevicePixelRatio(FDevicePixelRatio);
    next.fill(ToQColor(FCanvas ? FCanvas->Brush().Color : clWhite));
    const int keptWidth = std::min(width, Width());
    const int keptHeight = std::min(height, Height());
    for (int y = 0; y < keptHeight; ++y)
        std::memcpy(next.scanLine(y), FImage.constScanLine(y), std::size_t(keptWidth) * 4);
    // Move-assigned, so the canvas's pointer to FImage stays valid.
    FImage = std::move(next);
}

void TBitmap::SetDevicePixelRatio(qreal value)
{
    FDevicePixelRatio = value;
    // Does nothing on an empty image; the field carries the ratio to the next SetSize.
    FImage.setDevicePixelRatio(value);
}

TCanvas* TBitmap::Canvas()
{
    if (!FCanvas)
        FCanvas = std::make_unique<TCanvas>(&FImage);
    return FCanvas.get();
}
