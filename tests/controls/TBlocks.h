// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "TBitmap.h"
#include "TGraphicControl.h"
#include "TScreenSurface.h"
#include "TestColors.h"

// A picture of a strip with see-through blocks over columns of colour, given as layers only
// while Offer is set: the surface must show the same pixels either way, and when it changes way.
class TBlocks : public TGraphicControl {
public:
    explicit TBlocks(QWidget* parent) : TGraphicControl(parent) { PaintOnScreen(); }

    bool Offer = true;
    int X = 0;  // the strip's left edge, in device pixels: from -W to 0, where the strip covers

    void Move(int by)
    {
        Build();
        X -= by;
        if (X < -FBackdrop.Width())
            X = 0;
        Repaint();
    }

protected:
    void Paint() override
    {
        Build();
        TBitmap frame;
        frame.SetSize(FBackdrop.Width(), FBackdrop.Height());
        frame.SetDevicePixelRatio(devicePixelRatioF());
        frame.Canvas()->CopyRect(Rect(0, 0, frame.Width(), frame.Height()), FBackdrop,
                                 Rect(0, 0, frame.Width(), frame.Height()));
        frame.Canvas()->Draw(X, 0, FStrip);
        Canvas()->Draw(0, 0, frame);
    }

    bool ScreenLayers(TScreenLayers& layers) override
    {
        Build();
        layers.Backdrop = &FBackdrop.Image();
        layers.Strip = &FStrip.Image();
        layers.Key = Rgb(FStrip.TransparentColor());
        layers.X = X;
        layers.BackdropVersion = layers.StripVersion = FVersion;
        return Offer;
    }

private:
    void Build()
    {
        const QSize size = (QSizeF(this->size()) * devicePixelRatioF()).toSize();
        if (size == QSize(FBackdrop.Width(), FBackdrop.Height()))
            return;
        ++FVersion;
        FBackdrop.SetSize(size.width(), size.height());
        for (int x = 0; x < size.width(); ++x) {
            FBackdrop.Canvas()->Brush().Color = RGB(x * 5 % 256, 128, 255 - x % 256);
            FBackdrop.Canvas()->FillRect(Rect(x, 0, x + 1, size.height()));
        }
        FStrip.SetSize(2 * size.width(), size.height());
        FStrip.SetTransparent(true);
        FStrip.SetTransparentColor(clLime);
        FStrip.Canvas()->Brush().Color = clNavy;
        FStrip.Canvas()->FillRect(Rect(0, 0, FStrip.Width(), size.height()));
        FStrip.Canvas()->Brush().Color = clLime;
        for (int x = 3; x < FStrip.Width(); x += 29)
            FStrip.Canvas()->FillRect(Rect(x, 2 + x % 5, x + 11, size.height() - 3));
    }

    TBitmap FBackdrop;
    TBitmap FStrip;
    std::uint64_t FVersion = 0;
};
