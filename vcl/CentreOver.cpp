// SPDX-License-Identifier: GPL-3.0-or-later
#include "CentreOver.h"

#include <algorithm>

#include <QRect>
#include <QScreen>
#include <QWidget>

// Measures the frame's margins, shrinks the window to the screen's available area, then centres
// the framed rectangle on the owner and clamps it. Placement is worked out for the frame's outer
// edge and turned into client coordinates only in the final setGeometry.
void CentreOver(QWidget& window, const QWidget& owner)
{
    if (!owner.isVisible())
        return;
    const QWidget& framed = window.frameGeometry() != window.geometry() ? window : owner;
    const QRect ownFrame = framed.frameGeometry();
    const QRect ownClient = framed.geometry();
    const QMargins frame(ownClient.left() - ownFrame.left(), ownClient.top() - ownFrame.top(),
                         ownFrame.right() - ownClient.right(), ownFrame.bottom() - ownClient.bottom());
    const QScreen* screen = owner.screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    if (room.isValid()) {
        const QSize fits = room.size().shrunkBy(frame);
        if (window.width() > fits.width() || window.height() > fits.height())
            window.resize(window.size().boundedTo(fits));  // no smaller than its minimum size
    }
    QRect outer(QPoint(), window.size().grownBy(frame));
    outer.moveCenter(owner.frameGeometry().center());
    if (room.isValid()) {
        // QRect's right() is left + width - 1, hence the + 1: in a room 0 to 1279, a frame 400
        // wide at 1000 moves to 880. The outer max wins when the frame is wider than the room,
        // keeping its left edge in view.
        outer.moveLeft(std::max(room.left(), std::min(outer.left(), room.right() + 1 - outer.width())));
        outer.moveTop(std::max(room.top(), std::min(outer.top(), room.bottom() + 1 - outer.height())));
    }
    window.setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), window.size()));
}
