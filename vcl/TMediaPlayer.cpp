// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMediaPlayer.h"

#include <algorithm>
#include <optional>

#include <QMetaObject>
#include <QPointer>

#include "HandleException.h"
#include "Mci.h"
#include "TMciDevice.h"

TMediaPlayer::TMediaPlayer(QWidget* parent) : TControl(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

TMediaPlayer::~TMediaPlayer()
{
    CloseDevice();
}

void TMediaPlayer::Close()
{
    if (FDevice)
        emit Closing();
    if (CloseDevice())
        emit Changed();
}

bool TMediaPlayer::CloseDevice()
{
    if (!FDevice)
        return false;
    FError = FDevice->Close();
    FDevice.reset();
    return true;
}

void TMediaPlayer::CheckOpen() const
{
    if (!FDevice)
        throw EMCIDeviceError(SysConst::SMCINotOpen);
}

void TMediaPlayer::Open()
{
    if (FDevice)
        emit Closing();
    CloseDevice();
    FError = mci::Open(FFileName, FDevice);
    if (FError != 0) {
        emit Changed();
        const String text = mci::ErrorText(FError);
        throw EMCIDeviceError(text.empty() ? String(SysConst::SMCIUnknownError) : text);
    }
    // The device reports how each play ended from its own thread; hand that to this
    // thread's loop. Queued calls to a destroyed player are dropped by Qt.
    FDevice->SetNotify([self = QPointer<TMediaPlayer>(this)](mci::TNotify) {
        QMetaObject::invokeMethod(
            self, [self] {
                if (self && self->FOnNotify)
                    CallGuarded([&] { self->FOnNotify(self); });
                if (self)
                    emit self->Changed();
            },
            Qt::QueuedConnection);
    });
    FDevice->SetVolumeNotify([self = QPointer<TMediaPlayer>(this)](double volume) {
        QMetaObject::invokeMethod(
            self, [self, volume] {
                if (self && self->FDevice) {
                    self->FVolume = volume;
                    emit self->VolumeChanged(volume);
                }
            },
            Qt::QueuedConnection);
    });
    if (FVolume >= 0)
        FDevice->SetVolume(FVolume);
    emit Opened();
    emit Changed();
}

void TMediaPlayer::Play()
{
    CheckOpen();
    std::optional<std::int32_t> jumpedTo;
    if (FStartPending) {
        FStartPending = false;
        // A hand-made bookmark may hold a place before the start: that is the start.
        jumpedTo = std::max<std::int32_t>(FStartPos, 0);
        FError = FDevice->Play(*jumpedTo);
    } else {
        // After a play ran to the end, Play starts again from the beginning.
        std::int32_t position = 0;
        std::int32_t length = 0;
        if (FDevice->Position(position) == 0 && FDevice->Length(length) == 0 && position == length) {
            FDevice->Seek(0);
            jumpedTo = 0;
        }
        FError = FDevice->Play(std::nullopt);
    }
    if (jumpedTo)
        emit Jumped(*jumpedTo);
    emit Changed();
}

void TMediaPlayer::Stop()
{
    CheckOpen();
    FError = FDevice->Stop();
    emit Changed();
}

void TMediaPlayer::SetPosition(std::int32_t value)
{
    CheckOpen();
    FError = Mode() == mpPlaying ? FDevice->Play(value) : FDevice->Seek(value);
    emit Jumped(value);
    emit Changed();
}

TMediaPlayer::TMPModes TMediaPlayer::Mode()
{
    if (!FDevice)
        return mpNotReady;
    mci::TMode mode = mci::mdStopped;
    FError = FDevice->Mode(mode);
    return mode == mci::mdPlaying ? mpPlaying : mpStopped;
}

std::int32_t TMediaPlayer::Position()
{
    if (!FDevice)
        return 0;
    std::int32_t ms = 0;
    FError = FDevice->Position(ms);
    return FError == 0 ? ms : 0;
}

std::int32_t TMediaPlayer::Length()
{
    if (!FDevice)
        return 0;
    std::int32_t ms = 0;
    FError = FDevice->Length(ms);
    return FError == 0 ? ms : 0;
}

void TMediaPlayer::SetStartPos(std::int32_t value)
{
    FStartPos = value;
    FStartPending = true;
}

bool TMediaPlayer::SetEvent(std::string_view name, TNotifyEvent handler)
{
    if (name != "OnNotify")
        return false;
    FOnNotify = std::move(handler);
    return true;
}

double TMediaPlayer::Volume()
{
    if (FDevice)
        FVolume = FDevice->Volume();
    return FVolume < 0 ? 1.0 : FVolume;
}

void TMediaPlayer::SetVolume(double value)
{
    FVolume = std::clamp(value, 0.0, 1.0);
    if (FDevice)
        FDevice->SetVolume(FVolume);
}
