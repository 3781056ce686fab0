// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A control without a surface of its own, drawn on its parent's: Qt paints it into
// the parent's backing store. Paint() draws on Canvas(), which exists only while a
// paint runs. A control that repaints often can ask for a surface of its own instead
// (PaintOnScreen): where the platform allows, its pictures then go straight to the
// screen.

#include <cstdint>

#include "TCanvas.h"
#include "TControl.h"

class TScreenSurface;
struct TScreenLayers;

class TGraphicControl : public TControl {
    Q_OBJECT

public:
    explicit TGraphicControl(QWidget* parent = nullptr);

    // Paints the control's rectangle at once, before returning. A control without a
    // parent or not visible has nothing to paint on, so nothing happens.
    void Repaint();
    // The picture as it is now, shown at dueMs on the steady clock by a display server that can
    // time it (TScreenSurface::RepaintAt); false where none can, and nothing happens. Sent with
    // FlushRepaints.
    bool RepaintAt(std::int64_t dueMs);
    void FlushRepaints();

protected:
    virtual void Paint() {}
    // Repaint() and the system's repaints draw through a surface of the control's own from now
    // on (TScreenImage on X11, TWaylandImage on Wayland), where there can be one.
    void PaintOnScreen();
    TCanvas* Canvas() const { return FCanvas; }
    // The picture Paint() would draw as layers (TScreenLayers), where the control can give them
    // for its present picture; a surface whose display server can put them together then
    // sends only what moved. The images stay as they are until the next paint or call.
    virtual bool ScreenLayers(TScreenLayers& /*layers*/) { return false; }

    void paintEvent(QPaintEvent* event) override;

private:
    void PaintOn(TCanvas& canvas);

    TCanvas* FCanvas = nullptr;
    TScreenSurface* FScreen = nullptr;
};
