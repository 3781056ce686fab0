// SPDX-License-Identifier: GPL-3.0-or-later
#include "TBitBtn.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "HandleException.h"
#include "TColor.h"

namespace {

// The picture as drawn: every pixel of its bottom-left colour cleared, also inside it.
QImage WithoutTransparentColor(const QImage& loaded)
{
    QImage picture = loaded.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = picture.pixel(0, picture.height() - 1);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (line[x] == transparent)
                line[x] = 0;
        }
    }
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// One-pixel ring: top and left in the first colour, bottom and right (with the two
// corners they share with the others) in the second, as the desktop draws its edges.
void DrawEdge(QPainter& painter, const QRect& r, TColor topLeft, TColor bottomRight)
{
    painter.fillRect(r.left(), r.top(), r.width() - 1, 1, ToQColor(topLeft));
    painter.fillRect(r.left(), r.top(), 1, r.height() - 1, ToQColor(topLeft));
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, ToQColor(bottomRight));
    painter.fillRect(r.right(), r.top(), 1, r.height(), ToQColor(bottomRight));
}

int ToDevice(int logical, qreal ratio)
{
    return int(std::lround(logical * ratio));
}

// The dotted focus rectangle inverts every other (logical) pixel of its ring, so it
// shows on the face and on the picture alike.
void InvertDottedRing(QImage& image, const QRect& r, qreal ratio)
{
    const auto invert = [&image, ratio](int x, int y) {
        if ((x + y) % 2 != 0)
            return;
        for (int dy = ToDevice(y, ratio); dy < ToDevice(y + 1, ratio); ++dy)
            for (int dx = ToDevice(x, ratio); dx < ToDevice(x + 1, ratio); ++dx)
                image.setPixel(dx, dy, image.pixel(dx, dy) ^ 0x00FFFFFFu);
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        invert(x, r.top());
        invert(x, r.bottom());
    }
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        invert(r.left(), y);
        invert(r.right(), y);
    }
}

struct TButtonLook {
    bool Focused;
    bool Down;
};

// The pictures' pixels become k x k blocks, never smoothed or scaled by a fraction: k
// the whole factor nearest the screen's scale, less where the picture would then be
// larger than the button and lose rows it shows at 1x (at 1.5: 1).
QImage PictureAtScale(const QImage& picture, qreal ratio, QSize room)
{
    int factor = std::max(1, int(std::lround(ratio)));
    while (factor > 1 && (picture.width() * factor > room.width() || picture.height() * factor > room.height()))
        --factor;
    QImage scaled = factor == 1 ? picture
                                : picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

// In device pixels at the given ratio: edges and face in logical pixels, the picture
// centred in device pixels.
QImage ComposeButton(QSize size, qreal ratio, const QImage& picture, TButtonLook look)
{
    QImage image(ToDevice(size.width(), ratio), ToDevice(size.height(), ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    const QRect whole(QPoint(0, 0), size);
    QRect r = whole;
    if (look.Focused || look.Down) {
        DrawEdge(painter, r, clBlack, clBlack);
        r.adjust(1, 1, -1, -1);
    }
    if (look.Down) {
        DrawEdge(painter, r, clBtnShadow, clBtnShadow);
        r.adjust(1, 1, -1, -1);
    } else {
        DrawEdge(painter, r, clBtnHighlight, cl3DDkShadow);
        r.adjust(1, 1, -1, -1);
        DrawEdge(painter, r, cl3DLight, clBtnShadow);
        r.adjust(1, 1, -1, -1);
    }
    painter.fillRect(r, ToQColor(clBtnFace));
    if (!picture.isNull()) {
        // A picture as large as the button leaves the outermost ring whole.
        painter.setClipRect(whole.adjusted(1, 1, -1, -1));
        const QImage shown = PictureAtScale(picture, ratio, image.size());
        const int shift = look.Down ? ToDevice(1, ratio) : 0;
        const QPoint at((image.width() - shown.width()) / 2 + shift, (image.height() - shown.height()) / 2 + shift);
        painter.drawImage(QPointF(at) / ratio, shown);
    }
    painter.end();
    const QRect focusRing = whole.adjusted(4, 4, -4, -4);
    if (look.Focused && focusRing.isValid())
        InvertDottedRing(image, focusRing, ratio);
    return image;
}

// Screen readers see a button with a press action; its name is the Hint.
class TBitBtnAccessible : public QAccessibleWidget {
public:
    explicit TBitBtnAccessible(TBitBtn* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            static_cast<TBitBtn*>(widget())->ClickGuarded();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(TBitBtn::staticMetaObject.className()) && object && object->isWidgetType())
        return new TBitBtnAccessible(static_cast<TBitBtn*>(object));
    return nullptr;
}

} // namespace

TBitBtn::TBitBtn(QWidget* parent) : TControl(parent)
{
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(&AccessibleFactory);
        return true;
    }();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBitBtn::SetGlyph(const String& value)
{
    QImage picture;
    if (!value.empty()) {
        const QImage loaded(QString::fromStdString(value));
        if (loaded.isNull())
            throw EFOpenError(Format(SysConst::SFOpenError, value));
        picture = WithoutTransparentColor(loaded);
    }
    FGlyph = value;
    FPicture = picture;
    update();
}

bool TBitBtn::SetEvent(std::string_view name, TNotifyEvent handler)
{
    if (name != "OnClick")
        return false;
    FOnClick = std::move(handler);
    return true;
}

void TBitBtn::ClickGuarded()
{
    // An exception must not unwind through Qt's event delivery: it goes to the
    // application's error display here.
    CallGuarded([this] { Click(); });
}

void TBitBtn::Click()
{
    if (FOnClick)
        FOnClick(this);
}

void TBitBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, ComposeButton(size(), devicePixelRatioF(), FPicture, {hasFocus(), Down()}));
}

void TBitBtn::SetHeld(bool mouseHeld, bool mouseInside, bool spaceHeld)
{
    const bool wasDown = Down();
    FMouseHeld = mouseHeld;
    FMouseInside = mouseInside;
    FSpaceHeld = spaceHeld;
    if (Down() != wasDown)
        update();
}

void TBitBtn::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        TControl::mousePressEvent(event);
        return;
    }
    SetHeld(true, rect().contains(event->position().toPoint()), FSpaceHeld);
}

void TBitBtn::mouseMoveEvent(QMouseEvent* event)
{
    // While held, the button pops up when the pointer leaves it and goes down again on return.
    if (FMouseHeld)
        SetHeld(true, rect().contains(event->position().toPoint()), FSpaceHeld);
    else
        TControl::mouseMoveEvent(event);
}

void TBitBtn::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !FMouseHeld) {
        TControl::mouseReleaseEvent(event);
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    SetHeld(false, false, FSpaceHeld);
    if (inside)
        ClickGuarded();
}

void TBitBtn::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space) {
        if (!event->isAutoRepeat())
            SetHeld(FMouseHeld, FMouseInside, true);
        return;
    }
    // Qt's own buttons leave Enter to dialogs; here it presses the focused button.
    const bool plain = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
        if (!event->isAutoRepeat())
            ClickGuarded();
        return;
    }
    TControl::keyPressEvent(event);
}

void TBitBtn::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && FSpaceHeld) {
        SetHeld(FMouseHeld, FMouseInside, false);
        ClickGuarded();
        return;
    }
    TControl::keyReleaseEvent(event);
}

void TBitBtn::focusOutEvent(QFocusEvent* event)
{
    // Losing the focus while Space is held lets the button up without a click.
    SetHeld(FMouseHeld, FMouseInside, false);
    TControl::focusOutEvent(event);
}
