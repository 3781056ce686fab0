// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drawing surface with the component library's brush, pen and font: the canvas of
// an off-screen TBitmap, or of a control while it paints. Copies between bitmaps run
// as scanline loops; the rest goes through QPainter with every smoothing off, so
// colours stay exact and keyed copies see only the colours that were drawn.

#include <memory>
#include <optional>

#include <QImage>

#include "SysUtils.h"
#include "TColor.h"
#include "TFont.h"
#include "Windows.h"

class QGlyphRun;
class QPainter;
class TBitmap;

struct TBrush {
    TColor Color = clWhite;
};

struct TPen {
    TColor Color = clBlack;
};

class TCanvas {
public:
    // The canvas of a bitmap, which keeps the image (and may resize it between calls).
    explicit TCanvas(QImage* image);
    // A paint in progress; the painter outlives the canvas.
    explicit TCanvas(QPainter* painter);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    ~TCanvas();

    TBrush& Brush() { return FBrush; }
    const TBrush& Brush() const { return FBrush; }
    TPen& Pen() { return FPen; }
    TFont* Font() const { return FFont.get(); }

    // Right and bottom edges excluded.
    void FillRect(const TRect& rect);
    // Top-left corner at (x, y) in the font's colour; the character cells take the brush colour.
    void TextOut(int x, int y, const String& text);
    // Glyphs laid out once (QTextLayout), at their positions from (x, y), in the font's colour, the
    // cells left as they are: text drawn in parts without laying it out again.
    void GlyphsOut(qreal x, qreal y, const QGlyphRun& glyphs);
    int TextWidth(const String& text) const;
    int TextHeight(const String& text) const;
    void MoveTo(int x, int y);
    // One pixel wide in the pen colour, up to the end point, which it leaves out.
    void LineTo(int x, int y);
    // The bitmap at its own size with its top-left corner at (x, y), clipped; pixels of a
    // transparent bitmap that equal its TransparentColor exactly leave the target unchanged.
    void Draw(int x, int y, const TBitmap& graphic);
    // Plain copy of sourceRect to dest's top-left corner, without stretching: of two
    // rectangles of different size, the overlap of their sizes is copied.
    void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);

private:
    template <typename F>
    void Paint(F&& draw);
    void CopyPixels(int x, int y, const QImage& source, const TRect& sourceRect, std::optional<QRgb> key);
    QSize TargetSize() const;

    QImage* FImage = nullptr;
    QPainter* FPainter = nullptr;
    TBrush FBrush;
    TPen FPen;
    std::unique_ptr<TFont> FFont;
    int FPenX = 0;
    int FPenY = 0;
};
