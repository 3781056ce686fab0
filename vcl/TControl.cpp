// SPDX-License-Identifier: GPL-3.0-or-later
#include "TControl.h"

#include <QVariant>

TControl::TControl(QWidget* parent) : QWidget(parent), FFont(new TFont(this))
{
    // Assign emits Changed before it returns, so FTakingParentFont is still set when a parent's
    // font arrives, and ParentFont survives the copy.
    connect(FFont, &TFont::Changed, this, [this] {
        // A font of its own ends the control's taking over of its parent's.
        if (!FTakingParentFont)
            FParentFont = false;
        FontChanged();
    });
}

// Negative sizes become 0 before the comparison. A mere move does not call Resize(), and Resize()
// runs after setGeometry so that it sees the new size.
void TControl::SetBounds(int left, int top, int w, int h)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    const bool resized = w != width() || h != height();
    if (!resized && left == x() && top == y())
        return;
    setGeometry(left, top, w, h);
    if (resized && !Loading())
        Resize();
}

void TControl::SetVisible(bool value)
{
    // Kept apart from Qt's isVisible(), which is also false while an ancestor is hidden.
    FVisible = value;
    setVisible(value);
}

void TControl::SetHint(const String& value)
{
    FHint = value;
    setToolTip(QString::fromStdString(value));
    setAccessibleName(QString::fromStdString(value));
}

void TControl::SetParentFont(bool value)
{
    FParentFont = value;
    if (value)
        TakeParentFont();
}

void TControl::SetParent(QWidget* parent)
{
    setParent(parent);
    // Qt hides a widget when its parent changes, so the wanted visibility is set again.
    setVisible(FVisible);
    if (FParentFont)
        TakeParentFont();
}

// Takes the font of the nearest ancestor with a TFont "Font" property, passing over plain widgets
// such as a form's client area. Without one the font stays as it is.
void TControl::TakeParentFont()
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* font = w->property("Font").value<TFont*>()) {
            FTakingParentFont = true;
            FFont->Assign(*font);
            FTakingParentFont = false;
            return;
        }
    }
}
