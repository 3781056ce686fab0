#include "TGraphicControl.h"

#include <QPainter>

#include "HandleException.h"

TGraphicControl::TGraphicControl(QWidget* parent) : TControl(parent) {}

void TGraphicControl::Repaint()
{
    if (parentWidget() && isVisible())
        repaint();
}

void TGraphicControl::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    TCanvas canvas(&painter);
    canvas.Font()->Assign(*Font());
    FCanvas = &canvas;
    CallGuarded([this] { Paint(); });
    FCanvas = nullptr;
}
