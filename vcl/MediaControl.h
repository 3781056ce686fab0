// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the media player component sends its commands to: on Windows the media control interface,
// here the program's player (player/TPlayer.h). The component adds only what it keeps itself.
// Every call comes from the user-interface thread; failures raise EMCIDeviceError.

#include <cstdint>

#include "SysUtils.h"

class TMediaControl {
public:
    virtual void Open(const String& fileName) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
    virtual void CheckOpen() const = 0;
    virtual void SetStartPos(std::int32_t ms) = 0;
    virtual std::int32_t Position() = 0;
    virtual std::int32_t Length() = 0;
    virtual int Error() const = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsPaused() const = 0;

protected:
    TMediaControl() = default;
    ~TMediaControl() = default;
};
