// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The surface of a control that paints straight to the screen on X11: a native child window over
// the control, past Qt's backing store, its flush and its round trip each time.
//
// A control that gives its picture as layers (TScreenLayers) has the X server put them together
// (the Render extension): the backdrop and the strip go into pixmaps of the server's once, and
// again only when they change, and a picture that only moves is three requests of a few dozen
// bytes: the backdrop copied into a scratch pixmap, the strip blended over it at its new offset,
// the scratch copied to the window, so that the window never shows half a picture. A picture that
// neither moves nor changes sends nothing. Pictures known ahead (RepaintAt) are put together at
// once, each in a pixmap of its own, and copied to the window by the server at their times, so
// that the program sleeps between them (TServerTimeline); one shown at once takes the place of
// those still to come. Other pictures are painted into an image of the control's size in device
// pixels and sent whole (xcb_put_image).
//
// User-interface thread only; it uses Qt's own xcb connection, and the timeline's for the timed
// copies alone.

#include <memory>

#include <QImage>
#include <QWidget>

#include "TCanvas.h"
#include "TScreenSurface.h"
#include "TServerTimeline.h"

class TScreenImage : public QWidget, public TScreenSurface {
    Q_OBJECT

public:
    // A surface over control that paint draws on, or null where the platform is not X11 or
    // its pixels are not 32-bit TrueColor in this machine's byte order: those keep Qt's painting.
    // layers, where given, is asked first; a server without Render has them painted instead.
    static TScreenImage* Create(QWidget* control, TPaint paint, TLayersOf layers = {});
    ~TScreenImage() override;
    TScreenImage(const TScreenImage&) = delete;
    TScreenImage& operator=(const TScreenImage&) = delete;

    // Shows the picture before returning; false while there is no native window yet. Pictures
    // given for later (RepaintAt) and not shown yet become this one.
    bool Repaint() override;
    // Where the server puts the layers together: the picture put together at once in a pixmap of
    // its own, which the server copies to the window at dueMs (TServerTimeline).
    bool RepaintAt(std::int64_t dueMs) override;
    void Flush() override;
    // The picture shown last: the one sent, or the one the server put together from the layers,
    // read back from the server (which waits for its answer: for tests).
    QImage Image() const;

    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct TLayers;

    TScreenImage(QWidget* control, TPaint paint, TLayersOf layers, std::unique_ptr<TLayers> server);
    // exposed: the window's pixels are lost, and the picture goes again even where it is unchanged.
    void Show(bool exposed);
    void Send();
    QSize DeviceSize() const;
    // The control's layers, where the server can put them together for a picture of size.
    bool Layers(QSize size, TScreenLayers& layers) const;

    TPaint FPaint;
    TLayersOf FLayersOf;
    std::unique_ptr<TLayers> FLayers;
    QImage FImage;
    unsigned int FGc = 0;
    std::unique_ptr<TServerTimeline> FTimeline;
    bool FTimelineTried = false;
};
