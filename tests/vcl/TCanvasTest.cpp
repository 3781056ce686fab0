// SPDX-License-Identifier: GPL-3.0-or-later
#include <climits>
#include <memory>
#include <set>
#include <utility>

#include <QPainter>
#include <gtest/gtest.h>

#include "TBitmap.h"
#include "TestColors.h"

namespace {

// A canvas of either kind on a white image: a bitmap's own canvas, or one over a
// painter, as a control gets while it paints. Both must draw the same pixels.
enum class TKind { Bitmap, Painter };

// Gives a test one canvas to draw on, whichever kind it asks for. A test draws through Canvas()
// first and calls Result() once at the end.
class TTarget {
public:
    TTarget(TKind kind, int w, int h)
    {
        if (kind == TKind::Bitmap) {
            // The canvas is taken from the sized bitmap, and FPainter stays null, which is how
            // Result() later tells the two kinds apart.
            FBitmap.SetSize(w, h);
            FCanvas = FBitmap.Canvas();
            return;
        }
        FImage = QImage(w, h, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so the white background must be filled in before the
        // painter starts.
        FImage.fill(Rgb(clWhite));
        FPainter = std::make_unique<QPainter>(&FImage);
        FOwnCanvas = std::make_unique<TCanvas>(FPainter.get());
        FCanvas = FOwnCanvas.get();
    }
    TCanvas& Canvas() { return *FCanvas; }
    // The pixels drawn so far; ends the paint of a painter canvas.
    QImage Result()
    {
        if (!FPainter)
            return FBitmap.Image();
        // The canvas was built on the painter, so it goes first. Destroying the painter then ends
        // painting on FImage before the image is handed out. FCanvas points to nothing valid after
        // this, so Canvas() must not be used again.
        FOwnCanvas.reset();
        FPainter.reset();
        return FImage;
    }

private:
    TBitmap FBitmap;
    // Declared before the painter and its canvas: members are destroyed in reverse order, so the
    // canvas goes first, then the painter, then the image painted on.
    QImage FImage;
    std::unique_ptr<QPainter> FPainter;
    std::unique_ptr<TCanvas> FOwnCanvas;
    // Not owned: points either to the canvas of FBitmap or to FOwnCanvas.
    TCanvas* FCanvas = nullptr;
};

using TPixels = std::set<std::pair<int, int>>;

// Collects coordinates in a set, so expected pixels can be listed in any order and a stray pixel
// fails the comparison just as a missing one does.
TPixels PixelsOf(const QImage& image, QRgb color)
{
    TPixels found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color)
                found.insert({x, y});
    return found;
}

// Becomes the last part of the test name, so a failure tells which kind of canvas drew wrongly.
// GoogleTest needs these names to be unique and free of blanks and punctuation.
std::string KindName(const ::testing::TestParamInfo<TKind>& info)
{
    return info.param == TKind::Bitmap ? "Bitmap" : "Painter";
}

class TCanvasTest : public ::testing::TestWithParam<TKind> {};

TEST_P(TCanvasTest, FillRectLeavesOutRightAndBottomEdges)
{
    struct TCase {
        TRect rect;
        TPixels expected;
    };
    // The first case covers x = 2 and 3 and y = 1 and 2, so column 4 and row 3 stay white.
    const TCase cases[] = {
        {Rect(2, 1, 4, 3), {{2, 1}, {3, 1}, {2, 2}, {3, 2}}},
        {Rect(-3, -3, 1, 1), {{0, 0}}},          // clipped to the image
        {Rect(3, 3, 3, 5), {}},                  // empty
        {Rect(4, 1, 2, 3), {}},                  // inverted
    };
    for (const auto& c : cases) {
        // A new target for each case, so that pixels of the case before cannot count for this one.
        TTarget target(GetParam(), 6, 5);
        target.Canvas().Brush().Color = clRed;
        target.Canvas().FillRect(c.rect);
        EXPECT_EQ(PixelsOf(target.Result(), Rgb(clRed)), c.expected)
            << c.rect.Left << "," << c.rect.Top << "," << c.rect.Right << "," << c.rect.Bottom;
    }
}

TEST_P(TCanvasTest, LineToLeavesOutItsEndPoint)
{
    struct TCase {
        int x0, y0, x1, y1;
        TPixels expected;
    };
    // The start point is drawn and the end point is not, whatever the direction: going up from (3,
    // 4) to (3, 1) colours rows 4, 3 and 2. The line to (5, 9) has its end point outside the 5
    // rows, so all five pixels of the column appear.
    const TCase cases[] = {
        {2, 0, 2, 4, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
        {3, 4, 3, 1, {{3, 4}, {3, 3}, {3, 2}}},
        {0, 3, 3, 3, {{0, 3}, {1, 3}, {2, 3}}},
        {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},
        {5, 0, 5, 9, {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}}},  // runs past the bottom
        {9, 0, 9, 5, {}},                                        // outside the image
    };
    for (const auto& c : cases) {
        TTarget target(GetParam(), 6, 5);
        target.Canvas().Pen().Color = clTeal;
        target.Canvas().MoveTo(c.x0, c.y0);
        target.Canvas().LineTo(c.x1, c.y1);
        EXPECT_EQ(PixelsOf(target.Result(), Rgb(clTeal)), c.expected)
            << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
    }
}

TEST_P(TCanvasTest, TextOutFillsCharacterCellsAndDrawsUnsmoothedGlyphs)
{
    TTarget target(GetParam(), 60, 20);
    TCanvas& canvas = target.Canvas();
    canvas.Brush().Color = clSilver;
    canvas.Font()->SetColor(clTeal);
    const int x = 3, y = 2;
    // The cell is measured on the canvas that draws, with the same font, so the loop below can
    // tell exactly which pixels TextOut may touch.
    const int w = canvas.TextWidth("Hg");
    const int h = canvas.TextHeight("Hg");
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    canvas.TextOut(x, y, "Hg");
    const QImage image = target.Result();
    int glyph = 0;
    for (int py = 0; py < image.height(); ++py) {
        for (int px = 0; px < image.width(); ++px) {
            const QRgb c = image.pixel(px, py);
            const bool inCell = px >= x && px < x + w && py >= y && py < y + h;
            if (!inCell) {
                // Outside the cell the white of the target must be untouched, so a background fill
                // one pixel too large fails here.
                EXPECT_EQ(c, Rgb(clWhite)) << px << "," << py;
                continue;
            }
            // Only brush and font colour: a smoothed edge would mix them.
            EXPECT_TRUE(c == Rgb(clSilver) || c == Rgb(clTeal)) << px << "," << py << " " << std::hex << c;
            glyph += c == Rgb(clTeal);
        }
    }
    // A cell filled with silver alone would pass every check in the loop; some teal pixels are
    // needed to show that glyphs were drawn.
    EXPECT_GT(glyph, 10);
}

// A 4 x 3 source of distinct colours with two pixels in the key colour.
void FillSource(TBitmap& source)
{
    source.SetSize(4, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Red depends on x and green on y, so no two pixels match and a shifted copy shows up:
            // (0, 0) is RGB(10, 20, 7) and (3, 2) is RGB(130, 120, 7).
            source.Canvas()->Brush().Color = RGB(10 + 40 * x, 20 + 50 * y, 7);
            source.Canvas()->FillRect(Rect(x, y, x + 1, y + 1));
        }
    }
    // The two key pixels end up at (1, 0) and (2, 2), written over the colours from the loop.
    source.Canvas()->Brush().Color = clGreen;
    source.Canvas()->FillRect(Rect(1, 0, 2, 1));
    source.Canvas()->FillRect(Rect(2, 2, 3, 3));
    source.SetTransparentColor(clGreen);
}

// The target's pixel after drawing source at (dx, dy), copying the source rectangle
// from (sx, sy) of size w x h, keyed or not.
QRgb Expected(const QImage& source, int px, int py, long long dx, long long dy, int sx, int sy, int w, int h,
              bool keyed)
{
    // Computed in long long because positions reach INT_MIN: for px = 0 the offset is 2147483648,
    // which an int cannot hold. It is then not less than w, so the pixel is expected to be white.
    const long long ox = px - dx, oy = py - dy;
    // The offset must lie within the copied size and, once moved by (sx, sy), within the source.
    // Everything else keeps the white of the target. This check also makes the casts to int below
    // lossless.
    if (ox < 0 || oy < 0 || ox >= w || oy >= h || sx + ox >= source.width() || sy + oy >= source.height())
        return Rgb(clWhite);
    const QRgb c = source.pixel(int(sx + ox), int(sy + oy));
    // A key pixel shows the background, which is white in every target.
    return keyed && c == Rgb(clGreen) ? Rgb(clWhite) : c;
}

TEST_P(TCanvasTest, DrawClipsAndKeysTransparentBitmaps)
{
    struct TCase {
        int x, y;
        bool transparent;
    };
    // At (-2, -1) the target pixel (0, 0) shows source pixel (2, 1), and the key pixel (2, 2)
    // falls on (0, 1). At (4, 3) just 2 x 2 source pixels fit, the key pixel (1, 0) among them.
    // The extreme positions must draw nothing.
    const TCase cases[] = {
        {1, 1, false}, {1, 1, true}, {-2, -1, true}, {4, 3, true}, {5, 4, false}, {INT_MIN, 0, true},
        {INT_MAX, INT_MAX, true},
    };
    TBitmap source;
    FillSource(source);
    for (const auto& c : cases) {
        // The source is shared by all cases, so its transparency is set anew each time.
        source.SetTransparent(c.transparent);
        TTarget target(GetParam(), 6, 5);
        target.Canvas().Draw(c.x, c.y, source);
        const QImage image = target.Result();
        for (int py = 0; py < 5; ++py)
            for (int px = 0; px < 6; ++px)
                ASSERT_EQ(image.pixel(px, py), Expected(source.Image(), px, py, c.x, c.y, 0, 0, 4, 3, c.transparent))
                    << "draw at " << c.x << "," << c.y << (c.transparent ? " keyed" : "") << ", pixel " << px << ","
                    << py;
    }
}

TEST_P(TCanvasTest, CopyRectIsAPlainCopyEvenOfATransparentBitmap)
{
    struct TCase {
        TRect dest, source;
    };
    const TCase cases[] = {
        {Rect(0, 0, 4, 3), Rect(0, 0, 4, 3)},
        {Rect(2, 1, 4, 3), Rect(1, 0, 3, 2)},   // part of the source
        {Rect(3, 2, 9, 9), Rect(0, 0, 4, 3)},   // clipped by the target
        {Rect(0, 0, 2, 2), Rect(2, 1, 6, 5)},   // clipped by the source and the smaller rectangle
        {Rect(-1, -1, 3, 2), Rect(0, 0, 4, 3)},
    };
    TBitmap source;
    FillSource(source);
    // Expected is called with keyed false below, so the green pixels must arrive as green although
    // the bitmap is transparent.
    source.SetTransparent(true);
    for (const auto& c : cases) {
        TTarget target(GetParam(), 6, 5);
        target.Canvas().CopyRect(c.dest, source, c.source);
        const QImage image = target.Result();
        // Nothing is stretched: the smaller size counts on each axis. For the case with dest (3,
        // 2, 9, 9), 6 x 7 against 4 x 3 gives 4 x 3, of which the 6 x 5 target shows 3 x 3.
        const int w = std::min(c.dest.Width(), c.source.Width());
        const int h = std::min(c.dest.Height(), c.source.Height());
        for (int py = 0; py < 5; ++py)
            for (int px = 0; px < 6; ++px)
                ASSERT_EQ(image.pixel(px, py), Expected(source.Image(), px, py, c.dest.Left, c.dest.Top,
                                                        c.source.Left, c.source.Top, w, h, false))
                    << "dest " << c.dest.Left << "," << c.dest.Top << " pixel " << px << "," << py;
    }
}

TEST_P(TCanvasTest, EmptyBitmapDrawsNothing)
{
    TBitmap empty;
    // Set so that Draw is also tried with transparency on a bitmap that has no pixels.
    empty.SetTransparent(true);
    TTarget target(GetParam(), 3, 3);
    target.Canvas().Draw(0, 0, empty);
    target.Canvas().CopyRect(Rect(0, 0, 3, 3), empty, Rect(0, 0, 3, 3));
    // All 9 pixels of the 3 x 3 target are still white.
    EXPECT_EQ(PixelsOf(target.Result(), Rgb(clWhite)).size(), 9u);
}

// Runs each TEST_P above once for each kind, with the same expected pixels.
INSTANTIATE_TEST_SUITE_P(Kinds, TCanvasTest, ::testing::Values(TKind::Bitmap, TKind::Painter), KindName);

TEST(TCanvasOnEmptyBitmapTest, DrawingChangesNothingAndRaisesNothing)
{
    TBitmap empty;
    TCanvas& canvas = *empty.Canvas();
    canvas.FillRect(Rect(0, 0, 5, 5));
    canvas.TextOut(0, 0, "Text");
    canvas.MoveTo(0, 0);
    canvas.LineTo(3, 3);
    EXPECT_TRUE(empty.Image().isNull());
    // Text can be measured although there is no image to draw on.
    EXPECT_GT(canvas.TextWidth("Text"), 0);
}

} // namespace
