// SPDX-License-Identifier: GPL-3.0-or-later
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

#include "MarqueeTestSupport.h"
#include "SysUtils.h"

namespace {

// ---- RampColor ---------------------------------------------------------------

struct TRampCase {
    // Steps count from 1: index 1 gives start and index count gives end, so the ramp has count - 1
    // equal intervals.
    TColor start, end;
    int index, count;
    TColor expected;
};

// The plain TESTs below share this name but not the fixture: the parameterised suite registers as
// Cases/RampColorTest, so the two do not clash.
class RampColorTest : public ::testing::TestWithParam<TRampCase> {};

TEST_P(RampColorTest, StepsAreEvenlySpacedAndRoundedToNearest)
{
    const auto& p = GetParam();
    const TColor got = TQmScrollingText::RampColor(p.start, p.end, p.index, p.count);
    // The channels are printed separately because a failed comparison would otherwise show the
    // colours only as whole numbers.
    EXPECT_EQ(got, p.expected) << "step " << p.index << " of " << p.count << ": got (" << GetRValue(got) << ","
                               << GetGValue(got) << "," << GetBValue(got) << ")";
}

constexpr TColor kSilver = RGB(192, 192, 192);
constexpr TColor kTeal = RGB(0, 128, 128);

// Each channel moves by (end - start) * (index - 1) / (count - 1), rounded. For step 2 of 30 from
// silver to teal, red moves by -192 / 29 = -6.6, rounded to -7, giving 185; green moves by -64 /
// 29 = -2.2, rounded to -2, giving 190. A ramp of one step has no interval to divide by and yields
// the start colour.
INSTANTIATE_TEST_SUITE_P(
    Cases, RampColorTest,
    ::testing::Values(TRampCase{kSilver, kTeal, 1, 30, RGB(192, 192, 192)},
                      TRampCase{kSilver, kTeal, 2, 30, RGB(185, 190, 190)},
                      TRampCase{kSilver, kTeal, 3, 30, RGB(179, 188, 188)},
                      TRampCase{kSilver, kTeal, 15, 30, RGB(99, 161, 161)},
                      TRampCase{kSilver, kTeal, 29, 30, RGB(7, 130, 130)},
                      TRampCase{kSilver, kTeal, 30, 30, RGB(0, 128, 128)},
                      TRampCase{clSilver, clTeal, 15, 30, RGB(99, 161, 161)},  // the named colours
                      TRampCase{RGB(16, 16, 16), RGB(15, 15, 15), 2, 3, RGB(15, 15, 15)},  // -0.5 goes to -1
                      TRampCase{RGB(15, 15, 15), RGB(16, 16, 16), 2, 3, RGB(16, 16, 16)},  // +0.5 goes to +1
                      TRampCase{RGB(16, 15, 16), RGB(15, 16, 15), 2, 3, RGB(15, 16, 15)},  // per channel
                      TRampCase{kSilver, kTeal, 1, 1, kSilver},                            // one step
                      TRampCase{RGB(255, 0, 255), RGB(0, 255, 0), 2, 2, RGB(0, 255, 0)}));

// The first and last steps are the ends themselves, so clBtnFace must come back as the RGB value
// it currently stands for, not as the system colour's own code.
TEST(RampColorTest, SystemColoursAreResolvedFirst)
{
    EXPECT_EQ(TQmScrollingText::RampColor(clBtnFace, kTeal, 1, 5), ColorToRGB(clBtnFace));
    EXPECT_EQ(TQmScrollingText::RampColor(kTeal, clBtnFace, 5, 5), ColorToRGB(clBtnFace));
}

// A count below 1 leaves no valid index, so even index 1 is refused. The message quotes the count
// as it was passed, 0 or negative included.
TEST(RampColorTest, IndexOutsideTheRampIsARangeError)
{
    struct TCase {
        int index, count;
        const char* message;
    };
    const TCase cases[] = {
        {0, 30, "ColorIndex can't be less than 1 or greater than 30"},
        {31, 30, "ColorIndex can't be less than 1 or greater than 30"},
        {-5, 7, "ColorIndex can't be less than 1 or greater than 7"},
        {1, 0, "ColorIndex can't be less than 1 or greater than 0"},
        {1, -3, "ColorIndex can't be less than 1 or greater than -3"},
    };
    for (const auto& c : cases) {
        try {
            TQmScrollingText::RampColor(kSilver, kTeal, c.index, c.count);
            // Reached only when RampColor returned normally; without it a missing exception would
            // let the case pass unnoticed.
            ADD_FAILURE() << "no error for step " << c.index << " of " << c.count;
        } catch (const ERangeError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// ---- Backdrop ----------------------------------------------------------------

TEST(BackdropTest, EdgeRampsOverlapWithTheLastLineWinning)
{
    // Ramp step per column of a 10-pixel-wide control; 0 is Font.Color.
    struct TCase {
        int fade;
        std::vector<int> steps;
    };
    // Line i of the ramp colours column i - 1 and column 10 - i, and later lines overwrite earlier
    // ones. With a fade of 8, column 2 first gets step 3 from the left and then step 8 from the
    // right, so 8 stays; column 0 is reached only by step 1. With a fade of 12, steps 11 and 12
    // fall outside the control, and column 0 ends with step 10. Widths of 0 and below draw no
    // ramp.
    const TCase cases[] = {
        {3, {1, 2, 3, 0, 0, 0, 0, 3, 2, 1}},
        {8, {1, 2, 8, 7, 6, 6, 7, 8, 2, 1}},
        {12, {10, 9, 8, 7, 6, 6, 7, 8, 9, 10}},
        {1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {INT_MAX, {10, 9, 8, 7, 6, 6, 7, 8, 9, 10}},  // only the first W lines can land
    };
    for (const auto& c : cases) {
        auto marquee = LoadedMarquee(10, 4, [&](TQmScrollingText& m) {
            m.SetBackgroundColor(clSilver);
            m.Font()->SetColor(clTeal);
            m.SetEdgeFadeWidth(c.fade);
        });
        const QImage& backdrop = marquee->Backdrop().Image();
        // An assertion rather than an expectation, since the loops below read pixels at fixed
        // coordinates and must not run on a smaller image.
        ASSERT_EQ(backdrop.size(), QSize(10, 4));
        for (int x = 0; x < 10; ++x) {
            const int step = c.steps[std::size_t(x)];
            // The ramp has as many steps as the fade is wide, not as the control is: with a fade
            // of 12, column 0 is step 10 of 12. Step 0 must not reach RampColor, which would raise
            // a range error for it.
            const TColor expected = step == 0 ? clTeal : TQmScrollingText::RampColor(clSilver, clTeal, step, c.fade);
            for (int y = 0; y < 4; ++y)
                EXPECT_EQ(backdrop.pixel(x, y), Rgb(expected))
                    << "EdgeFadeWidth " << c.fade << ", column " << x << ", row " << y;
        }
    }
}

// ---- Text strip and key colour -------------------------------------------------

struct TKeyCase {
    const char* name;
    TColor font, background, key;
};

class KeyColourTest : public ::testing::TestWithParam<TKeyCase> {};

// The letters are drawn in the transparent colour, so drawing the strip over the backdrop lets the
// backdrop show through them. A background equal to the key would make the whole band vanish, and
// a smoothed letter edge would leave pixels that are neither key nor band.
TEST_P(KeyColourTest, LettersAreHolesInTheKeyColourOnAnOpaqueBand)
{
    const auto& p = GetParam();
    auto marquee = LoadedMarquee(40, 18, [&](TQmScrollingText& m) {
        m.Font()->SetColor(p.font);
        m.SetBackgroundColor(p.background);
        m.SetText("Hello");
    });
    const TBitmap& strip = marquee->TextStrip();
    EXPECT_TRUE(strip.Transparent());
    EXPECT_EQ(strip.TransparentColor(), p.key);
    EXPECT_NE(Rgb(p.key), Rgb(p.background)) << "the band must stay opaque";
    // Counted because a strip without any letters would pass every check inside the loops.
    int holes = 0;
    for (int y = 0; y < strip.Height(); ++y) {
        for (int x = 0; x < strip.Width(); ++x) {
            const QRgb c = strip.Image().pixel(x, y);
            const bool hole = c == Rgb(p.key);
            // No smoothed fringes: nothing but the band and the holes.
            ASSERT_TRUE(hole || c == Rgb(p.background)) << x << "," << y << " " << std::hex << c;
            // The text starts at strip x = W.
            if (hole) {
                // One control width, 40 columns here, stays blank ahead of the text. The image
                // column serves as strip position directly, which holds while the held piece
                // begins at strip 0, as it does for this short text.
                ASSERT_GE(x, 40);
            }
            holes += hole;
        }
    }
    EXPECT_GT(holes, 20);
}

// Green is the first choice, red replaces it when the font or the background is green, and blue is
// used when the background is red as well. A red font does not rule out red: RedFontOnGreen still
// expects it, as only the background has to differ from the key there.
INSTANTIATE_TEST_SUITE_P(Cases, KeyColourTest,
                         ::testing::Values(TKeyCase{"Usual", clTeal, clSilver, clGreen},
                                           TKeyCase{"GreenFont", clGreen, clSilver, clRed},
                                           TKeyCase{"GreenBackground", clTeal, clGreen, clRed},
                                           TKeyCase{"RedFontOnGreen", clRed, clGreen, clRed},
                                           TKeyCase{"RedBackground", clTeal, clRed, clGreen},
                                           TKeyCase{"GreenFontOnRed", clGreen, clRed, clBlue}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(KeyColourTest, SystemBackgroundThatResolvesToTheKeyTakesAnother)
{
    // The palette belongs to the whole application, so it is put back for the tests that follow
    // once the marquee has been loaded under the green one.
    const QPalette saved = QApplication::palette();
    QPalette green = saved;
    green.setColor(QPalette::Button, QColor(0, 128, 0));
    QApplication::setPalette(green);
    auto marquee = LoadedMarquee(40, 18, [](TQmScrollingText& m) {
        m.Font()->SetColor(clTeal);
        m.SetBackgroundColor(clBtnFace);
    });
    QApplication::setPalette(saved);
    // Checks the premise: the button colour set above is exactly what clGreen resolves to. A
    // background of clGreen itself gives a red key in the table, while this one, equal only after
    // resolving, gives blue.
    EXPECT_EQ(ColorToRGB(clGreen), RGB(0, 128, 0));
    EXPECT_EQ(marquee->TextStrip().TransparentColor(), clBlue);
}

TEST(TextStripTest, LayoutPlacesTheTextVertically)
{
    constexpr int height = 30;
    // Cell heights odd and even: centring halves both before subtracting.
    for (const int fontHeight : {-10, -11, -13}) {
        // Loads a marquee with the given layout and returns the first and last strip rows holding
        // letter pixels, together with the text height measured on a separate bitmap.
        const auto rowsOfLetters = [&](TTextLayout layout) {
            auto marquee = LoadedMarquee(20, height, [&](TQmScrollingText& m) {
                m.SetText("Hg");
                m.SetLayout(layout);
                m.Font()->SetHeight(fontHeight);
            });
            // Starts as an empty range, {30, -1}, which the first letter pixel found replaces at
            // both ends.
            std::pair<int, int> rows{height, -1};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < marquee->TextStrip().Width(); ++x)
                    if (IsKey(*marquee, x, y))
                        rows = {std::min(rows.first, y), std::max(rows.second, y)};
            TBitmap probe;
            probe.Canvas()->Font()->Assign(*marquee->Font());
            return std::pair{rows, probe.Canvas()->TextHeight("Hg")};
        };
        SCOPED_TRACE(fontHeight);
        // The top layout is the reference: the other two must show the same rows, only shifted
        // down.
        const auto [top, textHeight] = rowsOfLetters(tlTop);
        ASSERT_GE(top.first, 0);
        ASSERT_LT(top.second, textHeight);
        // Halving before subtracting matters for odd heights: a text 13 high is shifted by 15 - 6
        // = 9, where (30 - 13) / 2 would give 8.
        const int centerShift = height / 2 - textHeight / 2;
        const int bottomShift = height - textHeight;
        EXPECT_EQ(rowsOfLetters(tlCenter).first, std::pair(top.first + centerShift, top.second + centerShift));
        EXPECT_EQ(rowsOfLetters(tlBottom).first, std::pair(top.first + bottomShift, top.second + bottomShift));
    }
}

TEST(TextStripTest, HundredThousandLettersGiveAStripThatWide)
{
    String text;
    for (int i = 0; i < 100000; ++i)
        text += char('a' + i % 26);
    auto marquee = LoadedMarquee(169, 18, [&](TQmScrollingText& m) {
        m.SetText(text);
        m.SetTextDirection(tdRightToLeft);
        m.SetEdgeFadeWidth(30);
        m.Font()->SetColor(clTeal);
        m.SetBackgroundColor(clSilver);
    });
    // The strip is the text with one blank control width, 169, on either side.
    const int w = marquee->StripWidth() - 2 * 169;
    TBitmap probe;
    probe.Canvas()->Font()->Assign(*marquee->Font());
    ASSERT_EQ(w, probe.Canvas()->TextWidth(text));
    ASSERT_GT(w, 200000);
    // Jump the text's end into view: letters in Font.Color in the middle of the picture.
    marquee->SetPixelJump(w);
    marquee->TimerTick(nullptr);
    ASSERT_EQ(marquee->StripOffset(), -w);
    // At offset -w the picture shows strip columns w to w + 168, and the text ends at strip column
    // 169 + w, so its last letters stand at the right edge. The count below skips 30 columns on
    // each side, where the fade replaces Font.Color.
    const QImage frame = marquee->ComposeFrame().Image();
    int letters = 0;
    for (int x = 30; x < 169 - 30; ++x)
        for (int y = 0; y < 18; ++y)
            letters += frame.pixel(x, y) == Rgb(clTeal);
    EXPECT_GT(letters, 50);
    // The last letters are drawn, right up to the end of the text.
    int lastHole = -1;
    // The scan starts 31 columns left of the view; IsKey answers false for columns outside the
    // held piece, so it needs no bounds of its own.
    for (int x = 169 + w - 200; x < 169 + w + 10; ++x)
        for (int y = 0; y < 18; ++y)
            if (IsKey(*marquee, x, y))
                lastHole = x;
    EXPECT_GT(lastHole, 169 + w - 10);
}

// The strip as one image, drawn as the marquee draws its text: the reference for its pictures.
struct TWholeStrip {
    TBitmap Strip;
    // Size, font and key colour are taken from the marquee, so the reference checks how the pieces
    // are drawn, not how the key is chosen. The text is placed by the centring formula, which
    // makes the reference fit only a marquee laid out with tlCenter.
    explicit TWholeStrip(const TQmScrollingText& m)
    {
        TCanvas& canvas = *Strip.Canvas();
        canvas.Brush().Color = m.BackgroundColor();
        Strip.SetSize(m.StripWidth(), m.TextStrip().Height());
        canvas.Font()->Assign(*m.Font());
        canvas.Font()->SetColor(m.TextStrip().TransparentColor());
        Strip.SetTransparent(true);
        Strip.SetTransparentColor(m.TextStrip().TransparentColor());
        const int h = canvas.TextHeight(m.Text());
        canvas.TextOut(m.Width(), m.Height() / 2 - h / 2, m.Text());
    }
};

TEST(TextStripTest, ALongTextHeldInPiecesShowsTheSamePicturesAsOneStrip)
{
    struct TCase {
        const char* name;
        String text;
        int style;
    };
    // The running number makes every repetition different, so a frame taken from the wrong place
    // in the text cannot match by chance of a repeating pattern.
    const auto repeat = [](const String& part, int times) {
        String text;
        for (int i = 0; i < times; ++i)
            text += part + " " + std::to_string(i) + " ";
        return text;
    };
    // Kerning, ligatures and joined letters depend on their neighbours, so a text cut between
    // pieces could come out differently from one drawn whole.
    const TCase cases[] = {
        {"Latin", repeat("Lecture: Introduction to AVAToWa fi ffl", 200), 0},
        {"Bold italic", repeat("Talk WAVE yes", 300), (1 << TFont::fsBold) | (1 << TFont::fsItalic)},
        {"Mixed scripts", repeat("caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 "
                                  "\xe9\x9f\xb3\xe6\xa5\xbd e\xcc\x81", 150), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto marquee = LoadedMarquee(169, 18, [&](TQmScrollingText& m) {
            m.SetText(c.text);
            m.SetTextDirection(tdRightToLeft);
            m.SetEdgeFadeWidth(30);
            m.Font()->SetColor(clTeal);
            m.Font()->SetStyle(c.style);
            m.SetBackgroundColor(clSilver);
        });
        // Makes sure the text really spans several pieces; a strip that fits into one would prove
        // nothing here.
        ASSERT_GT(marquee->StripWidth(), 4 * TQmScrollingText::kStripPiece);
        const TWholeStrip whole(*marquee);
        TBitmap expected;
        expected.SetSize(169, 18);
        const TRect all = Rect(0, 0, 169, 18);
        // An odd jump meets every place of a piece in turn, its edges included.
        marquee->SetPixelJump(37);
        int frames = 0;
        while (true) {
            const QImage& got = marquee->ComposeFrame().Image();
            // Composes the expected picture as the marquee should: backdrop first, then the strip
            // at its offset, with the backdrop showing through the letters.
            expected.Canvas()->CopyRect(all, marquee->Backdrop(), all);
            expected.Canvas()->Draw(marquee->StripOffset(), 0, whole.Strip);
            ASSERT_EQ(got, expected.Image()) << "at offset " << marquee->StripOffset();
            ASSERT_LE(marquee->TextStrip().Width(), TQmScrollingText::kStripPiece);
            ++frames;
            const int before = marquee->StripOffset();
            marquee->TimerTick(nullptr);
            // Moving left lowers the offset by 37 each tick, so a rise can only mean that the
            // strip has started over and the whole text has been shown.
            if (marquee->StripOffset() > before)
                break;  // wrapped
        }
        // A full pass takes about StripWidth / 37 frames; dividing by 40 leaves some slack and
        // still catches a pass that wrapped early.
        EXPECT_GT(frames, marquee->StripWidth() / 40);
    }
}

TEST(TextStripTest, MemoryOfTheImagesDoesNotGrowWithTheText)
{
    // A name of PATH_MAX bytes and one of a mebibyte: the images stay within one piece of strip.
    for (const std::size_t bytes : {std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        String text;
        while (text.size() < bytes)
            text += "Lecture 12: WAV ";
        // The part is 16 ASCII bytes long, so 4096 bytes are exactly 256 repeats; the resize keeps
        // the length exact should the part change.
        text.resize(bytes);
        auto marquee = LoadedMarquee(169, 18, [&](TQmScrollingText& m) {
            m.SetText(text);
            m.SetTextDirection(tdRightToLeft);
        });
        TBitmap probe;
        probe.Canvas()->Font()->Assign(*marquee->Font());
        EXPECT_EQ(marquee->StripWidth(), probe.Canvas()->TextWidth(text) + 2 * 169);
        // One tick then moves the view to the middle of the strip, far from the piece at its
        // start.
        marquee->SetPixelJump(marquee->StripWidth() / 2);
        marquee->TimerTick(nullptr);
        marquee->ComposeFrame();
        const qsizetype held = marquee->TextStrip().Image().sizeInBytes() + marquee->Backdrop().Image().sizeInBytes()
            + marquee->ComposeFrame().Image().sizeInBytes();
        // Room for one piece of strip plus the backdrop and the frame, each 169 wide, all 18 rows
        // high at 4 bytes a pixel. The text's length does not enter the bound.
        EXPECT_LE(held, qsizetype{TQmScrollingText::kStripPiece + 2 * 169} * 18 * 4);
        int holes = 0;
        for (int x = marquee->StripWidth() / 2; x < marquee->StripWidth() / 2 + 169; ++x)
            for (int y = 0; y < 18; ++y)
                holes += IsKey(*marquee, x, y);
        EXPECT_GT(holes, 50) << "the letters in view are drawn";
    }
}

// ---- Writes that rebuild -------------------------------------------------------

TEST(RebuildTest, WritesOfTheCurrentValueDoNotRebuild)
{
    struct TCase {
        const char* name;
        std::function<void(TQmScrollingText&)> same, changed;
        // False for properties that affect only the movement and leave both images alone.
        bool rebuilds = true;
    };
    const TCase cases[] = {
        {"Text", [](auto& m) { m.SetText("Tunorra"); }, [](auto& m) { m.SetText("tunorra"); }},
        {"BackgroundColor", [](auto& m) { m.SetBackgroundColor(clSilver); },
         [](auto& m) { m.SetBackgroundColor(clInfoBk); }},
        {"EdgeFadeWidth", [](auto& m) { m.SetEdgeFadeWidth(5); }, [](auto& m) { m.SetEdgeFadeWidth(6); }},
        {"Layout", [](auto& m) { m.SetLayout(tlCenter); }, [](auto& m) { m.SetLayout(tlBottom); }},
        {"TextDirection", [](auto& m) { m.SetTextDirection(tdLeftToRight); },
         [](auto& m) { m.SetTextDirection(tdRightToLeft); }},
        {"Font.Color", [](auto& m) { m.Font()->SetColor(clTeal); }, [](auto& m) { m.Font()->SetColor(clNavy); }},
        {"Font.Height", [](auto& m) { m.Font()->SetHeight(-11); }, [](auto& m) { m.Font()->SetHeight(-14); }},
        {"Width", [](auto& m) { m.SetWidth(60); }, [](auto& m) { m.SetWidth(61); }},
        {"Height", [](auto& m) { m.SetHeight(18); }, [](auto& m) { m.SetHeight(20); }},
        {"Speed", [](auto& m) { m.SetSpeed(0); }, [](auto& m) { m.SetSpeed(40); }, false},
        {"PixelJump", [](auto& m) { m.SetPixelJump(1); }, [](auto& m) { m.SetPixelJump(4); }, false},
    };
    for (const auto& c : cases) {
        // Layout, TextDirection and Font.Height are not set here, so their "same" writes count on
        // the defaults being tlCenter, tdLeftToRight and -11. Changing a default means changing
        // its row.
        auto marquee = LoadedMarquee(60, 18, [](TQmScrollingText& m) {
            m.SetText("Tunorra");
            m.SetBackgroundColor(clSilver);
            m.SetEdgeFadeWidth(5);
            m.Font()->SetColor(clTeal);
        });
        // A QImage's cache key changes whenever its pixels are touched.
        const auto keys = [&] {
            return std::pair{marquee->TextStrip().Image().cacheKey(), marquee->Backdrop().Image().cacheKey()};
        };
        const auto before = keys();
        c.same(*marquee);
        EXPECT_EQ(keys(), before) << c.name << " written with its current value";
        c.changed(*marquee);
        const auto after = keys();
        // Both images are expected to be renewed together, even where only one shows the property:
        // a new Text also gives a new backdrop.
        EXPECT_EQ(after.first != before.first, c.rebuilds) << c.name << " written with a new value (strip)";
        EXPECT_EQ(after.second != before.second, c.rebuilds) << c.name << " written with a new value (backdrop)";
    }
}

} // namespace
