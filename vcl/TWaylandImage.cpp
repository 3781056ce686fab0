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

namespace {

using namespace std::chrono_literals;

// Longer than any frame a compositor that shows the surface takes, even a loaded one.
constexpr auto kNotShownAfter = 100ms;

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
    }
};

// Two buffers of one size in one shared-memory pool; XRGB8888 is Format_RGB32 on a
// little-endian machine, and every compositor takes it.
struct TWaylandImage::TBuffers {
    struct TBuffer {
        wl_buffer* Buffer = nullptr;
        uchar* Pixels = nullptr;
        bool Busy = false;
    };

    QSize Size;
    int Stride;
    std::size_t Bytes;
    void* Memory = MAP_FAILED;
    TBuffer Buffer[2];
    TBuffer* Shown = nullptr;

    TBuffers(wl_shm* shm, QSize size, void* owner, const wl_buffer_listener& listener)
        : Size(size), Stride(size.width() * 4), Bytes(std::size_t(Stride) * std::size_t(size.height()))
    {
        const int fd = memfd_create("quillo-marquee", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(2 * Bytes)) != 0 ||
            (Memory = mmap(nullptr, 2 * Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
            if (fd >= 0)
                close(fd);
            return;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(2 * Bytes));
        for (int i = 0; i < 2; ++i) {
            Buffer[i].Pixels = static_cast<uchar*>(Memory) + std::size_t(i) * Bytes;
            Buffer[i].Buffer = wl_shm_pool_create_buffer(pool, int(std::size_t(i) * Bytes), size.width(),
                                                         size.height(), Stride, WL_SHM_FORMAT_XRGB8888);
            wl_buffer_add_listener(Buffer[i].Buffer, &listener, owner);
        }
        // The buffers keep the pool's memory; the compositor has its own mapping.
        wl_shm_pool_destroy(pool);
        close(fd);
    }

    ~TBuffers()
    {
        // A buffer the compositor still holds may go: its memory is not written again.
        for (TBuffer& b : Buffer)
            if (b.Buffer)
                wl_buffer_destroy(b.Buffer);
        if (Memory != MAP_FAILED)
            munmap(Memory, 2 * Bytes);
    }

    bool Usable() const { return Memory != MAP_FAILED; }

    // A buffer to paint the next picture in: not the one shown, which the next commit is compared
    // with, though a compositor that copies the pixels at once (mutter) has released that one too.
    TBuffer* Free()
    {
        for (TBuffer& b : Buffer)
            if (!b.Busy && &b != Shown)
                return &b;
        return nullptr;
    }

    QImage Image(const TBuffer& b) const
    {
        return QImage(b.Pixels, Size.width(), Size.height(), Stride, QImage::Format_RGB32);
    }

    // The bounding rectangle of the pixels where a and b differ.
    QRect Changed(const TBuffer& a, const TBuffer& b) const
    {
        QRect changed;
        const int w = Size.width();
        for (int y = 0; y < Size.height(); ++y) {
            const auto* rowA = reinterpret_cast<const std::uint32_t*>(a.Pixels + std::size_t(y) * std::size_t(Stride));
            const auto* rowB = reinterpret_cast<const std::uint32_t*>(b.Pixels + std::size_t(y) * std::size_t(Stride));
            if (!std::memcmp(rowA, rowB, std::size_t(Stride)))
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

TWaylandImage* TWaylandImage::Create(QWidget* control, TPaint paint)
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
    return new TWaylandImage(control, std::move(paint), std::move(globals));
}

TWaylandImage::TWaylandImage(QWidget* control, TPaint paint, std::unique_ptr<TGlobals> globals)
    : QObject(control), FControl(control), FPaint(std::move(paint)), FGlobals(std::move(globals))
{
    // Qt's reader wakes the loop after each read, so events for our queue are dispatched before
    // it sleeps again.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TWaylandImage::Dispatch);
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
    FBuffers.reset();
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
    if (FFrame) {
        FWanted = true;
        if (std::chrono::steady_clock::now() - FFrameAsked >= kNotShownAfter)
            SetShown(false);
        return true;
    }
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
    if (!FBuffers || FBuffers->Size != size) {
        static const wl_buffer_listener listener{[](void* data, wl_buffer* buffer) {
            static_cast<TWaylandImage*>(data)->Released(buffer);
        }};
        FBuffers = std::make_unique<TBuffers>(FGlobals->Shm, size, this, listener);
        if (!FBuffers->Usable()) {
            FBuffers.reset();
            return;
        }
        wl_region* opaque = wl_compositor_create_region(FGlobals->Compositor);
        wl_region_add(opaque, 0, 0, size.width() / FScale, size.height() / FScale);
        wl_surface_set_opaque_region(FSurface, opaque);
        wl_region_destroy(opaque);
    }
    TBuffers::TBuffer* buffer = FBuffers->Free();
    if (!buffer) {
        FWanted = true;
        return;
    }
    {
        // A fresh wrapper for each picture: a copy of it kept anywhere would make the painter
        // detach from the shared memory.
        QImage image = FBuffers->Image(*buffer);
        image.setDevicePixelRatio(ratio);
        TCanvas canvas(&image);
        FPaint(canvas);
    }
    const QRect changed = FBuffers->Shown ? FBuffers->Changed(*buffer, *FBuffers->Shown) : QRect(QPoint(), size);
    if (changed.isEmpty())
        return;
    wl_surface_attach(FSurface, buffer->Buffer, 0, 0);
    wl_surface_damage_buffer(FSurface, changed.x(), changed.y(), changed.width(), changed.height());
    static const wl_callback_listener listener{[](void* data, wl_callback*, std::uint32_t) {
        static_cast<TWaylandImage*>(data)->FrameDone();
    }};
    FFrame = wl_surface_frame(FSurface);
    wl_callback_add_listener(FFrame, &listener, this);
    FFrameAsked = std::chrono::steady_clock::now();
    wl_surface_commit(FSurface);
    wl_display_flush(FGlobals->Display);
    buffer->Busy = true;
    FBuffers->Shown = buffer;
    FDamage = changed;
    ++FCommits;
}

void TWaylandImage::FrameDone()
{
    wl_callback_destroy(std::exchange(FFrame, nullptr));
    // Shown again: the control catches up and ticks on, and the picture asked for meanwhile goes.
    SetShown(true);
    if (FWanted && FSurface)
        Draw();
}

void TWaylandImage::Released(wl_buffer* released)
{
    if (!FBuffers)
        return;
    for (TBuffers::TBuffer& b : FBuffers->Buffer)
        if (b.Buffer == released)
            b.Busy = false;
    if (FWanted && !FFrame && FSurface)
        Draw();
}

void TWaylandImage::SetShown(bool shown)
{
    if (std::exchange(FShown, shown) != shown)
        TExposure::ReportSurfaceShown(FControl, shown);
}

QImage TWaylandImage::Image() const
{
    return FBuffers && FBuffers->Shown ? FBuffers->Image(*FBuffers->Shown).copy() : QImage();
}
