#include "QmScrollingText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEvent>

#include "HandleException.h"
#include "StoreIfChanged.h"
#include "Windows.h"

namespace {

// Offsets saturate instead of overflowing: a negative PixelJump moves the text away
// for good, and a huge one must not wrap the arithmetic around.
int Saturate(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The font's pixel height at the given scale, as a layout's negative Height.
int DeviceFontHeight(const TFont& font, qreal ratio)
{
    return -std::max(1, int(std::lround(font.ToQFont().pixelSize() * ratio)));
}

} // namespace

TQmScrollingText::TQmScrollingText(QWidget* owner)
    : TGraphicControl(owner),
      FBackdrop(std::make_unique<TBitmap>()),
      FFrame(std::make_unique<TBitmap>()),
      FTextStrip(std::make_unique<TBitmap>())
{
    FTextStrip->SetTransparent(true);
    FScrollTimer = std::make_unique<TTimer>();
    FScrollTimer->SetOnTimer([this](TObject* sender) { TimerTick(sender); });
    // Each size write rebuilds from the zero state of the fields, as the library's order has it.
    SetWidth(50);
    SetHeight(18);
    SetParentFont(true);
    FText = "Text";
    SetSpeed(50);
    FEdgeFadeWidth = 15;
    FBackgroundColor = clBtnFace;
    FLayout = tlCenter;
    FTextDirection = tdLeftToRight;
    FPixelJump = 1;
    FStripOffset = -Width();
    Font()->SetColor(clWindowText);
    // So that a marquee made in code, not loaded from a layout, shows its text at once.
    RebuildImages();
    setAccessibleName(QString::fromStdString(FText));
    // Every paint covers the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TQmScrollingText::~TQmScrollingText()
{
    // The timer goes first, so that no tick can meet a freed image.
    FScrollTimer.reset();
    FBackdrop.reset();
    FFrame.reset();
    FTextStrip.reset();
}

void TQmScrollingText::SetText(const String& value)
{
    if (!StoreIfChanged(FText, value))
        return;
    setAccessibleName(QString::fromStdString(FText));
    RebuildImages();
}

void TQmScrollingText::SetSpeed(int value)
{
    if (StoreIfChanged(FSpeed, value))
        FScrollTimer->SetInterval(static_cast<std::uint32_t>(value));
}

void TQmScrollingText::SetBackgroundColor(TColor value)
{
    if (StoreIfChanged(FBackgroundColor, value))
        RebuildImages();
}

void TQmScrollingText::SetEdgeFadeWidth(int value)
{
    if (StoreIfChanged(FEdgeFadeWidth, value))
        RebuildImages();
}

void TQmScrollingText::SetLayout(TTextLayout value)
{
    if (StoreIfChanged(FLayout, value))
        RebuildImages();
}

void TQmScrollingText::SetTextDirection(TTextDirection value)
{
    if (!StoreIfChanged(FTextDirection, value))
        return;
    FStripOffset = StartOffset();
    RebuildImages();
}

void TQmScrollingText::Loaded()
{
    TGraphicControl::Loaded();
    RebuildImages();
    FStripOffset = StartOffset();
    // A stored Hint may have taken the accessible name; the text is what the control says.
    setAccessibleName(QString::fromStdString(FText));
}

TColor TQmScrollingText::RampColor(TColor startColor, TColor endColor, int colorIndex, int colorCount)
{
    if (colorIndex < 1 || colorIndex > colorCount)
        throw ERangeError("ColorIndex can't be less than 1 or greater than " + IntToStr(colorCount));
    const TColor start = ColorToRGB(startColor);
    const TColor end = ColorToRGB(endColor);
    const auto channel = [&](int from, int to) {
        // Step 1 is the start colour, also of a ramp of one step (where MulDiv would divide by 0).
        return colorIndex == 1 ? from : from + MulDiv(colorIndex - 1, to - from, colorCount - 1);
    };
    return RGB(channel(GetRValue(start), GetRValue(end)), channel(GetGValue(start), GetGValue(end)),
               channel(GetBValue(start), GetBValue(end)));
}

void TQmScrollingText::TimerTick(TObject* /*sender*/)
{
    if (Enabled()) {
        const int jump = ToDevice(FPixelJump);
        const int wrapAt = FDeviceWidth - FTextStrip->Width();
        if (FTextDirection == tdRightToLeft) {
            FStripOffset = Saturate(std::int64_t{FStripOffset} - jump);
            if (FStripOffset <= wrapAt)
                FStripOffset = 0;
        } else {
            FStripOffset = Saturate(std::int64_t{FStripOffset} + jump);
            if (FStripOffset >= 0)
                FStripOffset = wrapAt;
        }
    }
    Repaint();
}

const TBitmap& TQmScrollingText::ComposeFrame()
{
    TCanvas& frame = *FFrame->Canvas();
    const TRect whole = Rect(0, 0, FFrame->Width(), FFrame->Height());
    frame.CopyRect(whole, *FBackdrop, whole);
    frame.Draw(FStripOffset, 0, *FTextStrip);
    return *FFrame;
}

void TQmScrollingText::Paint()
{
    // The frame's pixel ratio makes it cover the control's logical rectangle.
    Canvas()->Draw(0, 0, ComposeFrame());
}

void TQmScrollingText::Resize()
{
    TGraphicControl::Resize();
    RebuildImages();
}

bool TQmScrollingText::event(QEvent* event)
{
    // The scale can change with the window's screen, a new parent or the window's first
    // showing (Qt places it on a screen then); asking Qt at every tick would cost more
    // than the tick's own work.
    const QEvent::Type type = event->type();
    bool newPlace = type == QEvent::ScreenChangeInternal || type == QEvent::ParentChange || type == QEvent::Show;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    newPlace = newPlace || type == QEvent::DevicePixelRatioChange;
#endif
    if (newPlace)
        CallGuarded([this] { FollowPixelRatio(); });
    return TGraphicControl::event(event);
}

void TQmScrollingText::FontChanged()
{
    TGraphicControl::FontChanged();
    RebuildImages();
}

TColor TQmScrollingText::KeyColor() const
{
    const TColor key = Font()->Color() == clGreen || FBackgroundColor == clGreen ? clRed : clGreen;
    // A key equal to the background as drawn would make the whole strip see-through
    // (green letters on red, or a system colour that resolves to the key): take blue,
    // which differs from both red and green.
    if ((ColorToRGB(FBackgroundColor) & 0xFFFFFF) == key)
        return clBlue;
    return key;
}

int TQmScrollingText::StartOffset() const
{
    return FTextDirection == tdRightToLeft ? 0 : FDeviceWidth - FTextStrip->Width();
}

void TQmScrollingText::FollowPixelRatio()
{
    if (devicePixelRatioF() != FPixelRatio)
        RebuildImages();
}

int TQmScrollingText::ToDevice(int logical) const
{
    return Saturate(std::llround(double(logical) * FPixelRatio));
}

void TQmScrollingText::RebuildImages()
{
    const qreal ratio = devicePixelRatioF();
    if (ratio != FPixelRatio) {
        // The text stays where it was on the screen.
        FStripOffset = Saturate(std::llround(FStripOffset * (ratio / FPixelRatio)));
        FPixelRatio = ratio;
    }
    const int controlWidth = ToDevice(Width());
    const int controlHeight = ToDevice(Height());
    FDeviceWidth = controlWidth;

    TCanvas& strip = *FTextStrip->Canvas();
    strip.Brush().Color = FBackgroundColor;
    strip.FillRect(Rect(0, 0, FTextStrip->Width(), FTextStrip->Height()));
    strip.Font()->Assign(*Font());
    strip.Font()->SetHeight(DeviceFontHeight(*Font(), FPixelRatio));
    const std::int64_t stripWidth = std::int64_t{strip.TextWidth(FText)} + 2 * std::int64_t{controlWidth};
    if (stripWidth > std::numeric_limits<int>::max())
        throw EOutOfResources(SysConst::SOutOfResources);
    FTextStrip->SetSize(int(stripWidth), controlHeight);
    const TColor key = KeyColor();
    FTextStrip->SetTransparentColor(key);
    strip.Font()->SetColor(key);
    const int textHeight = strip.TextHeight(FText);
    int y = 0;
    if (FLayout == tlCenter)
        y = controlHeight / 2 - textHeight / 2;
    else if (FLayout == tlBottom)
        y = controlHeight - textHeight;
    strip.TextOut(controlWidth, y, FText);

    FBackdrop->SetSize(controlWidth, controlHeight);
    TCanvas& backdrop = *FBackdrop->Canvas();
    backdrop.Brush().Color = Font()->Color();
    backdrop.FillRect(Rect(0, 0, controlWidth, controlHeight));
    // Lines for i >= W fall outside the backdrop and change nothing, so a huge
    // EdgeFadeWidth costs no more than W steps.
    const int fadeWidth = ToDevice(FEdgeFadeWidth);
    const int steps = std::min(fadeWidth, controlWidth);
    const int last = FBackdrop->Width() - 1;
    for (int i = 0; i < steps; ++i) {
        backdrop.Pen().Color = RampColor(FBackgroundColor, Font()->Color(), i + 1, fadeWidth);
        backdrop.MoveTo(i, 0);
        backdrop.LineTo(i, controlHeight);
        backdrop.MoveTo(last - i, 0);
        backdrop.LineTo(last - i, controlHeight);
    }

    FFrame->SetSize(controlWidth, controlHeight);
    FFrame->SetDevicePixelRatio(FPixelRatio);

    // A narrower strip may leave the offset beyond the range in which the strip covers
    // the control (only the backdrop would show there); start the pass over instead.
    if (FStripOffset < controlWidth - FTextStrip->Width())
        FStripOffset = StartOffset();
}
