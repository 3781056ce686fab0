// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Base of every control of a stored layout: a QWidget with the component library's
// bounds, visibility, hint, tab order and font. Bounds writes call Resize() at once
// (not while the layout is loading), as the library does, instead of Qt's deferred
// resize events.

#include <QWidget>

#include "SysUtils.h"
#include "TComponent.h"
#include "TFont.h"

class TControl : public QWidget, public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(String Hint READ Hint WRITE SetHint)
    Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)
    Q_PROPERTY(TFont* Font READ Font)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)

public:
    explicit TControl(QWidget* parent = nullptr);

    int Left() const { return x(); }
    void SetLeft(int value) { SetBounds(value, Top(), Width(), Height()); }
    int Top() const { return y(); }
    void SetTop(int value) { SetBounds(Left(), value, Width(), Height()); }
    int Width() const { return width(); }
    void SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
    int Height() const { return height(); }
    void SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }
    void SetBounds(int left, int top, int width, int height);

    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool value) { setEnabled(value); }
    const String& Hint() const { return FHint; }
    void SetHint(const String& value);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value) { FTabOrder = value; }

    TFont* Font() const { return FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);

    // Puts the control on its parent's surface, keeping its visibility.
    void SetParent(QWidget* parent);

protected:
    // After a change of size made outside layout loading.
    virtual void Resize() {}
    // After every change of Font, also one taken over from the parent.
    virtual void FontChanged() { update(); }

private:
    void TakeParentFont();

    TFont* FFont;
    String FHint;
    int FTabOrder = -1;
    bool FVisible = true;
    bool FParentFont = true;
    bool FTakingParentFont = false;
};
