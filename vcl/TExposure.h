// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells a control when the window it lies in stops or starts being seen: minimized, hidden, or
// not exposed where the window system says so (QWindow::isExposed: unmapped on X11, another
// workspace, covered on platforms that report it), or, for a control with a surface of its own,
// not shown by the compositor (ReportSurfaceShown). Until that window is first shown nothing is
// reported, so a control never shown keeps its initial state (seen).
//
// User-interface thread only.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

class TExposure : public QObject {
    Q_OBJECT

public:
    using THandler = std::function<void(bool seen)>;

    // handler is called after each change, never with the state it reported last.
    TExposure(QWidget* control, THandler handler);
    TExposure(const TExposure&) = delete;
    TExposure& operator=(const TExposure&) = delete;

    bool Seen() const { return FSeen; }

    // A surface of control's own says whether the compositor shows it: under Wayland a window
    // Qt holds exposed gets no frames while minimized, and Qt 6.4 is not told. Ignored for a
    // control that no TExposure watches.
    static void ReportSurfaceShown(QWidget* control, bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the control to the window it lies in now.
    void Watch();
    void Update();

    QWidget* FControl;
    QPointer<QWidget> FTop;
    QPointer<QWindow> FWindow;
    THandler FHandler;
    bool FSeen = true;
    bool FSurfaceShown = true;
};
