// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's offscreen platform given tests/common/screens.json has screens of device pixel ratio 1
// (the primary), 1.5 and 2, so one test process sees every scale, and a window can
// change screens as on a desktop with a HiDPI monitor beside an ordinary one.

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

// The screen of that ratio, or null when the test runs without the screens file.
inline QScreen* ScreenOfRatio(qreal ratio)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() == ratio)
            return screen;
    }
    return nullptr;
}

// Puts a top-level widget on the screen of that ratio; false when there is none.
inline bool PutOnScreen(QWidget& window, qreal ratio)
{
    QScreen* screen = ScreenOfRatio(ratio);
    if (!screen)
        return false;
    window.winId();  // makes the window handle
    window.windowHandle()->setScreen(screen);
    window.move(screen->geometry().topLeft() + QPoint(10, 10));
    return window.devicePixelRatioF() == ratio;
}
