// SPDX-License-Identifier: GPL-3.0-or-later
#include "QmScrollingText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>

#include "HandleException.h"
#include "StoreIfChanged.h"
#include "TScreenSurface.h"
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
    FScrollTimer->SetOnTimer([this](TObject* /*sender*/) { ScrollTimerTick(); });
    // The size writes build no images: they are built when first needed, from the values then.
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
    setAccessibleName(QString::fromStdString(FText));
    // Every paint covers the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Forty pictures a second: past Qt's backing store where the platform allows.
    PaintOnScreen();
    FExposure = std::make_unique<TExposure>(this, [this](bool seen) { SetSeen(seen, GetTickCount64()); });
}

TQmScrollingText::~TQmScrollingText()
{
    // The timer goes first, so that no tick can meet a freed image.
    FExposure.reset();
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
    if (FSpeed == value)
        return;
    // The periods' times were those of the old interval.
    CatchUpAhead(GetTickCount64());
    FAheadGrid = false;
    FSpeed = value;
    EndAhead();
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
    CatchUpAhead(GetTickCount64());
    FStripOffset = StartOffset();
    RebuildImages();
}

void TQmScrollingText::Loaded()
{
    TGraphicControl::Loaded();
    BuildImages();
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
    // A tick shown now: no picture handed over ahead is to come after it.
    EndAhead();
    EnsureImages();
    if (Enabled() && FAnimated)
        Step();
    Repaint();
    // At rest a tick only shows what changed.
    if (!FAnimated)
        FScrollTimer->SetEnabled(false);
}

void TQmScrollingText::ScrollTimerTick()
{
    const auto interval = static_cast<std::uint32_t>(FSpeed);
    EnsureImages();
    const int ticks = AheadTicks();
    if (ticks > 1 && Enabled() && FAnimated) {
        const std::int64_t now = GetTickCount64();
        // On the times of the periods before (the nearest), so that a tick comes every interval
        // however late the timer fires, and one made again lands on the time of the one it replaces.
        std::int64_t start = now;
        if (FAheadGrid)
            start = FAheadStart +
                    std::max<std::int64_t>(0, (now - FAheadStart + interval / 2) / interval) * std::int64_t{interval};
        FAheadStart = start;
        FAheadOffsets.assign(std::size_t(ticks) + 1, FStripOffset);
        FAheadMade = 0;
        if (TickAhead(0)) {
            FAheadGrid = true;
            FScrollTimer->SetInterval(interval * static_cast<std::uint32_t>(FAheadMade));
            return;
        }
    }
    TimerTick(nullptr);
}

bool TQmScrollingText::TickAhead(int from)
{
    const auto interval = static_cast<std::uint32_t>(FSpeed);
    const int ticks = int(FAheadOffsets.size()) - 1;
    FAheadOffsets[std::size_t(from)] = FStripOffset;
    int made = from;
    for (; made < ticks; ++made) {
        Step();
        if (!RepaintAt(FAheadStart + std::int64_t{made} * interval)) {
            FStripOffset = FAheadOffsets[std::size_t(made)];
            break;
        }
        FAheadOffsets[std::size_t(made) + 1] = FStripOffset;
    }
    FlushRepaints();
    if (made == from)
        return false;
    FAheadMade = made;
    FAheadOffsets.resize(std::size_t(made) + 1);
    return true;
}

int TQmScrollingText::AheadTicks() const
{
    const auto interval = static_cast<std::uint32_t>(FSpeed);
    return interval == 0 ? 1 : int(std::clamp<std::int64_t>(kAheadMs / interval, 1, kAheadTicks));
}

void TQmScrollingText::CatchUpAhead(std::int64_t nowMs)
{
    if (FAheadOffsets.empty())
        return;
    const auto interval = static_cast<std::uint32_t>(FSpeed);
    // The ticks whose time has come are on the screen; the text is ahead only if more were made.
    const std::int64_t shown =
        nowMs < FAheadStart || interval == 0 ? 0 : std::min<std::int64_t>(FAheadMade, (nowMs - FAheadStart) / interval + 1);
    if (shown >= FAheadMade)
        return;
    FAheadMade = int(shown);
    FStripOffset = FAheadOffsets[std::size_t(shown)];
}

void TQmScrollingText::ReplanAhead()
{
    if (FAheadOffsets.empty() || FAheadMade >= int(FAheadOffsets.size()) - 1)
        return;
    if (!Enabled() || !FAnimated || !TickAhead(FAheadMade))
        EndAhead();
}

void TQmScrollingText::EndAhead()
{
    FAheadOffsets.clear();
    FAheadMade = 0;
    FScrollTimer->SetInterval(static_cast<std::uint32_t>(FSpeed));
}

void TQmScrollingText::Step()
{
    const int jump = ToDevice(FPixelJump);
    const int wrapAt = FDeviceWidth - FStripWidth;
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

void TQmScrollingText::SkipTicks(std::int64_t ticks)
{
    if (ticks <= 0 || !Enabled())
        return;
    EnsureImages();
    const std::int64_t jump = ToDevice(FPixelJump);
    const std::int64_t sign = FTextDirection == tdRightToLeft ? -1 : 1;
    if (jump <= 0) {
        // Away from the wrap: after the first tick no other can wrap, and saturating each move
        // saturates their sum. 2^31 moves of at least one pixel saturate any offset.
        Step();
        const std::int64_t rest = std::min<std::int64_t>(ticks - 1, std::int64_t{1} << 31);
        FStripOffset = Saturate(std::int64_t{FStripOffset} + sign * rest * jump);
        return;
    }
    // In the distance travelled from the start position, r, a tick is: r += jump, and back to 0
    // once r reaches the pass length; the start lies at W - S for tdLeftToRight, at 0 for
    // tdRightToLeft.
    const std::int64_t start = FTextDirection == tdRightToLeft ? 0 : FDeviceWidth - FStripWidth;
    const std::int64_t length = FStripWidth - FDeviceWidth;
    std::int64_t r = sign * (FStripOffset - start);
    const std::int64_t toWrap = r >= length ? 1 : (length - r + jump - 1) / jump;
    if (ticks < toWrap) {
        r += ticks * jump;
    } else {
        const std::int64_t pass = length <= 0 ? 1 : (length + jump - 1) / jump;
        r = (ticks - toWrap) % pass * jump;
    }
    FStripOffset = int(start + sign * r);
}

void TQmScrollingText::SetSeen(bool seen, std::int64_t nowMs)
{
    if (!StoreIfChanged(FSeen, seen))
        return;
    if (!seen) {
        CatchUpAhead(nowMs);
        EndAhead();
        FUnseenSince = nowMs;
        FScrollTimer->SetEnabled(false);
        return;
    }
    const auto interval = static_cast<std::uint32_t>(FSpeed);
    if (FAnimated && interval != 0)
        SkipTicks((nowMs - FUnseenSince) / interval);
    // At rest the one tick shows the still picture again.
    FScrollTimer->SetEnabled(true);
}

void TQmScrollingText::SetAnimated(bool value)
{
    if (!StoreIfChanged(FAnimated, value))
        return;
    if (value) {
        // No tick was missed at rest: an unseen stretch counts from now.
        FUnseenSince = GetTickCount64();
        FScrollTimer->SetEnabled(FSeen);
        return;
    }
    EndAhead();
    FStripOffset = StartOffset();
    ShowStill();
}

void TQmScrollingText::ShowStill()
{
    if (!FAnimated)
        FScrollTimer->SetEnabled(FSeen);
}

const TBitmap& TQmScrollingText::ComposeFrame()
{
    EnsureImages();
    TCanvas& frame = *FFrame->Canvas();
    const TRect whole = Rect(0, 0, FFrame->Width(), FFrame->Height());
    frame.CopyRect(whole, *FBackdrop, whole);
    FollowOffset();
    frame.Draw(FStripOffset + FStripLeft, 0, *FTextStrip);
    return *FFrame;
}

bool TQmScrollingText::ScreenLayers(TScreenLayers& layers)
{
    EnsureImages();
    FollowOffset();
    layers.Backdrop = &FBackdrop->Image();
    layers.Strip = &FTextStrip->Image();
    layers.Key = ToQColor(FTextStrip->TransparentColor()).rgb();
    layers.X = FStripOffset + FStripLeft;
    layers.BackdropVersion = FBackdropVersion;
    layers.StripVersion = FStripVersion;
    return true;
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
    EnsureImages();
    if (!FAnimated)
        return -FDeviceWidth;
    return FTextDirection == tdRightToLeft ? 0 : FDeviceWidth - FStripWidth;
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

void TQmScrollingText::EnsureImages() const
{
    // The images are the control's own; building them late changes no value a caller can see.
    if (!FBuilt)
        const_cast<TQmScrollingText*>(this)->BuildImages();
}

void TQmScrollingText::RebuildImages()
{
    // Before the first build, and while a layout loads (Loaded builds from the final values and
    // nothing paints before it), a build would only slow the start: each looks up a font and
    // lays out the text, and the default font, missing on Linux, is the slowest to look up.
    if (FBuilt && !Loading())
        BuildImages();
}

void TQmScrollingText::BuildImages()
{
    // What is rebuilt shows from the next tick on: the ticks handed over ahead are made again.
    CatchUpAhead(GetTickCount64());
    FBuilt = true;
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
    strip.Font()->Assign(*Font());
    strip.Font()->SetHeight(DeviceFontHeight(*Font(), FPixelRatio));
    const std::int64_t stripWidth = std::int64_t{strip.TextWidth(FText)} + 2 * std::int64_t{controlWidth};
    if (stripWidth > std::numeric_limits<int>::max())
        throw EOutOfResources(SysConst::SOutOfResources);
    FStripWidth = int(stripWidth);
    const TColor key = KeyColor();
    FTextStrip->SetTransparentColor(key);
    const int textHeight = strip.TextHeight(FText);
    FTextY = 0;
    if (FLayout == tlCenter)
        FTextY = controlHeight / 2 - textHeight / 2;
    else if (FLayout == tlBottom)
        FTextY = controlHeight - textHeight;
    // Laid out once; a piece draws only the glyphs that fall in it.
    const QFont font = strip.Font()->ToQFont();
    QTextLayout layout(QString::fromStdString(FText), font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setNumColumns(int(layout.text().size()));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    FGlyphs.assign(runs.begin(), runs.end());
    // Baselines as drawText puts them: the cell's top plus the font's ascent.
    const qreal baseline = QFontMetricsF(font).ascent() - (line.isValid() ? line.ascent() : 0);
    // Each run in the order of x, for a piece to find its glyphs; with one colour and no smoothing
    // the order of drawing changes no pixel.
    for (QGlyphRun& run : FGlyphs) {
        const QList<QPointF> positions = run.positions();
        const QList<quint32> indexes = run.glyphIndexes();
        std::vector<qsizetype> order(std::size_t(positions.size()));
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = qsizetype(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return positions[a].x() < positions[b].x(); });
        QList<QPointF> sortedPositions;
        QList<quint32> sortedIndexes;
        sortedPositions.reserve(positions.size());
        sortedIndexes.reserve(indexes.size());
        for (const qsizetype i : order) {
            sortedPositions << positions[i] + QPointF(0, baseline);
            sortedIndexes << indexes[i];
        }
        run.setGlyphIndexes(sortedIndexes);
        run.setPositions(sortedPositions);
    }
    DrawStripPiece(0);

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

    ++FBackdropVersion;

    FFrame->SetSize(controlWidth, controlHeight);
    FFrame->SetDevicePixelRatio(FPixelRatio);

    // A narrower strip may leave the offset beyond the range in which the strip covers
    // the control (only the backdrop would show there); start the pass over instead. At rest the
    // text's start stays at the left edge, whatever the size and scale.
    if (!FAnimated || FStripOffset < controlWidth - FStripWidth)
        FStripOffset = StartOffset();
    FollowOffset();
    ShowStill();
    ReplanAhead();
}

void TQmScrollingText::FollowOffset()
{
    if (FStripWidth <= kStripPiece)
        return;
    // Strip x of what the frame shows: from -offset, a control's width.
    const std::int64_t from = -std::int64_t{FStripOffset};
    const std::int64_t to = from + FDeviceWidth;
    if (from >= FStripLeft && to <= std::int64_t{FStripLeft} + FTextStrip->Width())
        return;
    // The view in the middle of the new piece: the next comes after half a piece's travel either way.
    const std::int64_t left = std::clamp<std::int64_t>(from - (kStripPiece - FDeviceWidth) / 2, 0,
                                                       std::int64_t{FStripWidth} - kStripPiece);
    DrawStripPiece(int(left));
}

void TQmScrollingText::DrawStripPiece(int left)
{
    const int controlHeight = ToDevice(Height());
    const int width = std::min(FStripWidth - left, kStripPiece);
    TCanvas& strip = *FTextStrip->Canvas();
    strip.Brush().Color = FBackgroundColor;
    FTextStrip->SetSize(width, controlHeight);
    strip.FillRect(Rect(0, 0, FTextStrip->Width(), FTextStrip->Height()));
    FStripLeft = left;
    ++FStripVersion;
    // Glyphs reach past their advance by less than a few cells.
    const qreal margin = 4.0 * (std::abs(strip.Font()->Height()) + 1);
    const qreal from = left - FDeviceWidth - margin;
    const qreal to = left - FDeviceWidth + width + margin;
    strip.Font()->SetColor(FTextStrip->TransparentColor());
    const auto before = [](const QPointF& p, qreal x) { return p.x() < x; };
    for (const QGlyphRun& run : FGlyphs) {
        const QList<QPointF> positions = run.positions();
        const auto first = std::lower_bound(positions.begin(), positions.end(), from, before);
        const auto last = std::lower_bound(first, positions.end(), to, before);
        if (first == last)
            continue;
        const qsizetype start = first - positions.begin();
        const qsizetype count = last - first;
        QGlyphRun piece = run;
        piece.setGlyphIndexes(run.glyphIndexes().mid(start, count));
        piece.setPositions(positions.mid(start, count));
        strip.GlyphsOut(FDeviceWidth - left, FTextY, piece);
    }
}
