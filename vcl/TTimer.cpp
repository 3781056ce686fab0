// SPDX-License-Identifier: GPL-3.0-or-later
#include "TTimer.h"

#include <limits>

#include <QTimerEvent>

#include "HandleException.h"
#include "StoreIfChanged.h"
#include "SysUtils.h"

TTimer::TTimer(QObject* owner) : QObject(owner) {}

TTimer::~TTimer()
{
    if (FTimerId != 0)
        killTimer(FTimerId);
}

void TTimer::SetEnabled(bool value)
{
    if (StoreIfChanged(FEnabled, value))
        UpdateTimer();
}

void TTimer::SetInterval(std::uint32_t value)
{
    if (StoreIfChanged(FInterval, value))
        UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    FOnTimer = std::move(handler);
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    if (FTimerId != 0) {
        killTimer(FTimerId);
        FTimerId = 0;
    }
    if (!FEnabled || FInterval == 0 || !FOnTimer)
        return;
    constexpr std::uint32_t longest = std::numeric_limits<int>::max();
    // Precise: a marquee ticking every 25 ms should not drift by Qt's coarse 5 %.
    FTimerId = startTimer(int(std::min(FInterval, longest)), Qt::PreciseTimer);
    if (FTimerId == 0)
        throw EOutOfResources(SysConst::SNoTimers);
}

void TTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FTimerId) {
        QObject::timerEvent(event);
        return;
    }
    // A copy, so a handler that sets OnTimer does not destroy itself while it runs.
    const TNotifyEvent handler = FOnTimer;
    CallGuarded([&] { handler(this); });
}
