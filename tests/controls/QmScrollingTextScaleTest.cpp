// SPDX-License-Identifier: GPL-3.0-or-later
// The marquee on screens of device pixel ratio 1, 1.5 and 2: images in device pixels,
// letters drawn at the scaled size, the fade and the motion scaled, a screen change
// rebuilding once.

#include <cmath>
#include <set>

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "MarqueeTestSupport.h"
#include "ScaledScreen.h"

namespace {

// The sizes here are logical pixels, and Device turns them into the device pixels that the images
// are measured in. ScaleTest puts a host window on a screen of the wanted ratio, or skips when
// there is none, and builds a marquee on it with Style. Its tests compare strip, backdrop, frame
// and offset with the scaled numbers. The last test moves one window from ratio 1 to 2 and back,
// to see that pictures and offset follow.
constexpr int kWidth = 60;
constexpr int kHeight = 18;
constexpr int kFade = 5;

// Halves round away from zero: at 1.5 the fade of 5 becomes 7.5 and so 8, and a jump of 3 becomes
// 4.5 and so 5.
int Device(int logical, qreal ratio)
{
    return int(std::lround(logical * ratio));
}

void Style(TQmScrollingText& m)
{
    m.SetText("Tunorra");
    m.SetBackgroundColor(clSilver);
    m.Font()->SetColor(clTeal);
    m.SetEdgeFadeWidth(kFade);
    m.SetTextDirection(tdRightToLeft);
}

// Bounding box of the strip's letters (its key-coloured holes).
QRect Letters(const TQmScrollingText& m)
{
    // A null rectangle adds nothing to a union, so the box starts with the first letter pixel and
    // stays empty when there is none.
    QRect box;
    const TBitmap& strip = m.TextStrip();
    for (int y = 0; y < strip.Height(); ++y)
        for (int x = 0; x < strip.Width(); ++x)
            if (IsKey(m, x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

class ScaleTest : public ::testing::TestWithParam<qreal> {
protected:
    void SetUp() override
    {
        if (!PutOnScreen(FHost, GetParam()))
            GTEST_SKIP() << "no screen of ratio " << GetParam() << " (tests/common/screens.json not given to Qt)";
        FHost.resize(200, 60);
        FMarquee = LoadedMarquee(kWidth, kHeight, Style, &FHost);
        FMarquee->ComposeFrame();
    }

    QWidget FHost;
    // Declared after the host and so destroyed before it. A parent widget deletes its children,
    // which would leave this pointer to delete the marquee a second time.
    std::unique_ptr<TQmScrollingText> FMarquee;
};

TEST_P(ScaleTest, ImagesAreInDevicePixelsWithTheFadeOverScaledColumns)
{
    const qreal r = GetParam();
    const int w = Device(kWidth, r), h = Device(kHeight, r), fade = Device(kFade, r);
    const QImage& backdrop = FMarquee->Backdrop().Image();
    ASSERT_EQ(backdrop.size(), QSize(w, h));
    ASSERT_EQ(FMarquee->TextStrip().Height(), h);
    const TBitmap& frame = FMarquee->ComposeFrame();
    EXPECT_EQ(frame.Image().size(), QSize(w, h));
    EXPECT_EQ(frame.Image().devicePixelRatio(), r);
    for (int x = 0; x < w; ++x) {
        // Columns count from 1 at the nearer edge. At 1.5 the control is 90 columns wide and the
        // fade 8, so column 7 is the last on the left ramp and column 82 the first on the right
        // one.
        const int step = std::min(x, w - 1 - x) + 1;
        const TColor expected = step <= fade ? TQmScrollingText::RampColor(clSilver, clTeal, step, fade) : clTeal;
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(backdrop.pixel(x, y), Rgb(expected)) << "column " << x << ", row " << y;
    }
    // One ramp step per device column: at 2, twice as many steps, none of them doubled.
    EXPECT_NE(backdrop.pixel(0, 0), backdrop.pixel(1, 0));
    EXPECT_EQ(backdrop.pixel(fade - 1, 0), Rgb(TQmScrollingText::RampColor(clSilver, clTeal, fade, fade)));
}

TEST_P(ScaleTest, LettersAreDrawnAtTheScaledFontSizeWithoutFringes)
{
    const qreal r = GetParam();
    QWidget plain;
    ASSERT_TRUE(PutOnScreen(plain, 1));
    const auto atOne = LoadedMarquee(kWidth, kHeight, Style, &plain);
    const QRect one = Letters(*atOne), scaled = Letters(*FMarquee);
    ASSERT_FALSE(one.isEmpty());
    // The text starts just beyond the control's right edge, at the scaled width.
    EXPECT_EQ(scaled.left() / Device(kWidth, r), 1);
    // The height may be off by one logical pixel, r device pixels, plus half a pixel of rounding.
    // The width gets a tenth, as letter widths need not grow exactly with the font size.
    EXPECT_NEAR(scaled.height(), one.height() * r, r + 0.5);
    EXPECT_NEAR(scaled.width(), one.width() * r, one.width() * r * 0.1);
    const TBitmap& strip = FMarquee->TextStrip();
    for (int y = 0; y < strip.Height(); ++y)
        for (int x = 0; x < strip.Width(); ++x) {
            const QRgb c = strip.Image().pixel(x, y);
            // A smoothed letter edge would have shades between the two colours. Such pixels are
            // not the key colour, so they would stay in the frame as a rim around the letter.
            ASSERT_TRUE(c == Rgb(strip.TransparentColor()) || c == Rgb(clSilver)) << x << "," << y;
        }
    // Only at 2 can the picture of ratio 1 be enlarged by repeating whole pixels and then compared
    // pixel by pixel.
    if (r != 2)
        return;
    // Not the 1x picture enlarged: at the letters' edges the pixels differ.
    const QImage doubled = atOne->TextStrip().Image().scaled(atOne->TextStrip().Image().size() * 2,
                                                              Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int differ = 0;
    // The two strips need not be equally wide, so the part they share is compared.
    for (int y = 0; y < std::min(doubled.height(), strip.Height()); ++y)
        for (int x = 0; x < std::min(doubled.width(), strip.Width()); ++x)
            differ += doubled.pixel(x, y) != strip.Image().pixel(x, y);
    EXPECT_GT(differ, 20);
}

TEST_P(ScaleTest, LettersShowInFontColourAndTheEdgesInTheBackground)
{
    const qreal r = GetParam();
    // One tick of 35 brings the text from logical column 60 to 25, clear of the 5 faded columns at
    // each edge, so letters in the full font colour can be counted.
    FMarquee->SetPixelJump(35);
    FMarquee->TimerTick(nullptr);
    ASSERT_EQ(FMarquee->StripOffset(), -Device(35, r));
    const QImage& frame = FMarquee->ComposeFrame().Image();
    int letters = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb c = frame.pixel(x, y);
            letters += c == Rgb(clTeal);
            if (x == 0 || x == frame.width() - 1) {
                ASSERT_EQ(c, Rgb(clSilver)) << "edge column " << x << ", row " << y;
            }
        }
    }
    // A letter's area grows with the square of the ratio, so the limit is 20 pixels at 1, 45 at
    // 1.5 and 80 at 2.
    EXPECT_GT(letters, 20 * r * r);
}

TEST_P(ScaleTest, APassMovesScaledJumpsAndWrapsExactly)
{
    const qreal r = GetParam();
    const int w = Device(kWidth, r), jump = Device(3, r);
    for (const TTextDirection direction : {tdRightToLeft, tdLeftToRight}) {
        // Changing the direction puts the text back at its start. The first direction is the one
        // Style has set, and no tick has been sent yet, so the offset is at the start there as
        // well.
        FMarquee->SetTextDirection(direction);
        FMarquee->SetPixelJump(3);
        const int s = FMarquee->TextStrip().Width();
        const int start = direction == tdRightToLeft ? 0 : w - s;
        const int sign = direction == tdRightToLeft ? -1 : 1;
        // Rounded up from text plus control width, all in device pixels. At 2, with a text of 80
        // pixels, s is 320, w 120 and the jump 6, so a pass takes 205 / 6 = 34 ticks: 33 move 198
        // pixels and the 34th wraps.
        const int pass = (s - w + jump - 1) / jump;
        ASSERT_EQ(FMarquee->StripOffset(), start);
        for (int round = 0; round < 2; ++round) {
            for (int tick = 1; tick < pass; ++tick) {
                FMarquee->TimerTick(nullptr);
                ASSERT_EQ(FMarquee->StripOffset(), start + sign * tick * jump) << "tick " << tick;
            }
            FMarquee->TimerTick(nullptr);
            ASSERT_EQ(FMarquee->StripOffset(), start) << "the wrap, round " << round;
        }
    }
}

TEST_P(ScaleTest, TheControlShowsTheFramePixelForPixel)
{
    FHost.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FHost));
    FMarquee->SetPixelJump(30);
    FMarquee->TimerTick(nullptr);
    const QImage shown = FMarquee->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage& frame = FMarquee->ComposeFrame().Image();
    // Comparing the sizes first makes a picture grabbed in logical pixels fail with its numbers.
    ASSERT_EQ(shown.size(), frame.size());
    EXPECT_EQ(shown, frame);
}

// The cases are named by hand because the dot in 1.5 is not allowed in a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Ratios, ScaleTest, ::testing::Values(1.0, 1.5, 2.0),
                         [](const auto& row) { return row.param == 1 ? "r1" : row.param == 2 ? "r2" : "r1_5"; });

TEST(ScreenChangeTest, AMoveToAScreenOfAnotherScaleRebuildsOnce)
{
    QWidget host;
    if (!PutOnScreen(host, 1) || !ScreenOfRatio(2))
        GTEST_SKIP() << "no screens of ratio 1 and 2 (tests/common/screens.json not given to Qt)";
    host.resize(200, 60);
    auto marquee = LoadedMarquee(kWidth, kHeight, Style, &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int i = 0; i < 7; ++i)
        marquee->TimerTick(nullptr);
    ASSERT_EQ(marquee->StripOffset(), -7);
    const auto stripsAfterTicks = [&](int ticks) {
        // An image gets a new cache key when it is replaced or changed, so the number of different
        // keys tells how many strips the ticks have seen. Events are processed within the loop so
        // that a late screen change would show up too.
        std::set<qint64> keys;
        for (int i = 0; i < ticks; ++i) {
            marquee->TimerTick(nullptr);
            marquee->ComposeFrame();
            QCoreApplication::processEvents();
            keys.insert(marquee->TextStrip().Image().cacheKey());
        }
        return keys;
    };
    // The strip's key at ratio 1. It must not turn up among the keys after the move, or the old
    // strip would still be in use.
    const qint64 before = marquee->TextStrip().Image().cacheKey();
    host.windowHandle()->setScreen(ScreenOfRatio(2));
    QCoreApplication::processEvents();
    const auto atTwo = stripsAfterTicks(5);
    EXPECT_EQ(atTwo.size(), 1u) << "rebuilt once, not at every tick";
    EXPECT_FALSE(atTwo.count(before));
    EXPECT_EQ(marquee->TextStrip().Height(), 2 * kHeight);
    EXPECT_EQ(marquee->StripOffset(), -2 * 7 - 2 * 5) << "the text stays where it was, then moves 2 pixels a tick";
    host.windowHandle()->setScreen(ScreenOfRatio(1));
    QCoreApplication::processEvents();
    const auto back = stripsAfterTicks(3);
    EXPECT_EQ(back.size(), 1u);
    EXPECT_EQ(marquee->TextStrip().Height(), kHeight);
    // At 2 the offset had reached -24, which is -12 at ratio 1; three ticks of one pixel then lead
    // to -15.
    EXPECT_EQ(marquee->StripOffset(), -7 - 5 - 3);
}

} // namespace
