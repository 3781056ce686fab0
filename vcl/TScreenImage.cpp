// SPDX-License-Identifier: GPL-3.0-or-later
#include "TScreenImage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include "Windows.h"

namespace {

constexpr std::uint8_t kDepth = 24;
constexpr std::uint8_t kAlphaDepth = 32;
// The protocol's coordinates are 16-bit and signed: a strip wider cannot be offset.
constexpr int kMaxStrip = std::numeric_limits<std::int16_t>::max();

template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

const xcb_screen_t* Screen(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

// Whether the server stores pixels of depth in 32 bits, rows padded to 32 bits.
bool StoredIn32Bits(const xcb_setup_t* setup, std::uint8_t depth)
{
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    return false;
}

// Whether an RGB32 image's bytes are the server's pixels as they stand: depth 24 stored in 32
// bits, least significant byte first as on this machine.
bool ServerTakesRgb32(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
           Screen(connection)->root_depth == kDepth && StoredIn32Bits(setup, kDepth);
}

// Sends the image's pixels into drawable at 0, 0; a request holds at most the server's maximum
// length, so a big image goes in bands of rows.
void PutImage(xcb_connection_t* connection, xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint8_t depth,
              const QImage& image)
{
    const auto stride = std::uint32_t(image.bytesPerLine());
    const std::uint64_t room = std::uint64_t{xcb_get_maximum_request_length(connection)} * 4 - sizeof(xcb_put_image_request_t);
    const int band = int(std::clamp<std::uint64_t>(room / stride, 1, std::uint64_t(image.height())));
    for (int y = 0; y < image.height(); y += band) {
        const int rows = std::min(band, image.height() - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, std::uint16_t(image.width()),
                      std::uint16_t(rows), 0, std::int16_t(y), 0, depth, stride * std::uint32_t(rows),
                      image.constScanLine(y));
    }
}

} // namespace

// The layers on the server's side: a pixmap for each, with a Render picture on it.
struct TScreenImage::TLayers {
    struct TPixmap {
        xcb_pixmap_t Pixmap = 0;
        xcb_render_picture_t Picture = 0;
        QSize Size;
    };
    // A picture put together ahead of the time the server is to copy it to the window.
    struct TSlot {
        TPixmap Frame;
        std::int64_t Due = std::numeric_limits<std::int64_t>::min();
    };
    // Enough for two periods of pictures given ahead, and those of the last tenth of a second,
    // whose copies may still wait for the server.
    static constexpr int kSlots = 24;
    static constexpr std::int64_t kSlotKept = 100;

    xcb_connection_t* Xcb;
    xcb_render_pictformat_t Rgb;
    xcb_render_pictformat_t Argb;
    xcb_gcontext_t AlphaGc = 0;  // for the strip's pixmap, whose depth the window's GC has not
    TPixmap Backdrop;
    TPixmap Strip;
    TPixmap Scratch;
    std::uint64_t BackdropVersion = 0;
    std::uint64_t StripVersion = 0;
    std::array<TSlot, kSlots> Slots;
    int X = 0;
    bool Shown = false;  // the window shows the scratch's picture

    TLayers(xcb_connection_t* connection, xcb_render_pictformat_t rgb, xcb_render_pictformat_t argb)
        : Xcb(connection), Rgb(rgb), Argb(argb)
    {
    }

    // Null where the server lacks Render, its formats for 24-bit RGB and 32-bit premultiplied
    // ARGB in this byte order, or pixmaps of depth 32.
    static std::unique_ptr<TLayers> Make(xcb_connection_t* connection)
    {
        const xcb_query_extension_reply_t* render = xcb_get_extension_data(connection, &xcb_render_id);
        if (!render || !render->present || !StoredIn32Bits(xcb_get_setup(connection), kAlphaDepth))
            return nullptr;
        bool alphaPixmaps = false;
        for (auto it = xcb_screen_allowed_depths_iterator(Screen(connection)); it.rem; xcb_depth_next(&it))
            alphaPixmaps = alphaPixmaps || it.data->depth == kAlphaDepth;
        // One round trip, made once for each control, before its window exists.
        const TReply<xcb_render_query_pict_formats_reply_t> formats(
            xcb_render_query_pict_formats_reply(connection, xcb_render_query_pict_formats(connection), nullptr),
            &std::free);
        if (!alphaPixmaps || !formats)
            return nullptr;
        xcb_render_pictformat_t rgb = 0;
        xcb_render_pictformat_t argb = 0;
        for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
             xcb_render_pictforminfo_next(&it)) {
            const xcb_render_pictforminfo_t& format = *it.data;
            const xcb_render_directformat_t& d = format.direct;
            if (format.type != XCB_RENDER_PICT_TYPE_DIRECT || d.red_shift != 16 || d.green_shift != 8 ||
                d.blue_shift != 0 || d.red_mask != 0xFF || d.green_mask != 0xFF || d.blue_mask != 0xFF)
                continue;
            if (format.depth == kDepth && d.alpha_mask == 0)
                rgb = format.id;
            else if (format.depth == kAlphaDepth && d.alpha_shift == 24 && d.alpha_mask == 0xFF)
                argb = format.id;
        }
        return rgb && argb ? std::make_unique<TLayers>(connection, rgb, argb) : nullptr;
    }

    ~TLayers()
    {
        // Where Qt's connection is gone, so is everything made on it.
        if (Connection() != Xcb)
            return;
        for (TPixmap* pixmap : {&Backdrop, &Strip, &Scratch})
            Free(*pixmap);
        for (TSlot& slot : Slots)
            Free(slot.Frame);
        if (AlphaGc)
            xcb_free_gc(Xcb, AlphaGc);
    }

    TLayers(const TLayers&) = delete;
    TLayers& operator=(const TLayers&) = delete;

    void Free(TPixmap& pixmap)
    {
        if (!pixmap.Pixmap)
            return;
        xcb_render_free_picture(Xcb, pixmap.Picture);
        xcb_free_pixmap(Xcb, pixmap.Pixmap);
        pixmap = TPixmap();
    }

    // Makes pixmap of size anew, unless it has that size; true when it did.
    bool Ensure(TPixmap& pixmap, QSize size, std::uint8_t depth, xcb_render_pictformat_t format)
    {
        if (pixmap.Pixmap && pixmap.Size == size)
            return false;
        Free(pixmap);
        pixmap.Pixmap = xcb_generate_id(Xcb);
        xcb_create_pixmap(Xcb, depth, pixmap.Pixmap, Screen(Xcb)->root, std::uint16_t(size.width()),
                          std::uint16_t(size.height()));
        pixmap.Picture = xcb_generate_id(Xcb);
        xcb_render_create_picture(Xcb, pixmap.Picture, pixmap.Pixmap, format, 0, nullptr);
        pixmap.Size = size;
        return true;
    }

    // Brings the server's backdrop and strip up to the layers; true when either changed.
    bool Upload(const TScreenLayers& layers, xcb_gcontext_t gc, QSize size)
    {
        bool changed = false;
        if (Ensure(Backdrop, size, kDepth, Rgb) || layers.BackdropVersion != BackdropVersion) {
            PutImage(Xcb, Backdrop.Pixmap, gc, kDepth, *layers.Backdrop);
            BackdropVersion = layers.BackdropVersion;
            changed = true;
        }
        const QImage& strip = *layers.Strip;
        if (Ensure(Strip, strip.size(), kAlphaDepth, Argb) || layers.StripVersion != StripVersion) {
            if (!AlphaGc) {
                AlphaGc = xcb_generate_id(Xcb);
                xcb_create_gc(Xcb, AlphaGc, Strip.Pixmap, 0, nullptr);
            }
            QImage pixels(strip.size(), QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < strip.height(); ++y) {
                const auto* from = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
                auto* to = reinterpret_cast<QRgb*>(pixels.scanLine(y));
                for (int x = 0; x < strip.width(); ++x)
                    to[x] = TScreenLayers::StripPixel(from[x], layers.Key);
            }
            PutImage(Xcb, Strip.Pixmap, AlphaGc, kAlphaDepth, pixels);
            StripVersion = layers.StripVersion;
            changed = true;
        }
        return changed;
    }

    // The picture of the layers at their offset, put together in into.
    void Compose(const TScreenLayers& layers, xcb_gcontext_t gc, QSize size, const TPixmap& into)
    {
        const auto width = std::uint16_t(size.width());
        const auto height = std::uint16_t(size.height());
        xcb_copy_area(Xcb, Backdrop.Pixmap, into.Pixmap, gc, 0, 0, 0, 0, width, height);
        xcb_render_composite(Xcb, XCB_RENDER_PICT_OP_OVER, Strip.Picture, XCB_NONE, into.Picture,
                             std::int16_t(-layers.X), 0, 0, 0, 0, 0, width, height);
    }

    void Show(const TScreenLayers& layers, xcb_window_t window, xcb_gcontext_t gc, QSize size, bool exposed)
    {
        const std::int64_t now = GetTickCount64();
        const bool timed = std::any_of(Slots.begin(), Slots.end(), [&](const TSlot& slot) { return slot.Due > now; });
        bool changed = Upload(layers, gc, size) || !Shown || layers.X != X;
        changed = Ensure(Scratch, size, kDepth, Rgb) || changed;
        // Pictures the server is to show later would cover this one: a picture given now, not for
        // its time, makes them this one.
        changed = changed || (timed && !exposed);
        const auto width = std::uint16_t(size.width());
        const auto height = std::uint16_t(size.height());
        if (changed) {
            Compose(layers, gc, size, Scratch);
            for (TSlot& slot : Slots)
                if (slot.Due > now && !exposed)
                    xcb_copy_area(Xcb, Scratch.Pixmap, slot.Frame.Pixmap, gc, 0, 0, 0, 0, width, height);
        }
        if (changed || exposed) {
            xcb_copy_area(Xcb, Scratch.Pixmap, window, gc, 0, 0, 0, 0, width, height);
            xcb_flush(Xcb);
        }
        X = layers.X;
        Shown = true;
    }

    // The picture of the layers put together into the slot due at dueMs, and the slot's copy to
    // the window asked of timeline unless it was for a picture given before for that time. False
    // where every slot waits for its time.
    bool ShowAt(const TScreenLayers& layers, xcb_window_t window, xcb_gcontext_t gc, QSize size, std::int64_t dueMs,
                TServerTimeline& timeline)
    {
        const std::int64_t now = GetTickCount64();
        auto slot = std::find_if(Slots.begin(), Slots.end(), [&](const TSlot& s) { return s.Due == dueMs; });
        const bool fresh = slot == Slots.end();
        if (fresh) {
            // A slot whose copy the server has surely made: its time long past.
            slot = std::min_element(Slots.begin(), Slots.end(),
                                    [](const TSlot& a, const TSlot& b) { return a.Due < b.Due; });
            if (slot->Due > now - kSlotKept)
                return false;
        }
        Upload(layers, gc, size);
        const bool made = Ensure(slot->Frame, size, kDepth, Rgb);
        Compose(layers, gc, size, slot->Frame);
        if (fresh || made)
            timeline.CopyAt(dueMs, slot->Frame.Pixmap, window, std::uint16_t(size.width()),
                            std::uint16_t(size.height()));
        slot->Due = dueMs;
        // The window shows the slots' pictures from now on, not the scratch's.
        Shown = false;
        return true;
    }

    QImage Read() const
    {
        const TReply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(Xcb,
                                xcb_get_image(Xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, Scratch.Pixmap, 0, 0,
                                              std::uint16_t(Scratch.Size.width()),
                                              std::uint16_t(Scratch.Size.height()), ~0u),
                                nullptr),
            &std::free);
        QImage image(Scratch.Size, QImage::Format_RGB32);
        if (!reply || xcb_get_image_data_length(reply.get()) != int(image.sizeInBytes()))
            return {};
        std::memcpy(image.bits(), xcb_get_image_data(reply.get()), std::size_t(image.sizeInBytes()));
        return image;
    }
};

TScreenImage* TScreenImage::Create(QWidget* control, TPaint paint, TLayersOf layers)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !ServerTakesRgb32(connection))
        return nullptr;
    auto server = layers ? TLayers::Make(connection) : nullptr;
    if (!server)
        layers = nullptr;
    return new TScreenImage(control, std::move(paint), std::move(layers), std::move(server));
}

TScreenImage::TScreenImage(QWidget* control, TPaint paint, TLayersOf layers, std::unique_ptr<TLayers> server)
    : QWidget(control), FPaint(std::move(paint)), FLayersOf(std::move(layers)), FLayers(std::move(server))
{
    // A window of its own, without making the scroll area and the control native as well; Qt
    // neither paints it into the backing store nor clears it.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Clicks and hovers belong to the control.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(control->rect());
    control->installEventFilter(this);
    // For every drawable of the screen's depth; a copy to the window must bring no exposure events.
    xcb_connection_t* connection = Connection();
    FGc = xcb_generate_id(connection);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(connection, FGc, Screen(connection)->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

TScreenImage::~TScreenImage()
{
    FLayers.reset();
    if (xcb_connection_t* connection = Connection())
        xcb_free_gc(connection, FGc);
}

bool TScreenImage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TScreenImage::paintEvent(QPaintEvent* /*event*/)
{
    if (internalWinId())
        Show(true);
}

bool TScreenImage::Repaint()
{
    if (!internalWinId())
        return false;
    Show(false);
    return true;
}

bool TScreenImage::RepaintAt(std::int64_t dueMs)
{
    if (!internalWinId() || !FLayers)
        return false;
    // One due already is shown at once, by the way that waits for no clock.
    if (dueMs <= GetTickCount64())
        return Repaint();
    const QSize size = DeviceSize();
    TScreenLayers layers;
    if (!Layers(size, layers))
        return false;
    if (!FTimeline && !FTimelineTried) {
        FTimelineTried = true;
        FTimeline = TServerTimeline::Open();
    }
    return FTimeline && FLayers->ShowAt(layers, xcb_window_t(internalWinId()), FGc, size, dueMs, *FTimeline);
}

void TScreenImage::Flush()
{
    // The pictures first, then the copies that show them.
    xcb_flush(Connection());
    if (FTimeline)
        FTimeline->Flush();
}

QSize TScreenImage::DeviceSize() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

bool TScreenImage::Layers(QSize size, TScreenLayers& layers) const
{
    return FLayers && !size.isEmpty() && FLayersOf(layers) && layers.Cover(size) && layers.Strip->width() <= kMaxStrip;
}

void TScreenImage::Show(bool exposed)
{
    const qreal ratio = devicePixelRatioF();
    const QSize size = DeviceSize();
    TScreenLayers layers;
    if (Layers(size, layers)) {
        FLayers->Show(layers, xcb_window_t(internalWinId()), FGc, size, exposed);
        return;
    }
    if (FLayers)
        FLayers->Shown = false;
    if (FImage.size() != size || FImage.devicePixelRatio() != ratio) {
        FImage = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
        FImage.setDevicePixelRatio(ratio);
    }
    if (FImage.isNull())
        return;
    TCanvas canvas(&FImage);
    FPaint(canvas);
    Send();
}

void TScreenImage::Send()
{
    xcb_connection_t* connection = Connection();
    PutImage(connection, xcb_window_t(internalWinId()), FGc, kDepth, FImage);
    xcb_flush(connection);
}

QImage TScreenImage::Image() const
{
    return FLayers && FLayers->Shown ? FLayers->Read() : FImage;
}
