// SPDX-License-Identifier: GPL-3.0-or-later
#include "TWaylandImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <wayland-client.h>

#include "TExposure.h"
#include "viewporter-client.h"

namespace {

using namespace std::chrono_literals;

// A frame callback is asked for at most this often, only to learn whether the compositor shows the
// surface: each callback wakes Qt's event readers and the user-interface thread.
constexpr auto kAskFrameEvery = 250ms;
// Longer than a compositor that shows the surface takes to answer; with kAskFrameEvery, a surface
// shown nowhere stops the ticks within 300 ms. One that answers later only pauses them until it
// does, the text then put where the ticks would have moved it.
constexpr auto kNotShownAfter = 40ms;

QPlatformNativeInterface* Native()
{
    return QGuiApplication::platformName() == "wayland" ? QGuiApplication::platformNativeInterface() : nullptr;
}

void SayOnce(const char* missing)
{
    static bool said = false;
    if (!std::exchange(said, true))
        std::fprintf(stderr, "quillo: the Wayland compositor offers no %s: the marquee is drawn through Qt\n", missing);
}

} // namespace

// The compositor's globals, bound on a queue of our own.
struct TWaylandImage::TGlobals {
    wl_display* Display = nullptr;
    wl_event_queue* Queue = nullptr;
    wl_registry* Registry = nullptr;
    wl_compositor* Compositor = nullptr;
    wl_subcompositor* Subcompositor = nullptr;
    wl_shm* Shm = nullptr;
    wp_viewporter* Viewporter = nullptr;

    explicit TGlobals(wl_display* display) : Display(display), Queue(wl_display_create_queue(display))
    {
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), Queue);
        Registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        static const wl_registry_listener listener{
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
                static_cast<TGlobals*>(data)->Global(registry, name, interface, version);
            },
            [](void*, wl_registry*, std::uint32_t) {},
        };
        wl_registry_add_listener(Registry, &listener, this);
        wl_display_roundtrip_queue(Display, Queue);
    }

    ~TGlobals()
    {
        if (Viewporter)
            wp_viewporter_destroy(Viewporter);
        if (Shm)
            wl_shm_destroy(Shm);
        if (Subcompositor)
            wl_subcompositor_destroy(Subcompositor);
        if (Compositor)
            wl_compositor_destroy(Compositor);
        wl_registry_destroy(Registry);
        wl_event_queue_destroy(Queue);
    }

    void Global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
    {
        const auto bind = [&](const wl_interface& type, std::uint32_t want) {
            return wl_registry_bind(registry, name, &type, std::min(version, want));
        };
        // Version 4 brings damage in buffer pixels (and 3 the buffer's scale).
        if (!std::strcmp(interface, wl_compositor_interface.name) && version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
            Compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION));
        else if (!std::strcmp(interface, wl_subcompositor_interface.name))
            Subcompositor = static_cast<wl_subcompositor*>(bind(wl_subcompositor_interface, 1));
        else if (!std::strcmp(interface, wl_shm_interface.name))
            Shm = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
        else if (!std::strcmp(interface, wp_viewporter_interface.name))
            Viewporter = static_cast<wp_viewporter*>(bind(wp_viewporter_interface, 1));
    }
};

// One buffer in a shared-memory pool of its own. XRGB8888 is Format_RGB32 on a little-endian
// machine, ARGB8888 (premultiplied) Format_ARGB32_Premultiplied; every compositor takes both.
struct TWaylandImage::TShmBuffer {
    wl_buffer* Buffer = nullptr;
    uchar* Pixels = nullptr;
    QSize Size;
    std::size_t Bytes = 0;
    bool Busy = false;  // attached and not yet released, where the owner needs to know

    TShmBuffer(wl_shm* shm, QSize size, std::uint32_t format, void* owner, const wl_buffer_listener& listener)
        : Size(size), Bytes(std::size_t(size.width()) * 4 * std::size_t(size.height()))
    {
        const int fd = memfd_create("quillo-marquee", MFD_CLOEXEC);
        void* memory = MAP_FAILED;
        if (fd < 0 || ftruncate(fd, off_t(Bytes)) != 0 ||
            (memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
            if (fd >= 0)
                close(fd);
            return;
        }
        Pixels = static_cast<uchar*>(memory);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(Bytes));
        Buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), size.width() * 4, format);
        wl_buffer_add_listener(Buffer, &listener, owner);
        // The buffer keeps the pool's memory; the compositor has its own mapping.
        wl_shm_pool_destroy(pool);
        close(fd);
    }

    ~TShmBuffer()
    {
        // A buffer the compositor still holds may go: its memory is not written again.
        if (Buffer)
            wl_buffer_destroy(Buffer);
        if (Pixels)
            munmap(Pixels, Bytes);
    }

    TShmBuffer(const TShmBuffer&) = delete;
    TShmBuffer& operator=(const TShmBuffer&) = delete;

    bool Usable() const { return Buffer != nullptr; }
    const QRgb* Row(int y) const
    {
        return reinterpret_cast<const QRgb*>(Pixels + std::size_t(y) * std::size_t(Size.width()) * 4);
    }
    QRgb* Row(int y) { return reinterpret_cast<QRgb*>(Pixels + std::size_t(y) * std::size_t(Size.width()) * 4); }
    QImage Image() const { return QImage(Pixels, Size.width(), Size.height(), Size.width() * 4, QImage::Format_RGB32); }
};

// Two opaque buffers of one size taking turns, for pictures painted whole.
struct TWaylandImage::TBuffers {
    QSize Size;
    std::unique_ptr<TShmBuffer> Buffer[2];
    TShmBuffer* Shown = nullptr;

    TBuffers(wl_shm* shm, QSize size, void* owner, const wl_buffer_listener& listener) : Size(size)
    {
        for (auto& b : Buffer)
            b = std::make_unique<TShmBuffer>(shm, size, WL_SHM_FORMAT_XRGB8888, owner, listener);
    }

    bool Usable() const { return Buffer[0]->Usable() && Buffer[1]->Usable(); }

    // A buffer to paint the next picture in: not the one shown, which the next commit is compared
    // with, though a compositor that copies the pixels at once (mutter) has released that one too.
    TShmBuffer* Free()
    {
        for (auto& b : Buffer)
            if (!b->Busy && b.get() != Shown)
                return b.get();
        return nullptr;
    }

    // The bounding rectangle of the pixels where a and b differ.
    QRect Changed(const TShmBuffer& a, const TShmBuffer& b) const
    {
        QRect changed;
        const int w = Size.width();
        for (int y = 0; y < Size.height(); ++y) {
            const QRgb* rowA = a.Row(y);
            const QRgb* rowB = b.Row(y);
            if (!std::memcmp(rowA, rowB, std::size_t(w) * 4))
                continue;
            int left = 0;
            while (rowA[left] == rowB[left])
                ++left;
            int right = w - 1;
            while (rowA[right] == rowB[right])
                --right;
            changed |= QRect(left, y, right - left + 1, 1);
        }
        return changed;
    }
};

TWaylandImage* TWaylandImage::Create(QWidget* control, TPaint paint, TLayersOf layers)
{
    QPlatformNativeInterface* native = Native();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display || Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return nullptr;
    auto globals = std::make_unique<TGlobals>(display);
    const char* missing = !globals->Compositor      ? "wl_compositor of version 4"
                          : !globals->Subcompositor ? "wl_subcompositor"
                          : !globals->Shm           ? "wl_shm"
                                                    : nullptr;
    if (missing) {
        SayOnce(missing);
        return nullptr;
    }
    return new TWaylandImage(control, std::move(paint), std::move(layers), std::move(globals));
}

TWaylandImage::TWaylandImage(QWidget* control, TPaint paint, TLayersOf layers, std::unique_ptr<TGlobals> globals)
    : QObject(control), FControl(control), FPaint(std::move(paint)), FLayersOf(std::move(layers)),
      FGlobals(std::move(globals))
{
    // Qt's reader wakes the loop after each read, so events for our queue are dispatched before
    // it sleeps again.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TWaylandImage::Dispatch);
    FFrameLate.setSingleShot(true);
    FFrameLate.setInterval(kNotShownAfter);
    connect(&FFrameLate, &QTimer::timeout, this, [this] {
        // The callback may be read and not yet dispatched.
        Dispatch();
        if (FFrame)
            SetShown(false);
    });
    FControl->installEventFilter(this);
}

TWaylandImage::~TWaylandImage()
{
    // The control is going: nothing to tell it.
    FShown = true;
    Detach();
}

bool TWaylandImage::eventFilter(QObject* watched, QEvent* event)
{
    // Qt destroys a window's wl_surface when it hides the window.
    if (event->type() == QEvent::Hide || (watched == FControl && event->type() == QEvent::ParentChange))
        Detach();
    // Follows the control at once: no picture may come before the compositor shows it again.
    else if (watched == FControl && event->type() == QEvent::Move && FSubsurface)
        Place();
    return QObject::eventFilter(watched, event);
}

void TWaylandImage::Dispatch()
{
    wl_display_dispatch_queue_pending(FGlobals->Display, FGlobals->Queue);
}

bool TWaylandImage::Attach()
{
    QWidget* top = FControl->window();
    if (top != FTop) {
        Detach();
        if (FTop && FTop != FControl)
            FTop->removeEventFilter(this);
        FTop = top;
        if (FTop != FControl)
            FTop->installEventFilter(this);
    }
    QWindow* window = top->windowHandle();
    auto* parent = window && window->handle() && FControl->isVisible()
                       ? static_cast<wl_surface*>(Native()->nativeResourceForWindow("surface", window))
                       : nullptr;
    if (parent != FParent)
        Detach();
    if (!parent)
        return false;
    const int scale = std::max(1, int(window->handle()->devicePixelRatio()));
    if (FSurface && scale == FScale)
        return true;
    Detach();
    FParent = parent;
    FScale = scale;
    FSurface = wl_compositor_create_surface(FGlobals->Compositor);
    FSubsurface = wl_subcompositor_get_subsurface(FGlobals->Subcompositor, FSurface, parent);
    wl_subsurface_set_desync(FSubsurface);
    // Clicks and hovers go through to the window, whose control takes them.
    wl_region* none = wl_compositor_create_region(FGlobals->Compositor);
    wl_surface_set_input_region(FSurface, none);
    wl_region_destroy(none);
    wl_surface_set_buffer_scale(FSurface, FScale);
    FPosition = QPoint(-1, -1);
    return true;
}

void TWaylandImage::Detach()
{
    if (FFrame)
        wl_callback_destroy(std::exchange(FFrame, nullptr));
    FFrameLate.stop();
    FBuffers.reset();
    if (FViewport)
        wp_viewport_destroy(std::exchange(FViewport, nullptr));
    if (FStripSubsurface)
        wl_subsurface_destroy(std::exchange(FStripSubsurface, nullptr));
    if (FStripSurface)
        wl_surface_destroy(std::exchange(FStripSurface, nullptr));
    FBackdropBuffer.reset();
    FStripBuffer.reset();
    FRetired.clear();
    FLayered = false;
    FOpaque = QSize();
    if (FSubsurface)
        wl_subsurface_destroy(std::exchange(FSubsurface, nullptr));
    if (FSurface) {
        wl_surface_destroy(std::exchange(FSurface, nullptr));
        wl_display_flush(FGlobals->Display);
    }
    FParent = nullptr;
    FWanted = false;
    SetShown(true);
}

void TWaylandImage::Place()
{
    // In the window's surface: past Qt's own title bar, in Qt's scale over the compositor's.
    QWidget* top = FControl->window();
    const QMargins frame = top->windowHandle()->handle()->frameMargins();
    const qreal factor = FControl->devicePixelRatioF() / FScale;
    const QPoint position =
        QPoint(frame.left(), frame.top()) + (QPointF(FControl->mapTo(top, QPoint())) * factor).toPoint();
    if (position == FPosition)
        return;
    FPosition = position;
    wl_subsurface_set_position(FSubsurface, position.x(), position.y());
    // The position is the window surface's state, taken with its next commit, and Qt commits only
    // when it has painted something new. A commit of ours takes nothing else of Qt's: Qt sets its
    // buffer, damage and frame callback and commits them at once, on this thread.
    wl_surface_commit(FParent);
    wl_display_flush(FGlobals->Display);
}

bool TWaylandImage::Repaint()
{
    Dispatch();
    if (!Attach())
        return false;
    Place();
    Draw();
    return true;
}

void TWaylandImage::Draw()
{
    FWanted = false;
    const qreal ratio = FControl->devicePixelRatioF();
    const QSize size = (QSizeF(FControl->size()) * ratio).toSize();
    if (size.isEmpty() || size.width() % FScale || size.height() % FScale)
        return;
    SetOpaque(size);
    TScreenLayers layers;
    if (FGlobals->Viewporter && FLayersOf && FLayersOf(layers) && layers.Cover(size)) {
        DrawLayers(layers, size);
        return;
    }
    if (FLayered)
        Unlayer();
    if (!FBuffers || FBuffers->Size != size) {
        static const wl_buffer_listener listener{[](void* data, wl_buffer* buffer) {
            static_cast<TWaylandImage*>(data)->Released(buffer);
        }};
        FBuffers = std::make_unique<TBuffers>(FGlobals->Shm, size, this, listener);
        if (!FBuffers->Usable()) {
            FBuffers.reset();
            return;
        }
    }
    TShmBuffer* buffer = FBuffers->Free();
    if (!buffer) {
        FWanted = true;
        return;
    }
    {
        // A fresh wrapper for each picture: a copy of it kept anywhere would make the painter
        // detach from the shared memory.
        QImage image = buffer->Image();
        image.setDevicePixelRatio(ratio);
        TCanvas canvas(&image);
        FPaint(canvas);
    }
    const QRect changed = FBuffers->Shown ? FBuffers->Changed(*buffer, *FBuffers->Shown) : QRect(QPoint(), size);
    if (changed.isEmpty())
        return;
    wl_surface_attach(FSurface, buffer->Buffer, 0, 0);
    wl_surface_damage_buffer(FSurface, changed.x(), changed.y(), changed.width(), changed.height());
    ++FAttaches;
    Commit(FSurface, changed);
    buffer->Busy = true;
    FBuffers->Shown = buffer;
}

void TWaylandImage::Commit(wl_surface* surface, const QRect& damage)
{
    static const wl_callback_listener listener{[](void* data, wl_callback*, std::uint32_t) {
        static_cast<TWaylandImage*>(data)->FrameDone();
    }};
    const auto now = std::chrono::steady_clock::now();
    if (!FFrame && now - FFrameAsked >= kAskFrameEvery) {
        FFrame = wl_surface_frame(surface);
        wl_callback_add_listener(FFrame, &listener, this);
        FFrameAsked = now;
        FFrameLate.start();
    }
    wl_surface_commit(surface);
    wl_display_flush(FGlobals->Display);
    FDamage = damage;
    ++FCommits;
}

void TWaylandImage::SetOpaque(QSize size)
{
    if (size == FOpaque)
        return;
    FOpaque = size;
    wl_region* opaque = wl_compositor_create_region(FGlobals->Compositor);
    wl_region_add(opaque, 0, 0, size.width() / FScale, size.height() / FScale);
    wl_surface_set_opaque_region(FSurface, opaque);
    wl_region_destroy(opaque);
}

void TWaylandImage::DrawLayers(const TScreenLayers& layers, QSize size)
{
    static const wl_buffer_listener retired{[](void* data, wl_buffer* buffer) {
        static_cast<TWaylandImage*>(data)->LayerReleased(buffer);
    }};
    if (!FStripSurface) {
        FStripSurface = wl_compositor_create_surface(FGlobals->Compositor);
        FStripSubsurface = wl_subcompositor_get_subsurface(FGlobals->Subcompositor, FStripSurface, FSurface);
        wl_subsurface_set_desync(FStripSubsurface);
        wl_region* none = wl_compositor_create_region(FGlobals->Compositor);
        wl_surface_set_input_region(FStripSurface, none);
        wl_region_destroy(none);
        // Cropped in buffer pixels (scale 1), shown at the control's size: one buffer pixel to a
        // device pixel, as the backdrop's.
        FViewport = wp_viewporter_get_viewport(FGlobals->Viewporter, FStripSurface);
    }
    bool whole = !FLayered;
    if (whole || !FBackdropBuffer || FBackdropBuffer->Size != size || layers.BackdropVersion != FBackdropVersion) {
        auto buffer = std::make_unique<TShmBuffer>(FGlobals->Shm, size, WL_SHM_FORMAT_XRGB8888, this, retired);
        if (!buffer->Usable())
            return;
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(buffer->Row(y), layers.Backdrop->constScanLine(y), std::size_t(size.width()) * 4);
        wl_surface_attach(FSurface, buffer->Buffer, 0, 0);
        wl_surface_damage_buffer(FSurface, 0, 0, size.width(), size.height());
        wl_surface_commit(FSurface);
        ++FAttaches;
        Retire(std::move(FBackdropBuffer));
        FBackdropBuffer = std::move(buffer);
        FBackdropVersion = layers.BackdropVersion;
        whole = true;
    }
    const QImage& strip = *layers.Strip;
    if (whole || !FStripBuffer || FStripBuffer->Size != strip.size() || layers.StripVersion != FStripVersion) {
        auto buffer = std::make_unique<TShmBuffer>(FGlobals->Shm, strip.size(), WL_SHM_FORMAT_ARGB8888, this, retired);
        if (!buffer->Usable())
            return;
        for (int y = 0; y < strip.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
            QRgb* to = buffer->Row(y);
            for (int x = 0; x < strip.width(); ++x)
                to[x] = TScreenLayers::StripPixel(from[x], layers.Key);
        }
        wl_surface_attach(FStripSurface, buffer->Buffer, 0, 0);
        wl_surface_damage_buffer(FStripSurface, 0, 0, strip.width(), strip.height());
        ++FAttaches;
        Retire(std::move(FStripBuffer));
        FStripBuffer = std::move(buffer);
        FStripVersion = layers.StripVersion;
        whole = true;
    }
    const QRect changed = whole ? QRect(QPoint(), size) : Moved(FStripX, layers.X, size);
    if (changed.isEmpty())
        return;
    wp_viewport_set_source(FViewport, wl_fixed_from_int(-layers.X), 0, wl_fixed_from_int(size.width()),
                           wl_fixed_from_int(size.height()));
    wp_viewport_set_destination(FViewport, size.width() / FScale, size.height() / FScale);
    // In the surface's coordinates, outward.
    const int left = changed.left() / FScale;
    const int top = changed.top() / FScale;
    const int right = (changed.right() + FScale) / FScale;
    const int bottom = (changed.bottom() + FScale) / FScale;
    wl_surface_damage(FStripSurface, left, top, right - left, bottom - top);
    FLayered = true;
    FStripX = layers.X;
    Commit(FStripSurface, changed);
}

QRect TWaylandImage::Moved(int from, int to, QSize size) const
{
    QRect moved;
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* backdrop = FBackdropBuffer->Row(y);
        const QRgb* row = FStripBuffer->Row(y);
        const QRgb* before = row - from;
        const QRgb* after = row - to;
        // A clear strip pixel shows the backdrop's, which may equal an opaque one's.
        const auto same = [&](int x) {
            return before[x] == after[x] || (before[x] ? before[x] : backdrop[x] | 0xFF000000u) ==
                                                (after[x] ? after[x] : backdrop[x] | 0xFF000000u);
        };
        int left = 0;
        while (left < size.width() && same(left))
            ++left;
        if (left == size.width())
            continue;
        int right = size.width() - 1;
        while (same(right))
            --right;
        moved |= QRect(left, y, right - left + 1, 1);
    }
    return moved;
}

void TWaylandImage::Unlayer()
{
    // The strip's surface shows nothing until layers come back; the window's surface takes the
    // whole picture again, so its next commit is of everything.
    wl_surface_attach(FStripSurface, nullptr, 0, 0);
    wl_surface_commit(FStripSurface);
    Retire(std::move(FStripBuffer));
    Retire(std::move(FBackdropBuffer));
    FLayered = false;
    if (FBuffers)
        FBuffers->Shown = nullptr;
}

void TWaylandImage::Retire(std::unique_ptr<TShmBuffer> buffer)
{
    // The compositor may read a buffer until it releases it.
    if (buffer)
        FRetired.push_back(std::move(buffer));
}

void TWaylandImage::LayerReleased(wl_buffer* released)
{
    std::erase_if(FRetired, [&](const std::unique_ptr<TShmBuffer>& b) { return b->Buffer == released; });
}

void TWaylandImage::FrameDone()
{
    wl_callback_destroy(std::exchange(FFrame, nullptr));
    FFrameLate.stop();
    // Shown (again): the control ticks on, having caught up.
    SetShown(true);
}

void TWaylandImage::Released(wl_buffer* released)
{
    if (!FBuffers)
        return;
    for (auto& b : FBuffers->Buffer)
        if (b->Buffer == released)
            b->Busy = false;
    if (FWanted && FSurface)
        Draw();
}

void TWaylandImage::SetShown(bool shown)
{
    if (std::exchange(FShown, shown) != shown)
        TExposure::ReportSurfaceShown(FControl, shown);
}

QImage TWaylandImage::Image() const
{
    if (!FLayered)
        return FBuffers && FBuffers->Shown ? FBuffers->Shown->Image().copy() : QImage();
    // What the compositor makes of the layers.
    const QSize size = FBackdropBuffer->Size;
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* backdrop = FBackdropBuffer->Row(y);
        const QRgb* strip = FStripBuffer->Row(y) - FStripX;
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            to[x] = strip[x] ? strip[x] : backdrop[x] | 0xFF000000u;
    }
    return image;
}
