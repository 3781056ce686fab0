// SPDX-License-Identifier: GPL-3.0-or-later
#include "TScreenImage.h"

#include <algorithm>
#include <cstdint>

#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace {

constexpr std::uint8_t kDepth = 24;

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether an RGB32 image's bytes are the server's pixels as they stand: depth 24 stored in 32
// bits, rows padded to 32 bits, least significant byte first as on this machine.
bool ServerTakesRgb32(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        xcb_setup_roots_iterator(setup).data->root_depth != kDepth)
        return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == kDepth)
            return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    return false;
}

} // namespace

TScreenImage* TScreenImage::Create(QWidget* control, TPaint paint)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !ServerTakesRgb32(connection))
        return nullptr;
    return new TScreenImage(control, std::move(paint));
}

TScreenImage::TScreenImage(QWidget* control, TPaint paint) : QWidget(control), FPaint(std::move(paint))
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
}

TScreenImage::~TScreenImage()
{
    if (xcb_connection_t* connection = FGc ? Connection() : nullptr)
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
    Repaint();
}

bool TScreenImage::Repaint()
{
    if (!internalWinId())
        return false;
    const qreal ratio = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * ratio).toSize();
    if (FImage.size() != size || FImage.devicePixelRatio() != ratio) {
        FImage = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
        FImage.setDevicePixelRatio(ratio);
    }
    if (FImage.isNull())
        return true;
    TCanvas canvas(&FImage);
    FPaint(canvas);
    Send();
    return true;
}

void TScreenImage::Send()
{
    xcb_connection_t* connection = Connection();
    const auto window = xcb_window_t(internalWinId());
    if (!FGc) {
        FGc = xcb_generate_id(connection);
        xcb_create_gc(connection, FGc, window, 0, nullptr);
    }
    // A request holds at most the server's maximum length; a big picture goes in bands of rows.
    const auto stride = std::uint32_t(FImage.bytesPerLine());
    const std::uint64_t room = std::uint64_t{xcb_get_maximum_request_length(connection)} * 4 - sizeof(xcb_put_image_request_t);
    const int band = int(std::clamp<std::uint64_t>(room / stride, 1, std::uint64_t(FImage.height())));
    for (int y = 0; y < FImage.height(); y += band) {
        const int rows = std::min(band, FImage.height() - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, FGc, std::uint16_t(FImage.width()),
                      std::uint16_t(rows), 0, std::int16_t(y), 0, kDepth, stride * std::uint32_t(rows),
                      FImage.constScanLine(y));
    }
    xcb_flush(connection);
}
