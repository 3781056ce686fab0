// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "HandleException.h"
#include "MarqueeTestSupport.h"

namespace {

// ---- Passes and wraps ----------------------------------------------------------

struct TPassCase {
    TTextDirection direction;
    int jump;
    const char* text;
};

class PassTest : public ::testing::TestWithParam<TPassCase> {};

// The expected offsets are worked out here from the strip's measured width, so the test holds for
// whatever font the machine has. Ticks come from direct TimerTick calls, which keeps the count
// exact.
TEST_P(PassTest, APassTakesCeilOfTextPlusWidthOverJumpAndWrapsExactly)
{
    const auto& p = GetParam();
    constexpr int W = 50;
    auto marquee = LoadedMarquee(W, 18, [&](TQmScrollingText& m) {
        m.SetText(p.text);
        m.SetPixelJump(p.jump);
        m.SetTextDirection(p.direction);
    });
    const int S = marquee->TextStrip().Width();
    // The strip is the text plus one control width on either side, so the text's own width is what
    // remains after taking off 2 * W.
    const int w = S - 2 * W;
    // Right to left starts with the strip's left edge at the control's; left to right starts with
    // the right edges together. With S = 143 and W = 50 the starts are 0 and -93.
    const int start = p.direction == tdRightToLeft ? 0 : W - S;
    const int sign = p.direction == tdRightToLeft ? -1 : 1;
    // Integer division rounded up. A text 43 wide and a jump of 7 give (43 + 50 + 6) / 7 = 14
    // ticks: 13 ticks move the strip 91 pixels, and the 14th would pass 93, so it wraps.
    const int pass = (w + W + p.jump - 1) / p.jump;
    ASSERT_EQ(marquee->StripOffset(), start) << "Loaded puts the text at its start";
    // The second round shows that nothing of the overshoot is carried over: a remainder kept at
    // the first wrap would shift each offset checked here.
    for (int round = 0; round < 2; ++round) {
        // The pass's last tick is the wrap and is checked on its own below. With a jump of 1000
        // the pass is a single tick for a short text, so this loop does not run and each tick
        // lands on the start.
        for (int tick = 1; tick < pass; ++tick) {
            marquee->TimerTick(nullptr);
            ASSERT_EQ(marquee->StripOffset(), start + sign * tick * p.jump) << "round " << round << ", tick " << tick;
        }
        marquee->TimerTick(nullptr);
        ASSERT_EQ(marquee->StripOffset(), start) << "the wrap drops the overshoot, round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PassTest,
                         ::testing::Values(TPassCase{tdRightToLeft, 1, "Tunorra"}, TPassCase{tdLeftToRight, 1, "Tunorra"},
                                           TPassCase{tdRightToLeft, 7, "Tunorra"}, TPassCase{tdLeftToRight, 7, "Tunorra"},
                                           TPassCase{tdRightToLeft, 3, ""}, TPassCase{tdLeftToRight, 3, ""},
                                           TPassCase{tdRightToLeft, 1000, "Tunorra"},
                                           TPassCase{tdLeftToRight, 1000, "Tunorra"}));

TEST(MotionTest, DirectionAndTextWritesSetTheOffsetAsDescribed)
{
    auto marquee = LoadedMarquee(50, 18, [](TQmScrollingText& m) { m.SetTextDirection(tdRightToLeft); });
    for (int i = 0; i < 5; ++i)
        marquee->TimerTick(nullptr);
    // Five ticks at the jump the marquee was loaded with, one pixel each, taken from the
    // right-to-left start of 0.
    ASSERT_EQ(marquee->StripOffset(), -5);
    marquee->SetTextDirection(tdRightToLeft);
    EXPECT_EQ(marquee->StripOffset(), -5) << "same direction leaves the offset";
    // An offset of -5 still lies within the longer strip's range, so the text write has no reason
    // to move it.
    marquee->SetText("A much longer text than before");
    EXPECT_EQ(marquee->StripOffset(), -5) << "a longer text goes on from where the old one was";
    // Left to right starts at 50 minus the strip's width, far from -5, so a kept offset would show
    // up here.
    marquee->SetTextDirection(tdLeftToRight);
    EXPECT_EQ(marquee->StripOffset(), 50 - marquee->TextStrip().Width()) << "a new direction starts over";
    // A narrower strip would leave the offset where it no longer covers the control.
    marquee->SetText("A");
    // With strips of, say, 300 and then 110 pixels, the offset goes from -250 to -60, where the
    // new strip's right edge meets the control's.
    EXPECT_EQ(marquee->StripOffset(), 50 - marquee->TextStrip().Width());
}

TEST(MotionTest, DisabledTextStandsStillButIsRepainted)
{
    auto marquee = LoadedMarquee(50, 18, [](TQmScrollingText& m) { m.SetTextDirection(tdRightToLeft); });
    marquee->TimerTick(nullptr);
    marquee->SetEnabled(false);
    marquee->TimerTick(nullptr);
    marquee->TimerTick(nullptr);
    // The one tick made while enabled counts; the two made while disabled leave the offset alone.
    EXPECT_EQ(marquee->StripOffset(), -1);
    marquee->SetEnabled(true);
    marquee->TimerTick(nullptr);
    // Enabling goes on from the old offset by one step. The ticks spent disabled are not made up
    // for, or this would be -4.
    EXPECT_EQ(marquee->StripOffset(), -2);
}

// ---- Odd property values -------------------------------------------------------

TEST(MotionTest, OddValuesNeitherCrashNorHang)
{
    // One odd value per row. A null check means that the row asks only for no exception, an end to
    // the loop and a frame of the right size.
    struct TCase {
        const char* name;
        std::function<void(TQmScrollingText&)> set;
        // The offset passed in is read after set has run and before the first tick, as a write to
        // the text, direction or size may move the start.
        std::function<void(const TQmScrollingText&, int startOffset)> check;
    };
    // Holds both for a text that does not move and for one that wraps back to its start on every
    // tick.
    const auto stands = [](const TQmScrollingText& m, int start) { EXPECT_EQ(m.StripOffset(), start); };
    const TCase cases[] = {
        {"PixelJump 0", [](auto& m) { m.SetPixelJump(0); }, stands},
        {"PixelJump -5 runs backwards for good",
         [](auto& m) {
             // Right to left puts the start at 0, which lets the check below expect exactly 5 *
             // 1000 after the 1000 ticks. Without this line the marquee runs left to right.
             m.SetTextDirection(tdRightToLeft);
             m.SetPixelJump(-5);
         },
         [](const auto& m, int) { EXPECT_EQ(m.StripOffset(), 5 * 1000); }},
        {"PixelJump INT_MIN saturates",
         [](auto& m) {
             m.SetTextDirection(tdRightToLeft);
             // Right to left subtracts the jump, and 0 - INT_MIN is 2147483648, one more than an
             // int holds, so the first tick already has to stop at INT_MAX.
             m.SetPixelJump(INT_MIN);
         },
         [](const auto& m, int) { EXPECT_EQ(m.StripOffset(), INT_MAX); }},
        {"PixelJump INT_MAX wraps every tick", [](auto& m) { m.SetPixelJump(INT_MAX); }, stands},
        {"PixelJump INT_MIN left to right saturates", [](auto& m) { m.SetPixelJump(INT_MIN); },
         [](const auto& m, int) { EXPECT_EQ(m.StripOffset(), INT_MIN); }},
        {"Speed -1", [](auto& m) { m.SetSpeed(-1); }, nullptr},
        {"EdgeFadeWidth INT_MAX", [](auto& m) { m.SetEdgeFadeWidth(INT_MAX); }, nullptr},
        {"EdgeFadeWidth INT_MIN", [](auto& m) { m.SetEdgeFadeWidth(INT_MIN); }, nullptr},
        {"EdgeFadeWidth over half", [](auto& m) { m.SetEdgeFadeWidth(26); }, nullptr},
        {"empty Text", [](auto& m) { m.SetText(""); }, nullptr},
        {"Width 0", [](auto& m) { m.SetWidth(0); }, nullptr},
        {"Height 0", [](auto& m) { m.SetHeight(0); }, nullptr},
        {"size 0", [](auto& m) { m.SetBounds(0, 0, 0, 0); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh marquee, so one odd value cannot hide or cause the effect of
        // another.
        auto marquee = LoadedMarquee(50, 18, [](TQmScrollingText&) {});
        ASSERT_NO_THROW(c.set(*marquee));
        const int start = marquee->StripOffset();
        ASSERT_NO_THROW({
            for (int i = 0; i < 1000; ++i) {
                marquee->TimerTick(nullptr);
                // Composing after each tick takes the painting code through the extreme offsets
                // too, not just the arithmetic of the tick.
                marquee->ComposeFrame();
            }
        });
        if (c.check)
            c.check(*marquee, start);
        const QImage& frame = marquee->ComposeFrame().Image();
        // If either side is 0 the frame is a null image, whose size is 0 by 0, and not, for
        // example, 0 by 18.
        EXPECT_EQ(frame.size(), marquee->Width() && marquee->Height() ? marquee->size() : QSize(0, 0));
    }
}

TEST(MotionTest, ZeroSizePaintsNothingAndRaisesNothing)
{
    std::string shown;
    // Exceptions that go to the handler do not reach the EXPECT_NO_THROW below, so their message
    // is kept and compared at the end.
    SetExceptionHandler([&](const std::exception& e) { shown = e.what(); });
    for (const QSize size : {QSize(0, 18), QSize(50, 0), QSize(0, 0)}) {
        QWidget parent;
        parent.resize(100, 40);
        auto marquee = LoadedMarquee(size.width(), size.height(), [](TQmScrollingText&) {});
        marquee->SetParent(&parent);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        EXPECT_TRUE(marquee->Backdrop().Image().isNull());
        EXPECT_NO_THROW(marquee->TimerTick(nullptr));
        EXPECT_TRUE(marquee->ComposeFrame().Image().isNull());
        // A QWidget deletes its child widgets, so the marquee owned here has to go before the
        // parent does.
        marquee.reset();
    }
    // The handler refers to a local string and must not stay installed once this test has
    // returned.
    SetExceptionHandler(nullptr);
    EXPECT_EQ(shown, "");
}

// ---- Painting ------------------------------------------------------------------

TEST(PaintTest, ATickPaintsOnceAtOnceWhenItCanBeSeen)
{
    struct TCase {
        const char* name;
        bool parent, visible;
        int paints;
    };
    const TCase cases[] = {{"no parent", false, true, 0}, {"hidden", true, false, 0}, {"shown", true, true, 1}};
    for (const auto& c : cases) {
        QWidget parent;
        parent.resize(100, 40);
        TCountingMarquee marquee;
        // Speed 0 stops the marquee's own timer, so the tick made below is the only one.
        marquee.SetSpeed(0);
        marquee.SetTextDirection(tdRightToLeft);
        if (c.parent)
            marquee.SetParent(&parent);
        marquee.SetVisible(c.visible);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        // Paints still pending from showing the window are delivered before the counter is
        // cleared; otherwise they could be counted as the tick's.
        QCoreApplication::processEvents();
        marquee.Paints = 0;
        // No events are handled between this call and the check, so a paint that was merely queued
        // would not count: it has to happen inside the tick.
        marquee.TimerTick(nullptr);
        EXPECT_EQ(marquee.Paints, c.paints) << c.name;
        EXPECT_EQ(marquee.StripOffset(), -1) << c.name << ": the text moves anyway";
    }
}

TEST(PaintTest, TheControlShowsTheComposedFrame)
{
    QWidget parent;
    auto marquee = LoadedMarquee(60, 18, [](TQmScrollingText& m) {
        m.Font()->SetColor(clTeal);
        m.SetBackgroundColor(clSilver);
        m.SetTextDirection(tdRightToLeft);
    });
    marquee->SetParent(&parent);
    // At offset 0 a right-to-left strip shows just its leading blank, 60 pixels here. A jump of 40
    // brings the text in from x = 20 on.
    marquee->SetPixelJump(40);
    marquee->TimerTick(nullptr);
    // QImage's comparison takes the format into account, so the grabbed picture is brought to the
    // frame's RGB32 first.
    const QImage shown = marquee->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, marquee->ComposeFrame().Image());
    EXPECT_FALSE(ColumnsNotOf(shown, Rgb(clSilver)).empty()) << "letters are in view";
}

TEST(TimerTest, SpeedDrivesTheTicks)
{
    struct TCase {
        int speed;
        bool ticks;
    };
    for (const auto& c : {TCase{10, true}, TCase{0, false}, TCase{-1, false}}) {
        TQmScrollingText marquee;
        marquee.SetSpeed(c.speed);
        const int start = marquee.StripOffset();
        // The wait handles events, which lets the timer fire. It returns as soon as the text
        // moves, so 5000 ms is just a limit for slow machines; a marquee that should stand still
        // is watched for the full 150 ms, time for 15 ticks at speed 10.
        const bool moved = QTest::qWaitFor([&] { return marquee.StripOffset() != start; }, c.ticks ? 5000 : 150);
        EXPECT_EQ(moved, c.ticks) << "Speed " << c.speed;
    }
}

} // namespace

// ---- Unseen stretches ----------------------------------------------------------

namespace {

struct TUnseenCase {
    const char* name;
    TTextDirection direction;
    int jump;
    const char* text;
    bool enabled;
    // Ticks before the window is hidden; a narrower text then, so the offset lies out of range.
    int ticksBefore;
    // Null where the text stays the same throughout.
    const char* textBefore;
};

class UnseenTest : public ::testing::TestWithParam<TUnseenCase> {};

// One marquee is really ticked and serves as the reference; another is told that it was unseen for
// the same number of ticks. Both must end at the same offset, whatever shortcut the second takes
// to get there.
TEST_P(UnseenTest, TheOffsetAfterAnUnseenStretchIsWhereTheTicksWouldHavePutIt)
{
    const auto& p = GetParam();
    constexpr int Speed = 25;
    // Both marquees are built by the same steps in the same order: the early ticks run with the
    // old text and enabled, and only then come the final text and the enabled state.
    const auto make = [&] {
        auto marquee = LoadedMarquee(50, 18, [&](TQmScrollingText& m) {
            m.SetText(p.textBefore ? p.textBefore : p.text);
            m.SetPixelJump(p.jump);
            m.SetTextDirection(p.direction);
        });
        for (int i = 0; i < p.ticksBefore; ++i)
            marquee->TimerTick(nullptr);
        marquee->SetText(p.text);
        marquee->SetEnabled(p.enabled);
        return marquee;
    };
    auto ticking = make();
    // The same rounding up as in PassTest, on the jump's size without its sign. The inner max
    // avoids dividing by zero for a jump of 0. A strip of 143 and a jump of -3 give (93 + 2) / 3 =
    // 31.
    const int pass = std::max(1, (ticking->TextStrip().Width() - 50 + std::abs(p.jump) - 1) / std::max(1, std::abs(p.jump)));
    // The counts lie around the first wrap, some passes on, and very far on. At 100003 ticks the
    // jump of -1000000 has gone well past the range of int, so saturation is compared as well.
    std::vector<long long> counts{0, 1, pass - 1LL, pass, pass + 1LL, 3LL * pass + 5, 100003};
    // The reference can only tick forward, so the counts must rise. A pass of 1 gives 0, 1, 0, 1,
    // 2, 8, 100003 before sorting.
    std::sort(counts.begin(), counts.end());
    long long ticked = 0;
    for (const long long ticks : counts) {
        // Each count starts from a new marquee, while the reference carries on from the count
        // before.
        auto hidden = make();
        hidden->SetSpeed(Speed);
        constexpr std::int64_t t0 = 1'000'000;
        // The times are passed in, so no real waiting is needed: 100003 ticks of 25 ms would be
        // some 42 minutes. For one tick the stretch is 25 + 24 = 49 ms, which holds one whole
        // tick.
        hidden->SetSeen(false, t0);
        // Time short of the next whole tick counts for nothing.
        hidden->SetSeen(true, t0 + ticks * Speed + Speed - 1);
        for (; ticked < ticks; ++ticked)
            ticking->TimerTick(nullptr);
        EXPECT_EQ(hidden->StripOffset(), ticking->StripOffset()) << p.name << ", " << ticks << " ticks";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnseenTest,
    ::testing::Values(TUnseenCase{"rtl 1", tdRightToLeft, 1, "Tunorra", true, 0, nullptr},
                      TUnseenCase{"ltr 1", tdLeftToRight, 1, "Tunorra", true, 0, nullptr},
                      TUnseenCase{"rtl 7 mid-pass", tdRightToLeft, 7, "Tunorra plays", true, 13, nullptr},
                      TUnseenCase{"ltr 7 mid-pass", tdLeftToRight, 7, "Tunorra plays", true, 13, nullptr},
                      TUnseenCase{"ltr empty", tdLeftToRight, 3, "", true, 2, nullptr},
                      TUnseenCase{"rtl jump wider than the pass", tdRightToLeft, 1000, "Tunorra", true, 1, nullptr},
                      TUnseenCase{"ltr offset below the narrower strip", tdLeftToRight, 2, "T", true, 1,
                                  "A much longer name of a file"},
                      TUnseenCase{"rtl offset below the narrower strip", tdRightToLeft, 2, "T", true, 40,
                                  "A much longer name of a file"},
                      TUnseenCase{"ltr standing", tdLeftToRight, 0, "Tunorra", true, 3, nullptr},
                      TUnseenCase{"rtl backwards", tdRightToLeft, -3, "Tunorra", true, 3, nullptr},
                      TUnseenCase{"ltr backwards", tdLeftToRight, -1000000, "Tunorra", true, 0, nullptr},
                      TUnseenCase{"disabled", tdRightToLeft, 1, "Tunorra", false, 5, nullptr}),
    [](const auto& row) {
        std::string name = row.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names, so "rtl 1"
        // becomes "rtl_1". Rows must still differ after the replacement. The cast is needed
        // because isalnum is undefined for negative char values.
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// Unlike the cases above, this one uses a real window and the marquee's own timer.
TEST(UnseenTest, TheTextStandsStillWhileTheWindowIsNotSeenAndCatchesUpAfter)
{
    struct TCase {
        const char* name;
        std::function<void(QWidget&)> hide, show;
    };
    const TCase cases[] = {
        {"hidden", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
        {"minimized", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
    };
    for (const auto& c : cases) {
        QWidget parent;
        parent.resize(100, 40);
        TQmScrollingText marquee;
        marquee.SetTextDirection(tdRightToLeft);
        marquee.SetText(std::string(200, 'W'));  // a pass of seconds: no wrap within the test
        marquee.SetParent(&parent);
        marquee.SetSpeed(5);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent)) << c.name;
        int last = marquee.StripOffset();
        // Seeing a tick first proves that the timer runs, without which standing still later would
        // mean nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return marquee.StripOffset() != last; }, 5000)) << c.name << ": ticks";
        c.hide(parent);
        QCoreApplication::processEvents();
        // Read after the events of hiding have been handled, since ticks up to then may still move
        // the text.
        last = marquee.StripOffset();
        // The wait keeps handling events, so a timer still running would show itself. It covers
        // 150 / 5 = 30 ticks; the check at the end asks for 20 of them, which leaves room for
        // inexact timing.
        QTest::qWait(150);
        EXPECT_EQ(marquee.StripOffset(), last) << c.name << ": no tick while not seen";
        c.show(parent);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent)) << c.name;
        // 150 ms at 5 ms a tick: the text has moved on by the ticks missed, not only by new ones.
        EXPECT_LE(marquee.StripOffset(), last - 20) << c.name << ": caught up";
    }
}

} // namespace
