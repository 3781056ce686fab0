// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A marquee: one line of text runs through the control, moved by the control's own
// timer, its letters fading into the background at both edges. The fade blends no
// pixels: the text strip holds the letters as see-through holes (key colour) in an
// opaque band of BackgroundColor, and the backdrop behind it holds Font.Color with
// colour ramps at its edges, so each letter column shows the backdrop column behind
// it. Strip and backdrop are rebuilt only when something they depend on changes; a
// tick moves the strip and composes one picture, whatever the text. A strip wider than
// kStripPiece is held as the piece the pictures show, drawn again from the text laid out
// once when they move past it, so that a long name costs no more than a short one. While
// its window is not seen the timer stops; when it is seen again, the text is put where the
// ticks missed meanwhile would have moved it, so the picture is the same as if they had run.
// Where the desktop asks for no animation (SetAnimated(false)) the text stands still with its
// start at the left edge, both edges faded as ever, and the timer stops: a change of the look
// shows with one tick, after which the timer stops again.
//
// Where the display server can show pictures at their times itself (TScreenSurface::RepaintAt),
// the timer's ticks come a period of ticks at once, about a fifth of a second: each tick moves the
// text as ever and hands its picture over for its time, Speed after the one before, so the
// program sleeps between periods. The text is then ahead of the screen by what is still to show;
// a change, an unseen window or a stop of the motion takes it back to where the screen shows it,
// and the period's ticks still to come are made again from there, at the same times.
//
// The images are in device pixels: at a device pixel ratio r (the screen's scale) they
// are r times the control's size, the text drawn at r times the font's size, the fade
// over r times EdgeFadeWidth columns, and a tick moves r times PixelJump (each rounded),
// so nothing is enlarged from a 1x picture. A move to a screen of another scale
// rebuilds them once, when Qt tells of the new screen.
//
// Everything runs on the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include <QGlyphRun>
#include <QObject>

#include "SysUtils.h"
#include "TBitmap.h"
#include "TColor.h"
#include "TExposure.h"
#include "TGraphicControl.h"
#include "TTextLayout.h"
#include "TTimer.h"

namespace QmScrollingText {
Q_NAMESPACE

enum TTextDirection : std::uint8_t { tdLeftToRight, tdRightToLeft };
Q_ENUM_NS(TTextDirection)
} // namespace QmScrollingText

using QmScrollingText::TTextDirection;
using QmScrollingText::tdLeftToRight;
using QmScrollingText::tdRightToLeft;

class TQmScrollingText : public TGraphicControl {
    Q_OBJECT
    Q_PROPERTY(String Text READ Text WRITE SetText)
    Q_PROPERTY(int Speed READ Speed WRITE SetSpeed)
    Q_PROPERTY(TColor BackgroundColor READ BackgroundColor WRITE SetBackgroundColor)
    Q_PROPERTY(int EdgeFadeWidth READ EdgeFadeWidth WRITE SetEdgeFadeWidth)
    Q_PROPERTY(StdCtrls::TTextLayout Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(QmScrollingText::TTextDirection TextDirection READ TextDirection WRITE SetTextDirection)
    Q_PROPERTY(int PixelJump READ PixelJump WRITE SetPixelJump)

public:
    // Starts the timer; throws EOutOfResources when the system has none left.
    explicit TQmScrollingText(QWidget* owner = nullptr);
    ~TQmScrollingText() override;

    // Writes of a value equal to the current one do nothing. Those that rebuild do
    // not repaint: the new look shows with the next tick.
    const String& Text() const { return FText; }
    void SetText(const String& value);
    // Tick interval in milliseconds, given to the timer as an unsigned number.
    int Speed() const { return FSpeed; }
    void SetSpeed(int value);
    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor value);
    int EdgeFadeWidth() const { return FEdgeFadeWidth; }
    void SetEdgeFadeWidth(int value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    // A new direction puts the text at that direction's start at once.
    TTextDirection TextDirection() const { return FTextDirection; }
    void SetTextDirection(TTextDirection value);
    int PixelJump() const { return FPixelJump; }
    void SetPixelJump(int value) { FPixelJump = value; }

    void Loaded() override;

    // Step colorIndex (from 1) of a ramp of colorCount evenly spaced steps from
    // startColor to endColor, each channel rounded to the nearest integer. Throws
    // ERangeError when colorIndex is below 1 or above colorCount.
    static TColor RampColor(TColor startColor, TColor endColor, int colorIndex, int colorCount);

    // One tick, shown at once: moves the text by PixelJump logical pixels while Enabled,
    // wrapping to the start position exactly, then paints. The timer makes its ticks so, but
    // a period at once where the display server shows them at their times.
    void TimerTick(TObject* sender);

    // The window stopped or started being seen, at nowMs on a steady clock. Unseen, the timer
    // stops; seen again, the text moves as the whole ticks of Speed in the time between would
    // have moved it, wraps included, and the timer runs on.
    void SetSeen(bool seen, std::int64_t nowMs);

    // False: the text stands still, its start at the left edge, and no tick comes but the one
    // that shows a change. True again: it moves on from there.
    bool Animated() const { return FAnimated; }
    void SetAnimated(bool value);

    // Composes the next picture: the backdrop, with the strip laid over it at the
    // current offset, in device pixels, its DevicePixelRatio the scale it was made for.
    // Paint shows it; tests and benchmarks read it without a window.
    const TBitmap& ComposeFrame();

    // x of the strip's left edge in the images' (device) pixels.
    int StripOffset() const
    {
        EnsureImages();
        return FStripOffset;
    }
    // The strip's width, S: the text's and twice the control's.
    int StripWidth() const
    {
        EnsureImages();
        return FStripWidth;
    }
    // The part of the strip held, from strip x TextStripLeft() on: all of it while it is at most
    // kStripPiece wide, else the piece that the last picture showed.
    const TBitmap& TextStrip() const
    {
        EnsureImages();
        return *FTextStrip;
    }
    int TextStripLeft() const
    {
        EnsureImages();
        return FStripLeft;
    }
    // A longer strip is held piecewise, each piece drawn when a picture needs it, so that its
    // memory does not grow with the text.
    static constexpr int kStripPiece = 4096;
    const TBitmap& Backdrop() const
    {
        EnsureImages();
        return *FBackdrop;
    }

protected:
    bool event(QEvent* event) override;
    void Paint() override;
    bool ScreenLayers(TScreenLayers& layers) override;
    void Resize() override;
    void FontChanged() override;

private:
    // Builds the images unless they have not been needed yet or a layout is loading.
    void RebuildImages();
    void BuildImages();
    // Builds them if they never were: the first tick, picture or look at them does.
    void EnsureImages() const;
    // One tick's move, as TimerTick makes it.
    void Step();
    // The moves of `ticks` ticks at once, in constant time.
    void SkipTicks(std::int64_t ticks);
    // The timer's handler: a period of ticks handed to the display server where it takes them,
    // else one tick.
    void ScrollTimerTick();
    // Ticks from..count-1 of the period begun at FAheadStart, each moved and handed over for its
    // time; false where the display server takes none.
    bool TickAhead(int from);
    // Ticks in a period: as many of Speed as fit in kAheadMs, at most kAheadTicks.
    int AheadTicks() const;
    // The text back where the screen shows it at nowMs; the period's later ticks are to be made
    // again (ReplanAhead) or dropped (EndAhead).
    void CatchUpAhead(std::int64_t nowMs);
    void ReplanAhead();
    void EndAhead();
    // Rebuilds when the control's screen has another scale than the images.
    void FollowPixelRatio();
    // A length in logical pixels as device pixels of the images, rounded and saturated.
    int ToDevice(int logical) const;
    TColor KeyColor() const;
    // Draws the piece of the strip from strip x `left` on.
    void DrawStripPiece(int left);
    // The piece that covers what a picture at the current offset shows.
    void FollowOffset();
    // 0 for tdRightToLeft (text just beyond the right edge), W - S for tdLeftToRight; at rest -W,
    // the text's start at the left edge.
    int StartOffset() const;
    // At rest, lets one tick come to show what changed.
    void ShowStill();

    String FText;
    std::unique_ptr<TTimer> FScrollTimer;
    int FSpeed = 0;
    TColor FBackgroundColor = clBlack;
    std::unique_ptr<TBitmap> FBackdrop;
    std::unique_ptr<TBitmap> FFrame;
    std::unique_ptr<TBitmap> FTextStrip;
    int FStripOffset = 0;
    int FStripWidth = 0;
    int FStripLeft = 0;  // strip x of the held piece's left edge
    std::uint64_t FBackdropVersion = 0;
    std::uint64_t FStripVersion = 0;
    int FTextY = 0;
    std::vector<QGlyphRun> FGlyphs;  // the text laid out once, at strip x 0
    qreal FPixelRatio = 1;
    int FDeviceWidth = 0;  // the control's width in device pixels at FPixelRatio
    int FEdgeFadeWidth = 0;
    TTextLayout FLayout = tlTop;
    TTextDirection FTextDirection = tdLeftToRight;
    int FPixelJump = 0;
    bool FBuilt = false;
    std::unique_ptr<TExposure> FExposure;
    bool FSeen = true;
    bool FAnimated = true;
    std::int64_t FUnseenSince = 0;  // since when no tick has moved the text: unseen, or at rest
    static constexpr std::int64_t kAheadMs = 200;
    static constexpr int kAheadTicks = 8;
    // The period handed over: FAheadOffsets[i] the offset after i of its ticks (0: before the
    // first), its first tick due at FAheadStart; FAheadMade of its ticks made.
    std::vector<int> FAheadOffsets;
    std::int64_t FAheadStart = 0;
    int FAheadMade = 0;
    bool FAheadGrid = false;  // FAheadStart sets the times of later periods
};
