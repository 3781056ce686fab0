// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QWidget>
#include <gtest/gtest.h>

#include "MarqueeTestSupport.h"

namespace {

// Checks a marquee in two states: fresh from its constructor, and filled from a list of stored
// properties. LayoutTest writes those properties between BeginLoading and Loaded, then sets Speed
// to 0, so that the text moves by the TimerTick calls of the tests alone. The tests compose frames
// after a known number of ticks and compare them with colours worked out from the strip, the
// offset and the fade.
TEST(ConstructionTest, HoldsTheDescribedValuesAndShowsItsText)
{
    TQmScrollingText marquee;
    EXPECT_EQ(marquee.Text(), "Text");
    EXPECT_EQ(marquee.Speed(), 50);
    EXPECT_EQ(marquee.BackgroundColor(), clBtnFace);
    EXPECT_EQ(marquee.EdgeFadeWidth(), 15);
    EXPECT_EQ(marquee.Layout(), tlCenter);
    EXPECT_EQ(marquee.TextDirection(), tdLeftToRight);
    EXPECT_EQ(marquee.PixelJump(), 1);
    EXPECT_EQ(marquee.Width(), 50);
    EXPECT_EQ(marquee.Height(), 18);
    // A left-to-right text starts at control width minus strip width. Here -50 fits a strip of
    // 100, two control widths with no text between them, although the strip checked below is
    // wider. A marquee that has not been through Loaded is thus not yet at the start that its text
    // calls for.
    EXPECT_EQ(marquee.StripOffset(), -50);
    EXPECT_TRUE(marquee.ParentFont());
    EXPECT_EQ(marquee.Font()->Color(), clWindowText);
    EXPECT_EQ(marquee.accessibleName(), "Text");
    // Built from the final values, not the zero state: the band is clBtnFace, with the text in it.
    const TBitmap& strip = marquee.TextStrip();
    EXPECT_EQ(strip.Image().pixel(0, 0), Rgb(clBtnFace));
    EXPECT_GT(strip.Width(), 100);
}

// The marquee as the main window's stored layout gives it.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FParent.resize(169, 120);
        FMarquee.BeginLoading();
        FMarquee.SetParent(&FParent);
        const std::pair<const char*, QVariant> stored[] = {
            {"Left", 0},
            {"Top", 24},
            {"Width", 169},
            {"Height", 18},
            {"Text", QVariant::fromValue(String("Text"))},
            {"Speed", 25},
            {"EdgeFadeWidth", 30},
            {"TextDirection", "tdRightToLeft"},
            {"Layout", "tlCenter"},
            {"ParentFont", false},
        };
        // setProperty returns false for a name that is not a declared property, so a misspelt or
        // dropped property stops the set-up here. The two enum values are given as strings, by the
        // names of their constants.
        for (const auto& [name, value] : stored)
            ASSERT_TRUE(FMarquee.setProperty(name, value)) << name;
        TFont* font = FMarquee.Font();
        font->SetStyle((1 << TFont::fsBold) | (1 << TFont::fsItalic));
        font->SetColor(clTeal);
        font->SetHeight(-11);
        font->SetName("MS Sans Serif");
        FMarquee.Loaded();
        FMarquee.SetSpeed(0);  // only the test's ticks from here
    }

    QWidget FParent;
    TQmScrollingText FMarquee;
};

TEST_F(LayoutTest, PropertiesArriveByName)
{
    EXPECT_EQ(FMarquee.geometry(), QRect(0, 24, 169, 18));
    EXPECT_EQ(FMarquee.TextDirection(), tdRightToLeft);
    EXPECT_EQ(FMarquee.Layout(), tlCenter);
    EXPECT_EQ(FMarquee.EdgeFadeWidth(), 30);
    EXPECT_FALSE(FMarquee.ParentFont());
    EXPECT_EQ(FMarquee.property("TextDirection").toString(), "tdRightToLeft");
}

TEST_F(LayoutTest, FirstPictureIsThePlainBandAndTheTextEntersAtTheRightEdge)
{
    const QRgb background = Rgb(clBtnFace);
    EXPECT_EQ(FMarquee.StripOffset(), 0);
    EXPECT_TRUE(ColumnsNotOf(FMarquee.ComposeFrame().Image(), background).empty());

    FMarquee.SetText("Tunorra v.2 Beta Written By Zembrak");
    EXPECT_EQ(FMarquee.StripOffset(), 0);
    EXPECT_EQ(FMarquee.accessibleName(), "Tunorra v.2 Beta Written By Zembrak");
    bool seen = false;
    for (int tick = 1; tick <= 40; ++tick) {
        FMarquee.TimerTick(nullptr);
        const auto columns = ColumnsNotOf(FMarquee.ComposeFrame().Image(), background);
        if (!columns.empty()) {
            // The strip begins with 169 blank columns, one control width, so after t ticks of one
            // pixel the text begins at column 169 - t, which is 129 at tick 40. Letters may first
            // show further right, hence "at least" and no exact column.
            ASSERT_GE(columns.front(), 169 - tick) << "tick " << tick;
        }
        seen = seen || !columns.empty();
    }
    EXPECT_TRUE(seen);
}

TEST_F(LayoutTest, LettersTakeTheBackdropColourOfTheirColumn)
{
    FMarquee.SetBackgroundColor(clSilver);
    // Put the middle of the text in the middle of the control.
    const int w = FMarquee.TextStrip().Width() - 2 * 169;
    // w is the text's width, the strip less a blank control width on either side. For w = 20 this
    // makes 84 + 10 = 94 ticks, and the text then covers columns 75 to 94 of 169.
    for (int tick = 0; tick < 169 / 2 + w / 2; ++tick)
        FMarquee.TimerTick(nullptr);
    const QImage frame = FMarquee.ComposeFrame().Image();
    const int fade = 30;
    int middleLetters = 0;
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 169; ++x) {
            const QRgb got = frame.pixel(x, y);
            if (!IsKey(FMarquee, x - FMarquee.StripOffset(), y)) {
                ASSERT_EQ(got, Rgb(clSilver)) << x << "," << y;
                continue;
            }
            // Counts columns from the nearer edge, starting at 1: columns 0 and 168 give 1, the
            // middle column 84 gives 85. Step 30 is the last one on the ramp.
            const int step = std::min(x + 1, 169 - x);
            const TColor expected = step <= fade ? TQmScrollingText::RampColor(clSilver, clTeal, step, fade) : clTeal;
            ASSERT_EQ(got, Rgb(expected)) << "letter pixel " << x << "," << y;
            middleLetters += step > fade;
        }
        EXPECT_EQ(frame.pixel(0, y), Rgb(clSilver));
        EXPECT_EQ(frame.pixel(168, y), Rgb(clSilver));
    }
    EXPECT_GT(middleLetters, 30);
}

} // namespace
