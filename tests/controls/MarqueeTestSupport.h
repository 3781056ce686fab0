// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the marquee's tests: a control set up as a stored layout would,
// and pixel questions about its images.

#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QWidget>

#include "QmScrollingText.h"
#include "TestColors.h"

// A marquee loaded with the given properties, its timer stopped so that only the
// test's own ticks move it.
inline std::unique_ptr<TQmScrollingText> LoadedMarquee(int width, int height,
                                                       const std::function<void(TQmScrollingText&)>& properties,
                                                       QWidget* owner = nullptr)
{
    auto marquee = std::make_unique<TQmScrollingText>(owner);
    marquee->BeginLoading();
    marquee->SetSpeed(0);
    marquee->SetBounds(0, 0, width, height);
    properties(*marquee);
    marquee->Loaded();
    return marquee;
}

// A marquee that counts its paints.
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

// The marquee the screen tests show: teal letters on silver, moving to the left.
inline std::unique_ptr<TQmScrollingText> ScreenTestMarquee()
{
    return LoadedMarquee(169, 18, [](TQmScrollingText& m) {
        m.SetText("Tunorra v2 Beta Writes Bookmarks");
        m.Font()->SetColor(clTeal);
        m.SetBackgroundColor(clSilver);
        m.SetTextDirection(tdRightToLeft);
    });
}

// A text and how far a tick moves it.
struct TTextCase {
    std::string text;
    int jump;
};

// A text longer than a held piece of the strip: the ticks go from piece to piece.
inline std::string BookText()
{
    std::string book;
    for (int chapter = 1; chapter <= 100; ++chapter)
        book += "Chapter " + std::to_string(chapter) + " of the Book. ";
    return book;
}

// Whether strip x, y is a letter's pixel, in the part of the strip that the marquee holds.
inline bool IsKey(const TQmScrollingText& marquee, int stripX, int y)
{
    const TBitmap& strip = marquee.TextStrip();
    const int x = stripX - marquee.TextStripLeft();
    return x >= 0 && x < strip.Width() && strip.Image().pixel(x, y) == Rgb(strip.TransparentColor());
}

// Columns of the image holding a pixel other than `color`.
inline std::vector<int> ColumnsNotOf(const QImage& image, QRgb color)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != color) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

// The control alone, painted by Qt as its backing store would be, without the window on it: what
// a surface of the control's own must show.
inline QImage ThroughQt(QWidget& control)
{
    const qreal ratio = control.devicePixelRatioF();
    QImage image((QSizeF(control.size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    control.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    image.setDevicePixelRatio(1);
    return image;
}
