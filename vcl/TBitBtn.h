// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A push button that shows one picture and no caption, drawn by itself in the
// classic desktop look so it is the same under every Qt style: a raised face, a black
// outline and dotted focus rectangle while focused, a flat face with the picture one
// pixel right and down while held. On a scaled screen the picture is enlarged by a
// whole factor, pixel for pixel, and centred. Mouse, Space and Enter (without Shift, Ctrl or
// Alt) press it; OnClick runs last, after the button's own state is settled, and its
// exceptions leave the event handler for the application object to display.

#include <QImage>

#include "SysUtils.h"
#include "TComponent.h"
#include "TControl.h"

class TBitBtn : public TControl {
    Q_OBJECT
    Q_PROPERTY(String Glyph READ Glyph WRITE SetGlyph)

public:
    explicit TBitBtn(QWidget* parent = nullptr);

    // A resource path (":/resources/bitbtn1.bmp"), empty for none. Pixels of the
    // picture's bottom-left colour are transparent. Raises EFOpenError when the
    // picture cannot be read.
    const String& Glyph() const { return FGlyph; }
    void SetGlyph(const String& value);

    // Binds "OnClick".
    bool SetEvent(std::string_view name, TNotifyEvent handler) override;

    // Runs OnClick, as a press of the button does.
    void Click();
    // Click as the button's own events and its accessible press action run it: an
    // exception goes to the application's error display.
    void ClickGuarded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool Down() const { return FSpaceHeld || (FMouseHeld && FMouseInside); }
    void SetHeld(bool mouseHeld, bool mouseInside, bool spaceHeld);

    String FGlyph;
    QImage FPicture;  // premultiplied, transparent colour cleared
    TNotifyEvent FOnClick;
    bool FMouseHeld = false;
    bool FMouseInside = false;
    bool FSpaceHeld = false;
};
