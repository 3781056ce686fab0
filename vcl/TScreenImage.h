// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The surface of a control that paints straight to the screen: on X11 a native child window
// over the control whose pictures go to the X server with xcb_put_image, without Qt's backing
// store, its flush and its round trip each time. A picture is painted into an image of the
// control's size in device pixels and sent whole, so the window never shows half of one.
//
// User-interface thread only; it uses Qt's own xcb connection.

#include <functional>

#include <QImage>
#include <QWidget>

#include "TCanvas.h"
#include "TScreenSurface.h"

class TScreenImage : public QWidget, public TScreenSurface {
    Q_OBJECT

public:
    using TPaint = std::function<void(TCanvas& canvas)>;

    // A surface over control that paint draws on, or null where the platform is not X11 or
    // its pixels are not 32-bit TrueColor in this machine's byte order: those keep Qt's painting.
    static TScreenImage* Create(QWidget* control, TPaint paint);
    ~TScreenImage() override;

    // Paints and sends the picture before returning; false while there is no native window yet.
    bool Repaint() override;
    // The picture sent last.
    const QImage& Image() const { return FImage; }

    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TScreenImage(QWidget* control, TPaint paint);
    void Send();

    TPaint FPaint;
    QImage FImage;
    unsigned int FGc = 0;
};
