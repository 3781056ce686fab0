// SPDX-License-Identifier: GPL-3.0-or-later
#include "TGraphicControl.h"

#include <QPainter>

#include "HandleException.h"
#include "TScreenImage.h"
#include "TWaylandImage.h"

// Qt's paintEvent and a surface made by PaintOnScreen both draw through PaintOn, which lends
// Paint() a canvas for that one call. Without such a surface, Repaint falls back on Qt's
// synchronous repaint() and RepaintAt returns false.
TGraphicControl::TGraphicControl(QWidget* parent) : TControl(parent) {}

void TGraphicControl::Repaint()
{
    if (!parentWidget() || !isVisible())
        return;
    // Before its window exists the surface has nowhere to send to.
    if (!FScreen || !FScreen->Repaint())
        repaint();
}

bool TGraphicControl::RepaintAt(std::int64_t dueMs)
{
    return parentWidget() && isVisible() && FScreen && FScreen->RepaintAt(dueMs);
}

void TGraphicControl::FlushRepaints()
{
    if (FScreen)
        FScreen->Flush();
}

void TGraphicControl::PaintOnScreen()
{
    if (FScreen)
        return;
    const auto paint = [this](TCanvas& canvas) { PaintOn(canvas); };
    const auto layersOf = [this](TScreenLayers& layers) {
        bool given = false;
        // given starts false, so a ScreenLayers that raises counts as giving no layers.
        CallGuarded([&] { given = ScreenLayers(layers); });
        return given;
    };
    FScreen = TScreenImage::Create(this, paint, layersOf);
    // If this gives null too, painting stays with Qt.
    if (!FScreen)
        FScreen = TWaylandImage::Create(this, paint, layersOf);
}

void TGraphicControl::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    PaintOn(canvas);
}

void TGraphicControl::PaintOn(TCanvas& canvas)
{
    canvas.Font()->Assign(*Font());
    FCanvas = &canvas;
    CallGuarded([this] { Paint(); });
    // paintEvent's canvas is a local there, so a kept pointer would dangle.
    FCanvas = nullptr;
}
