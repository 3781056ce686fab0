#pragma once
// A control without a surface of its own, drawn on its parent's: Qt paints it into
// the parent's backing store. Paint() draws on Canvas(), which exists only while a
// paint runs.

#include "TCanvas.h"
#include "TControl.h"

class TGraphicControl : public TControl {
    Q_OBJECT

public:
    explicit TGraphicControl(QWidget* parent = nullptr);

    // Paints the control's rectangle at once, before returning. A control without a
    // parent or not visible has nothing to paint on, so nothing happens.
    void Repaint();

protected:
    virtual void Paint() {}
    TCanvas* Canvas() const { return FCanvas; }

    void paintEvent(QPaintEvent* event) override;

private:
    TCanvas* FCanvas = nullptr;
};
