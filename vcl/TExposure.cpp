// SPDX-License-Identifier: GPL-3.0-or-later
#include "TExposure.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const auto kSurfaceShown = QEvent::Type(QEvent::registerEventType());

class TSurfaceShownEvent : public QEvent {
public:
    explicit TSurfaceShownEvent(bool shown) : QEvent(kSurfaceShown), Shown(shown) {}
    const bool Shown;
};

} // namespace

// The filter on the control itself stays for good; Watch() adds and moves those on its top-level
// widget and native window.
TExposure::TExposure(QWidget* control, THandler handler) : FControl(control), FHandler(std::move(handler))
{
    FControl->installEventFilter(this);
    Watch();
}

void TExposure::Watch()
{
    QWidget* top = FControl->window();
    if (top != FTop) {
        // When the control is its own top level, the constructor's filter already serves it.
        // Removing that one here would end the watching of the control.
        if (FTop && FTop != FControl)
            FTop->removeEventFilter(this);
        FTop = top;
        if (FTop != FControl)
            FTop->installEventFilter(this);
    }
    // Null until Qt has created the native window; the WinIdChange or Show event that follows
    // brings Watch() back here.
    QWindow* window = FTop->windowHandle();
    if (window != FWindow) {
        if (FWindow)
            FWindow->removeEventFilter(this);
        FWindow = window;
        if (FWindow)
            FWindow->installEventFilter(this);
    }
}

void TExposure::ReportSurfaceShown(QWidget* control, bool shown)
{
    TSurfaceShownEvent event(shown);
    QCoreApplication::sendEvent(control, &event);
}

bool TExposure::eventFilter(QObject* watched, QEvent* event)
{
    // The filter also sits on the top-level widget, so a report meant for that widget must not
    // count for this control. Returning true keeps the private event from going further.
    if (event->type() == kSurfaceShown && watched == FControl) {
        FSurfaceShown = static_cast<TSurfaceShownEvent*>(event)->Shown;
        Update();
        return true;
    }
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::WinIdChange:
        Watch();
        Update();
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
        // Qt has set isExposed() before it sends the expose event, so this sees the new state
        // before the window paints.
        Update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TExposure::Update()
{
    // This keeps the initial state before there is a native window.
    if (!FWindow)
        return;
    const bool seen = FControl->isVisible() && FWindow->isExposed() && !FTop->isMinimized() && FSurfaceShown;
    if (seen == FSeen)
        return;
    // Stored before the call, so that a handler which causes another Update() is compared with the
    // new state. With FSeen true, a window not yet exposed reports false, and its Expose event
    // then reports true.
    FSeen = seen;
    FHandler(seen);
}
