// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TBitmap.h"
#include "TestColors.h"

namespace {

// Counts pixels of the rectangle [x0, x1) x [y0, y1) that are not `color`.
int Others(const QImage& image, int x0, int y0, int x1, int y1, TColor color)
{
    // Each pixel that differs adds 1, so a result of 0 means the whole rectangle has the one
    // colour. An empty rectangle also gives 0, and the coordinates must lie inside the image, as
    // QImage::pixel needs.
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += image.pixel(x, y) != Rgb(color);
    return n;
}

TEST(TBitmapTest, ResizeKeepsTopLeftAndFillsAddedAreaWithBrushColour)
{
    TBitmap bitmap;
    bitmap.SetSize(3, 2);
    EXPECT_EQ(bitmap.Image().format(), QImage::Format_RGB32);
    EXPECT_EQ(Others(bitmap.Image(), 0, 0, 3, 2, clWhite), 0) << "white before a canvas exists";

    // Red marks what was drawn, and the brush turns blue before the resize, so old and added
    // pixels can be told apart.
    bitmap.Canvas()->Brush().Color = clRed;
    bitmap.Canvas()->FillRect(Rect(0, 0, 3, 2));
    bitmap.Canvas()->Brush().Color = clBlue;
    bitmap.SetWidth(5);
    bitmap.SetHeight(4);
    ASSERT_EQ(bitmap.Width(), 5);
    ASSERT_EQ(bitmap.Height(), 4);
    EXPECT_EQ(Others(bitmap.Image(), 0, 0, 3, 2, clRed), 0);
    // These 2 x 4 pixels right of the old image and the 3 x 2 below it, with the 6 red ones, make
    // up all 20 pixels of 5 x 4.
    EXPECT_EQ(Others(bitmap.Image(), 3, 0, 5, 4, clBlue), 0);
    EXPECT_EQ(Others(bitmap.Image(), 0, 2, 3, 4, clBlue), 0);

    bitmap.SetWidth(2);
    ASSERT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(Others(bitmap.Image(), 0, 0, 2, 2, clRed), 0);
    EXPECT_EQ(Others(bitmap.Image(), 0, 2, 2, 4, clBlue), 0);
}

TEST(TBitmapTest, ZeroOrNegativeSizeLeavesAnEmptyImage)
{
    for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-4, 3}}) {
        TBitmap bitmap;
        // A real 4 x 4 image comes first, so that the second call has something to drop.
        bitmap.SetSize(4, 4);
        bitmap.SetSize(w, h);
        EXPECT_TRUE(bitmap.Image().isNull()) << w << "x" << h;
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.Height(), 0);
        // Growing from empty fills everything with the brush colour.
        bitmap.Canvas()->Brush().Color = clTeal;
        bitmap.SetSize(2, 2);
        EXPECT_EQ(Others(bitmap.Image(), 0, 0, 2, 2, clTeal), 0);
    }
}

TEST(TBitmapTest, ARatioOutlivesResizesAndTheCanvasStillDrawsInPixels)
{
    TBitmap bitmap;
    bitmap.SetDevicePixelRatio(2);
    bitmap.SetSize(6, 4);  // set while empty, kept by the new image
    EXPECT_EQ(bitmap.Image().devicePixelRatio(), 2);
    bitmap.Canvas()->Brush().Color = clWhite;
    bitmap.Canvas()->FillRect(Rect(0, 0, 6, 4));
    bitmap.Canvas()->Brush().Color = clRed;
    // With a ratio of 2, a fill in logical units would cover 4 x 4 pixels; the white check from x
    // = 2 on would catch that.
    bitmap.Canvas()->FillRect(Rect(0, 0, 2, 2));
    bitmap.Canvas()->Pen().Color = clBlue;
    bitmap.Canvas()->MoveTo(0, 3);
    // The line leaves out its end point: it colours x = 0 to 2 of row 3, and (3, 3) stays white.
    bitmap.Canvas()->LineTo(3, 3);
    EXPECT_EQ(Others(bitmap.Image(), 0, 0, 2, 2, clRed), 0);
    EXPECT_EQ(Others(bitmap.Image(), 2, 0, 6, 3, clWhite), 0) << "not a 4 x 4 square of logical pixels";
    EXPECT_EQ(Others(bitmap.Image(), 0, 3, 3, 4, clBlue), 0);
    EXPECT_EQ(Others(bitmap.Image(), 3, 3, 6, 4, clWhite), 0);
    bitmap.SetSize(8, 8);
    EXPECT_EQ(bitmap.Image().devicePixelRatio(), 2);
    EXPECT_EQ(bitmap.DevicePixelRatio(), 2);
}

} // namespace
