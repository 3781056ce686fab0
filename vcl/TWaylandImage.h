// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The surface of a control that paints straight to the compositor under Wayland, as TScreenImage
// does on X11: a wl_subsurface of the window's wl_surface over the control, in desynchronised
// mode, its pictures in shared-memory buffers, past Qt's backing store and its commit of the whole
// window. Two buffers take turns, each reused once the compositor releases it; a commit damages
// only the pixels that differ from the picture shown, and none is made when none differ. The next
// commit waits for the compositor's frame callback, so pictures go at most as fast as it shows
// them. A callback missing for 100 ms means the surface is shown nowhere (minimized, another
// workspace): the control's exposure watch hears so (TExposure::ReportSurfaceShown) until the
// callback comes.
//
// User-interface thread only. Its Wayland objects live on an event queue of their own on Qt's
// connection, so that Qt's dispatching never runs them; Qt's reader thread reads the socket for
// both queues and wakes the event loop after each read, and this queue is dispatched when the
// loop is about to sleep and before each picture.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "TCanvas.h"
#include "TScreenSurface.h"

struct wl_buffer;
struct wl_callback;
struct wl_subsurface;
struct wl_surface;

class TWaylandImage : public QObject, public TScreenSurface {
    Q_OBJECT

public:
    using TPaint = std::function<void(TCanvas& canvas)>;

    // A surface over control that paint draws on, or null where the platform is not Wayland or the
    // compositor lacks what it needs (then one line on stderr says so, once): those keep Qt's
    // painting.
    static TWaylandImage* Create(QWidget* control, TPaint paint);
    ~TWaylandImage() override;
    TWaylandImage(const TWaylandImage&) = delete;
    TWaylandImage& operator=(const TWaylandImage&) = delete;

    // Paints and commits a picture now, or when the compositor has shown the last one; false
    // while the window has no surface (not shown yet).
    bool Repaint() override;

    // The picture committed last (a copy), the rectangle of it that commit damaged, in buffer
    // pixels, and how many commits there were.
    QImage Image() const;
    QRect Damage() const { return FDamage; }
    int Commits() const { return FCommits; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TGlobals;
    struct TBuffers;

    TWaylandImage(QWidget* control, TPaint paint, std::unique_ptr<TGlobals> globals);
    // Makes the subsurface on the window's present surface; false when there is none.
    bool Attach();
    // Drops the subsurface and its buffers: the window's surface is going or gone.
    void Detach();
    void Place();
    void Draw();
    void Dispatch();
    void SetShown(bool shown);

    void FrameDone();
    void Released(wl_buffer* buffer);

    QWidget* FControl;
    TPaint FPaint;
    std::unique_ptr<TGlobals> FGlobals;
    std::unique_ptr<TBuffers> FBuffers;
    QPointer<QWidget> FTop;
    wl_surface* FParent = nullptr;
    wl_surface* FSurface = nullptr;
    wl_subsurface* FSubsurface = nullptr;
    wl_callback* FFrame = nullptr;
    std::chrono::steady_clock::time_point FFrameAsked;
    QPoint FPosition;
    int FScale = 0;
    bool FWanted = false;
    bool FShown = true;
    QRect FDamage;
    int FCommits = 0;
};
