#include <climits>
#include <functional>
#include <string>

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
    const int w = S - 2 * W;
    const int start = p.direction == tdRightToLeft ? 0 : W - S;
    const int sign = p.direction == tdRightToLeft ? -1 : 1;
    const int pass = (w + W + p.jump - 1) / p.jump;
    ASSERT_EQ(marquee->StripOffset(), start) << "Loaded puts the text at its start";
    for (int round = 0; round < 2; ++round) {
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
    ASSERT_EQ(marquee->StripOffset(), -5);
    marquee->SetTextDirection(tdRightToLeft);
    EXPECT_EQ(marquee->StripOffset(), -5) << "same direction leaves the offset";
    marquee->SetText("A much longer text than before");
    EXPECT_EQ(marquee->StripOffset(), -5) << "a longer text goes on from where the old one was";
    marquee->SetTextDirection(tdLeftToRight);
    EXPECT_EQ(marquee->StripOffset(), 50 - marquee->TextStrip().Width()) << "a new direction starts over";
    // A narrower strip would leave the offset where it no longer covers the control.
    marquee->SetText("A");
    EXPECT_EQ(marquee->StripOffset(), 50 - marquee->TextStrip().Width());
}

TEST(MotionTest, DisabledTextStandsStillButIsRepainted)
{
    auto marquee = LoadedMarquee(50, 18, [](TQmScrollingText& m) { m.SetTextDirection(tdRightToLeft); });
    marquee->TimerTick(nullptr);
    marquee->SetEnabled(false);
    marquee->TimerTick(nullptr);
    marquee->TimerTick(nullptr);
    EXPECT_EQ(marquee->StripOffset(), -1);
    marquee->SetEnabled(true);
    marquee->TimerTick(nullptr);
    EXPECT_EQ(marquee->StripOffset(), -2);
}

// ---- Odd property values -------------------------------------------------------

TEST(MotionTest, OddValuesNeitherCrashNorHang)
{
    struct TCase {
        const char* name;
        std::function<void(TQmScrollingText&)> set;
        std::function<void(const TQmScrollingText&, int startOffset)> check;
    };
    const auto stands = [](const TQmScrollingText& m, int start) { EXPECT_EQ(m.StripOffset(), start); };
    const TCase cases[] = {
        {"PixelJump 0", [](auto& m) { m.SetPixelJump(0); }, stands},
        {"PixelJump -5 runs backwards for good",
         [](auto& m) {
             m.SetTextDirection(tdRightToLeft);
             m.SetPixelJump(-5);
         },
         [](const auto& m, int) { EXPECT_EQ(m.StripOffset(), 5 * 1000); }},
        {"PixelJump INT_MIN saturates",
         [](auto& m) {
             m.SetTextDirection(tdRightToLeft);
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
        auto marquee = LoadedMarquee(50, 18, [](TQmScrollingText&) {});
        ASSERT_NO_THROW(c.set(*marquee));
        const int start = marquee->StripOffset();
        ASSERT_NO_THROW({
            for (int i = 0; i < 1000; ++i) {
                marquee->TimerTick(nullptr);
                marquee->ComposeFrame();
            }
        });
        if (c.check)
            c.check(*marquee, start);
        const QImage& frame = marquee->ComposeFrame().Image();
        EXPECT_EQ(frame.size(), marquee->Width() && marquee->Height() ? marquee->size() : QSize(0, 0));
    }
}

TEST(MotionTest, ZeroSizePaintsNothingAndRaisesNothing)
{
    std::string shown;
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
        marquee.reset();
    }
    SetExceptionHandler(nullptr);
    EXPECT_EQ(shown, "");
}

// ---- Painting ------------------------------------------------------------------

class TCountingMarquee : public TQmScrollingText {
public:
    int Paints = 0;

protected:
    void Paint() override
    {
        ++Paints;
        TQmScrollingText::Paint();
    }
};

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
        marquee.SetSpeed(0);
        marquee.SetTextDirection(tdRightToLeft);
        if (c.parent)
            marquee.SetParent(&parent);
        marquee.SetVisible(c.visible);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QCoreApplication::processEvents();
        marquee.Paints = 0;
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
    marquee->SetPixelJump(40);
    marquee->TimerTick(nullptr);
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
        const bool moved = QTest::qWaitFor([&] { return marquee.StripOffset() != start; }, c.ticks ? 5000 : 150);
        EXPECT_EQ(moved, c.ticks) << "Speed " << c.speed;
    }
}

} // namespace
