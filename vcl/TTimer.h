// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A timer that calls OnTimer about every Interval milliseconds on the thread that
// made it, while Enabled, Interval is not 0 and OnTimer is set. Created enabled
// with Interval 1000.

#include <cstdint>

#include <QObject>

#include "TComponent.h"

class TTimer : public QObject {
    Q_OBJECT

public:
    explicit TTimer(QObject* owner = nullptr);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // Read as unsigned, as the library does. Qt takes at most 2^31 - 1 ms; larger
    // values wait that long (about 24.8 days), as Windows caps them.
    std::uint32_t Interval() const { return FInterval; }
    void SetInterval(std::uint32_t value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent handler);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Stops the running timer and starts it over when it should run; throws
    // EOutOfResources when the system has no timer to give.
    void UpdateTimer();

    int FTimerId = 0;
    bool FEnabled = true;
    std::uint32_t FInterval = 1000;
    TNotifyEvent FOnTimer;
};
