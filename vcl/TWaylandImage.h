// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The surface of a control that paints straight to the compositor under Wayland, as TScreenImage
// does on X11: a wl_subsurface of the window's wl_surface over the control, in desynchronised
// mode, its pictures in shared-memory buffers, past Qt's backing store and its commit of the whole
// window. Two buffers take turns, each reused once the compositor releases it; a commit damages
// only the pixels that differ from the picture shown, and none is made when none differ. A
// control that gives its picture as layers (TScreenLayers), where the compositor crops
// (wp_viewporter), has them put together by the compositor instead: the backdrop in the
// subsurface's buffer, the strip in a second subsurface over it, cropped to the control; a
// picture that only moves is then a new crop and no buffer, so the compositor has none to
// release. Pictures go at the control's pace, each committed when it is made; a frame callback
// comes with a commit at most four times a second, only to learn whether the compositor shows the
// surface: one missing 40 ms after it was asked for means it is shown nowhere (minimized, another
// workspace), and the control's exposure watch hears so (TExposure::ReportSurfaceShown) until the
// callback comes.
//
// User-interface thread only. Its Wayland objects live on an event queue of their own on Qt's
// connection, so that Qt's dispatching never runs them; Qt's reader thread reads the socket for
// both queues and wakes the event loop after each read, and this queue is dispatched when the
// loop is about to sleep and before each picture.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "TCanvas.h"
#include "TScreenSurface.h"

struct wl_buffer;
struct wl_callback;
struct wl_subsurface;
struct wl_surface;
struct wp_viewport;

class TWaylandImage : public QObject, public TScreenSurface {
    Q_OBJECT

public:
    // A surface over control that paint draws on, or null where the platform is not Wayland or the
    // compositor lacks what it needs (then one line on stderr says so, once): those keep Qt's
    // painting.
    static TWaylandImage* Create(QWidget* control, TPaint paint, TLayersOf layers = {});
    ~TWaylandImage() override;
    TWaylandImage(const TWaylandImage&) = delete;
    TWaylandImage& operator=(const TWaylandImage&) = delete;

    // Paints and commits a picture now, or, where both buffers are still the compositor's, when
    // it releases one; false while the window has no surface (not shown yet).
    bool Repaint() override;

    // The picture committed last (a copy), the rectangle of it that commit damaged, in buffer
    // pixels, how many commits there were, and how many buffers they brought.
    QImage Image() const;
    QRect Damage() const { return FDamage; }
    int Commits() const { return FCommits; }
    int Attaches() const { return FAttaches; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TGlobals;
    struct TShmBuffer;
    struct TBuffers;

    TWaylandImage(QWidget* control, TPaint paint, TLayersOf layers, std::unique_ptr<TGlobals> globals);
    // Makes the subsurface on the window's present surface; false when there is none.
    bool Attach();
    // Drops the subsurface and its buffers: the window's surface is going or gone.
    void Detach();
    void Place();
    void Draw();
    void Commit(wl_surface* surface, const QRect& damage);
    void SetOpaque(QSize size);
    void DrawLayers(const TScreenLayers& layers, QSize size);
    // The bounding rectangle of what changes when the strip goes from x from to x to.
    QRect Moved(int from, int to, QSize size) const;
    void Unlayer();
    void Retire(std::unique_ptr<TShmBuffer> buffer);
    void LayerReleased(wl_buffer* buffer);
    void Dispatch();
    void SetShown(bool shown);

    void FrameDone();
    void Released(wl_buffer* buffer);

    QWidget* FControl;
    TPaint FPaint;
    TLayersOf FLayersOf;
    std::unique_ptr<TGlobals> FGlobals;
    std::unique_ptr<TBuffers> FBuffers;
    QPointer<QWidget> FTop;
    wl_surface* FParent = nullptr;
    wl_surface* FSurface = nullptr;
    wl_subsurface* FSubsurface = nullptr;
    wl_surface* FStripSurface = nullptr;
    wl_subsurface* FStripSubsurface = nullptr;
    wp_viewport* FViewport = nullptr;
    std::unique_ptr<TShmBuffer> FBackdropBuffer;
    std::unique_ptr<TShmBuffer> FStripBuffer;
    std::vector<std::unique_ptr<TShmBuffer>> FRetired;
    std::uint64_t FBackdropVersion = 0;
    std::uint64_t FStripVersion = 0;
    int FStripX = 0;
    bool FLayered = false;
    QSize FOpaque;
    wl_callback* FFrame = nullptr;
    std::chrono::steady_clock::time_point FFrameAsked;
    QTimer FFrameLate;  // runs while the frame asked for is not yet answered
    QPoint FPosition;
    int FScale = 0;
    bool FWanted = false;
    bool FShown = true;
    QRect FDamage;
    int FCommits = 0;
    int FAttaches = 0;
};
