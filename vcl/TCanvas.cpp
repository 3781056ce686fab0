// SPDX-License-Identifier: GPL-3.0-or-later
#include "TCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPolygon>

#include "TBitmap.h"

namespace {

// A copy of w x h pixels from (sx, sy) of the source to (dx, dy) of the target.
struct TSpan {
    int dx, dy, sx, sy, w, h;
};

// Clips a copy to both images. 64-bit, so offsets far outside either image cannot overflow.
std::optional<TSpan> ClipSpan(std::int64_t dx, std::int64_t dy, const TRect& sourceRect, QSize sourceSize,
                              QSize targetSize)
{
    std::int64_t sx = sourceRect.Left;
    std::int64_t sy = sourceRect.Top;
    std::int64_t w = std::int64_t{sourceRect.Right} - sourceRect.Left;
    std::int64_t h = std::int64_t{sourceRect.Bottom} - sourceRect.Top;
    const auto clipStart = [](std::int64_t& from, std::int64_t& to, std::int64_t& size) {
        if (from < 0) {
            to -= from;
            size += from;
            from = 0;
        }
    };
    clipStart(sx, dx, w);
    clipStart(sy, dy, h);
    clipStart(dx, sx, w);
    clipStart(dy, sy, h);
    w = std::min({w, sourceSize.width() - sx, targetSize.width() - dx});
    h = std::min({h, sourceSize.height() - sy, targetSize.height() - dy});
    if (w <= 0 || h <= 0)
        return std::nullopt;
    return TSpan{int(dx), int(dy), int(sx), int(sy), int(w), int(h)};
}

// Copies the pixels that differ from key. Branch-free on rows that cannot overlap, so
// the compiler vectorises it.
void KeyedRow(QRgb* __restrict to, const QRgb* __restrict from, int count, QRgb key)
{
    for (int i = 0; i < count; ++i) {
        const QRgb copy = -QRgb(((from[i] ^ key) & 0x00FFFFFFu) != 0);
        to[i] = (from[i] & copy) | (to[i] & ~copy);
    }
}

void CopyRows(QImage& target, const TSpan& s, const QImage& source, std::optional<QRgb> key)
{
    const qsizetype targetStride = target.bytesPerLine();
    const qsizetype sourceStride = source.bytesPerLine();
    uchar* targetRow = target.bits() + s.dy * targetStride + qsizetype{s.dx} * 4;
    const uchar* sourceRow = source.constBits() + s.sy * sourceStride + qsizetype{s.sx} * 4;
    for (int row = 0; row < s.h; ++row, targetRow += targetStride, sourceRow += sourceStride) {
        if (!key) {
            std::memcpy(targetRow, sourceRow, std::size_t(s.w) * 4);
            continue;
        }
        KeyedRow(reinterpret_cast<QRgb*>(targetRow), reinterpret_cast<const QRgb*>(sourceRow), s.w,
                 *key & 0x00FFFFFFu);
    }
}

// The part of a keyed image that a painter should draw: key pixels made fully see-through.
QImage KeyedCopy(const QImage& source, const TSpan& s, QRgb key)
{
    QImage part = source.copy(s.sx, s.sy, s.w, s.h).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < part.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            if (((line[x] ^ key) & 0x00FFFFFFu) == 0)
                line[x] = 0;
        }
    }
    return part;
}

QRgb ToRgb(TColor color)
{
    return ToQColor(color).rgb();
}

} // namespace

TCanvas::TCanvas(QImage* image) : FImage(image), FFont(std::make_unique<TFont>()) {}

TCanvas::TCanvas(QPainter* painter) : FPainter(painter), FFont(std::make_unique<TFont>()) {}

TCanvas::~TCanvas() = default;

template <typename F>
void TCanvas::Paint(F&& draw)
{
    const auto prepare = [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    };
    if (FPainter) {
        prepare(*FPainter);
        draw(*FPainter);
        return;
    }
    // An empty image has no paint engine; drawing on it changes nothing.
    if (!FImage || FImage->isNull())
        return;
    // A bitmap's canvas draws in its pixels, whatever screen the image is made for.
    const qreal ratio = FImage->devicePixelRatio();
    FImage->setDevicePixelRatio(1);
    {
        QPainter painter(FImage);
        prepare(painter);
        draw(painter);
    }
    FImage->setDevicePixelRatio(ratio);
}

QSize TCanvas::TargetSize() const
{
    if (FPainter)
        return FPainter->device() ? QSize(FPainter->device()->width(), FPainter->device()->height()) : QSize();
    return FImage ? FImage->size() : QSize();
}

void TCanvas::FillRect(const TRect& rect)
{
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    Paint([&](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), QColor::fromRgb(ToRgb(FBrush.Color)));
    });
}

void TCanvas::TextOut(int x, int y, const String& text)
{
    const QString qtext = QString::fromStdString(text);
    const QFont font = FFont->ToQFont();
    const QFontMetrics metrics(font);
    Paint([&](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(x, y, metrics.horizontalAdvance(qtext), metrics.height()),
                   QColor::fromRgb(ToRgb(FBrush.Color)));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setFont(font);
        p.setPen(QColor::fromRgb(ToRgb(FFont->Color())));
        p.drawText(x, y + metrics.ascent(), qtext);
    });
}

void TCanvas::GlyphsOut(qreal x, qreal y, const QGlyphRun& glyphs)
{
    Paint([&](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QColor::fromRgb(ToRgb(FFont->Color())));
        p.drawGlyphRun(QPointF(x, y), glyphs);
    });
}

int TCanvas::TextWidth(const String& text) const
{
    return QFontMetrics(FFont->ToQFont()).horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const String& /*text*/) const
{
    // The cell height of the font, whatever the letters, as the library reports it.
    return QFontMetrics(FFont->ToQFont()).height();
}

void TCanvas::MoveTo(int x, int y)
{
    FPenX = x;
    FPenY = y;
}

void TCanvas::LineTo(int x, int y)
{
    // Bresenham's walk, stopping before the end point; Qt's flat cap leaves out the
    // last pixel of its own drawing order, which for some directions is the start.
    const QSize size = TargetSize();
    QPolygon points;
    const std::int64_t dx = std::abs(std::int64_t{x} - FPenX);
    const std::int64_t dy = -std::abs(std::int64_t{y} - FPenY);
    const int stepX = FPenX < x ? 1 : -1;
    const int stepY = FPenY < y ? 1 : -1;
    std::int64_t error = dx + dy;
    for (int px = FPenX, py = FPenY; px != x || py != y;) {
        if (px >= 0 && py >= 0 && px < size.width() && py < size.height())
            points << QPoint(px, py);
        const std::int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += stepX;
        }
        if (twice <= dx) {
            error += dx;
            py += stepY;
        }
    }
    if (!points.isEmpty()) {
        Paint([&](QPainter& p) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setPen(QPen(QColor::fromRgb(ToRgb(FPen.Color)), 1));
            p.drawPoints(points);
        });
    }
    MoveTo(x, y);
}

void TCanvas::Draw(int x, int y, const TBitmap& graphic)
{
    std::optional<QRgb> key;
    if (graphic.Transparent())
        key = ToRgb(graphic.TransparentColor());
    CopyPixels(x, y, graphic.Image(), Rect(0, 0, graphic.Width(), graphic.Height()), key);
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect)
{
    TRect from = sourceRect;
    from.Right = from.Left + std::min(dest.Width(), sourceRect.Width());
    from.Bottom = from.Top + std::min(dest.Height(), sourceRect.Height());
    CopyPixels(dest.Left, dest.Top, source.Image(), from, std::nullopt);
}

void TCanvas::CopyPixels(int x, int y, const QImage& source, const TRect& sourceRect, std::optional<QRgb> key)
{
    if (source.isNull())
        return;
    if (!FPainter) {
        if (const auto span = ClipSpan(x, y, sourceRect, source.size(), TargetSize()))
            CopyRows(*FImage, *span, source, key);
        return;
    }
    // A painter works in logical pixels, where a source made for a pixel ratio r covers
    // its size / r: clip in the source's pixels, so that at equal ratios pixels map 1:1.
    const qreal ratio = source.devicePixelRatio();
    const QSize target = TargetSize();
    const auto span = ClipSpan(std::llround(x * ratio), std::llround(y * ratio), sourceRect, source.size(),
                               QSize(int(std::ceil(target.width() * ratio)), int(std::ceil(target.height() * ratio))));
    if (!span)
        return;
    const QRectF at(span->dx / ratio, span->dy / ratio, span->w / ratio, span->h / ratio);
    if (key) {
        FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        FPainter->drawImage(at, KeyedCopy(source, *span, *key));
    } else {
        FPainter->setCompositionMode(QPainter::CompositionMode_Source);
        FPainter->drawImage(at, source, QRectF(span->sx, span->sy, span->w, span->h));
    }
}
