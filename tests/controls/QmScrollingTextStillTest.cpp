// SPDX-License-Identifier: GPL-3.0-or-later
// The marquee at rest, where the desktop asks for no animation: the text's start at the left edge,
// both edges faded, the picture the moving text shows at that place; no tick but the one that
// shows a change; moving on from there when animated again.

#include <chrono>
#include <cmath>
#include <string>

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "MarqueeTestSupport.h"
#include "ScaledScreen.h"

namespace {

// Checks where the scrolling text stands once SetAnimated(false) has put it at rest, and how it
// leaves that place. StillTest steps a marquee by hand through TimerTick, at several screen ratios
// and in both directions, and compares strip offsets and composed frames. StillWindowTest shows a
// real window and counts paints while the event loop runs. Offsets are in device pixels: strip
// column W, W being the marquee's own width, holds the start of the text, so an offset of -W puts
// that start at the left edge.
constexpr int kWidth = 60;
constexpr int kHeight = 18;
constexpr int kFade = 6;

void Style(TQmScrollingText& m)
{
    m.SetText("Tunorra");
    m.SetBackgroundColor(clSilver);
    m.Font()->SetColor(clTeal);
    m.SetEdgeFadeWidth(kFade);
}

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct TStillCase {
    const char* name;
    TTextDirection direction;
    qreal ratio;
    int jump;
    int ticksBefore;  // moved so far when the desktop asks for stillness
};

class StillTest : public ::testing::TestWithParam<TStillCase> {
protected:
    void SetUp() override
    {
        const auto& p = GetParam();
        // Skipping in SetUp keeps the test body from running, so no test meets the null FMarquee.
        if (!PutOnScreen(FHost, p.ratio))
            GTEST_SKIP() << "no screen of ratio " << p.ratio << " (tests/common/screens.json not given to Qt)";
        FHost.resize(200, 60);
        FMarquee = Make(p.direction);
        // 60 gives 90 at ratio 1.5 and 120 at ratio 2.
        FDeviceWidth = int(std::lround(kWidth * p.ratio));
    }

    std::unique_ptr<TQmScrollingText> Make(TTextDirection direction)
    {
        auto marquee = LoadedMarquee(kWidth, kHeight, [&](TQmScrollingText& m) {
            Style(m);
            m.SetTextDirection(direction);
            m.SetPixelJump(GetParam().jump);
        }, &FHost);
        // Takes the marquee away from its starting place, so that rest has to bring it back: at
        // ratio 1, 17 ticks of 3 are 51 pixels of travel.
        for (int i = 0; i < GetParam().ticksBefore; ++i)
            marquee->TimerTick(nullptr);
        return marquee;
    }

    QWidget FHost;
    std::unique_ptr<TQmScrollingText> FMarquee;
    int FDeviceWidth = 0;
};

TEST_P(StillTest, AtRestTheTextStartsAtTheLeftEdgeAsTheMovingTextWouldShowIt)
{
    const auto& p = GetParam();
    FMarquee->SetAnimated(false);
    ASSERT_EQ(FMarquee->StripOffset(), -FDeviceWidth) << "the text begins at strip x W";
    const QImage still = FMarquee->ComposeFrame().Image();

    // The same look moving right to left, ticked until its text starts at the left edge: the
    // picture does not depend on the direction, only on where the strip lies.
    auto moving = Make(tdRightToLeft);
    // The offset must be met exactly, and a larger jump could step over it. The count in the loop
    // ends the search if it is never met, and the assertion after it reports that.
    moving->SetPixelJump(1);
    for (int i = 0; i < 10 * FDeviceWidth && moving->StripOffset() != -FDeviceWidth; ++i)
        moving->TimerTick(nullptr);
    ASSERT_EQ(moving->StripOffset(), -FDeviceWidth);
    EXPECT_EQ(still, moving->ComposeFrame().Image()) << p.name;

    // The first letter columns show through the left ramp, not in Font.Color.
    const int fade = int(std::lround(kFade * p.ratio));
    int faded = 0;
    for (int x = 0; x < fade; ++x) {
        for (int y = 0; y < still.height(); ++y) {
            // With the offset at -W, screen column x shows strip column W + x.
            if (!IsKey(*FMarquee, FDeviceWidth + x, y))
                continue;
            ++faded;
            // The ramp counts from 1: with a fade of 6, column 0 takes step 1 of 6 and column 5
            // step 6 of 6.
            ASSERT_EQ(still.pixel(x, y), Rgb(TQmScrollingText::RampColor(clSilver, clTeal, x + 1, fade)))
                << p.name << ": column " << x << ", row " << y;
        }
    }
    // Without this the loops would pass even if they had compared nothing.
    EXPECT_GT(faded, 0) << p.name << ": the text's first letter lies in the left ramp";
    EXPECT_EQ(still.pixel(still.width() - 1, 0), Rgb(clSilver)) << "the right edge is faded as ever";
}

TEST_P(StillTest, TicksAndRebuildsAtRestKeepTheTextsStartAtTheLeftEdge)
{
    const auto& p = GetParam();
    FMarquee->SetAnimated(false);
    const QImage still = FMarquee->ComposeFrame().Image();
    for (int i = 0; i < 5; ++i)
        FMarquee->TimerTick(nullptr);
    EXPECT_EQ(FMarquee->ComposeFrame().Image(), still) << p.name << ": ticks move nothing";

    FMarquee->SetText("A longer name of a chapter");
    EXPECT_EQ(FMarquee->StripOffset(), -FDeviceWidth) << p.name << ": new text";
    FMarquee->SetTextDirection(p.direction == tdRightToLeft ? tdLeftToRight : tdRightToLeft);
    EXPECT_EQ(FMarquee->StripOffset(), -FDeviceWidth) << p.name << ": new direction";
    FMarquee->SetText("T");
    EXPECT_EQ(FMarquee->StripOffset(), -FDeviceWidth) << p.name << ": a narrower strip";
    FMarquee->SetBounds(0, 0, kWidth + 21, kHeight);
    // The resting place follows the control's width, not the text's: 81 wide gives -81 at ratio 1,
    // -122 at 1.5 (121.5 rounds away from zero) and -162 at 2.
    EXPECT_EQ(FMarquee->StripOffset(), -int(std::lround((kWidth + 21) * p.ratio))) << p.name << ": new width";
}

TEST_P(StillTest, AnimatedAgainTheTextMovesOnFromItsRest)
{
    const auto& p = GetParam();
    FMarquee->SetAnimated(false);
    FMarquee->TimerTick(nullptr);
    FMarquee->SetAnimated(true);
    FMarquee->TimerTick(nullptr);
    const int jump = int(std::lround(p.jump * p.ratio));
    // Right to left lowers the offset, left to right raises it. In the row at 1.5 a jump of 2 is 3
    // device pixels, so -90 becomes -87. The tick made at rest must add nothing to that.
    EXPECT_EQ(FMarquee->StripOffset(), -FDeviceWidth + (p.direction == tdRightToLeft ? -jump : jump)) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StillTest,
                         ::testing::Values(TStillCase{"rtl", tdRightToLeft, 1, 1, 0},
                                           TStillCase{"ltr", tdLeftToRight, 1, 1, 0},
                                           TStillCase{"rtl mid-pass", tdRightToLeft, 1, 3, 17},
                                           TStillCase{"ltr mid-pass", tdLeftToRight, 1, 3, 17},
                                           TStillCase{"rtl at 2", tdRightToLeft, 2, 1, 9},
                                           TStillCase{"ltr at 1.5", tdLeftToRight, 1.5, 2, 9}),
                         [](const auto& row) {
                             // GoogleTest takes only letters, digits and underscores here, and
                             // names must differ: "ltr at 1.5" becomes ltr_at_1_5. The cast is
                             // needed because isalnum is undefined for a negative char.
                             std::string name = row.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A window of its own, shown, ticking every 5 ms.
class StillWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FParent.resize(100, 40);
        FMarquee.SetTextDirection(tdRightToLeft);
        FMarquee.SetParent(&FParent);
        FMarquee.SetSpeed(5);
        FParent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FParent));
    }

    // Paints in the next 300 ms: sixty ticks' time.
    int PaintsAWhile()
    {
        // Cleared first, so that paints from before the call are not counted.
        FMarquee.Paints = 0;
        QTest::qWait(300);
        return FMarquee.Paints;
    }

    // Declared before the marquee and so destroyed after it: a Qt parent deletes the children it
    // still has, and FMarquee is a member, not a heap object.
    QWidget FParent;
    TCountingMarquee FMarquee;
};

TEST_F(StillWindowTest, AtRestNoTickComesButTheOneThatShowsAChange)
{
    // Far fewer than the sixty due, so a slow machine still passes, yet well above the two allowed
    // at rest.
    ASSERT_GT(PaintsAWhile(), 10) << "moving, the marquee ticks";
    FMarquee.SetAnimated(false);
    EXPECT_LE(PaintsAWhile(), 2) << "the still picture once, at most a repaint of the system's besides";
    // QImage's equality compares the format too, hence the conversion.
    EXPECT_EQ(FMarquee.grab().toImage().convertToFormat(QImage::Format_RGB32), FMarquee.ComposeFrame().Image());

    FMarquee.SetText("Chapter 2");
    const int paints = PaintsAWhile();
    EXPECT_GE(paints, 1) << "the new text shows";
    EXPECT_LE(paints, 2);
    EXPECT_EQ(FMarquee.grab().toImage().convertToFormat(QImage::Format_RGB32), FMarquee.ComposeFrame().Image());
    EXPECT_EQ(FMarquee.StripOffset(), -FMarquee.Width());

    FMarquee.SetAnimated(true);
    EXPECT_GT(PaintsAWhile(), 10) << "moving again";
    EXPECT_LT(FMarquee.StripOffset(), -FMarquee.Width());
}

TEST_F(StillWindowTest, TimeAtRestIsNotCaughtUpWhenTheWindowIsSeenAgain)
{
    FMarquee.SetText(std::string(200, 'W'));  // a pass of seconds at 5 ms a tick
    FMarquee.SetAnimated(false);
    // Unseen for ten seconds, all at rest but for the last moment.
    FMarquee.SetSeen(false, NowMs() - 10'000);
    // Nearly all of the ten seconds were spent at rest. Caught up by mistake, they would be 2000
    // ticks of 5 ms.
    FMarquee.SetAnimated(true);
    FMarquee.SetSeen(true, NowMs());
    const int offset = FMarquee.StripOffset();
    EXPECT_TRUE(offset <= -FMarquee.Width() && offset >= -FMarquee.Width() - 1)
        << offset << ": at most the tick since animated again";
}

} // namespace
