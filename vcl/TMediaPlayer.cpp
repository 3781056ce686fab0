// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMediaPlayer.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <QMetaObject>
#include <QPointer>

#include "HandleException.h"
#include "Mci.h"
#include "TMciDevice.h"

namespace {

// The media layer counts PCM frames; milliseconds are made here and nowhere else.
std::int32_t ToMs(std::int64_t frames, long rate)
{
    if (rate <= 0)
        return 0;
    return std::int32_t(std::min<std::int64_t>((frames * 1000 + rate / 2) / rate, std::numeric_limits<std::int32_t>::max()));
}

// The frame nearest to ms. Positions are compared in milliseconds, as the caller sees them: a start
// at the length's millisecond is at the end, even if a fraction of one would be left to play.
// Below 0 stays below 0, which the device refuses.
std::int64_t ToFrames(std::int32_t ms, long rate, std::int64_t length)
{
    if (ms >= ToMs(length, rate))
        return length;
    return (std::int64_t(ms) * rate + (ms < 0 ? -500 : 500)) / 1000;
}

} // namespace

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
    CloseDevice();
    // A pending start goes with the open, so the device decodes from there first.
    mci::TStartAt startAt;
    if (FStartPending)
        startAt = [ms = std::max<std::int32_t>(FStartPos, 0)](long rate, std::int64_t length) {
            return ToFrames(ms, rate, length);
        };
    FError = mci::Open(FFileName, FDevice, startAt);
    FStartCued = FStartPending && FError == 0;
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
        // Open stood the device there already, unless the start came after it.
        if (FStartCued)
            FError = FDevice->Play(std::nullopt);
        else
            FError = FDevice->Play(ToFrames(*jumpedTo, FDevice->Rate(), LengthFrames()));
    } else {
        // After a play ran to the end, Play starts again from the beginning.
        std::int64_t position = 0;
        std::int64_t length = 0;
        if (FDevice->Position(position) == 0 && FDevice->Length(length) == 0 && position == length) {
            FDevice->Seek(0);
            jumpedTo = 0;
        }
        FError = FDevice->Play(std::nullopt);
    }
    FStartCued = false;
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
    const std::int64_t frame = ToFrames(value, FDevice->Rate(), LengthFrames());
    FError = Mode() == mpPlaying ? FDevice->Play(frame) : FDevice->Seek(frame);
    FStartCued = false;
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
    std::int64_t frame = 0;
    FError = FDevice->Position(frame);
    return FError == 0 ? ToMs(frame, FDevice->Rate()) : 0;
}

std::int32_t TMediaPlayer::Length()
{
    return FDevice ? ToMs(LengthFrames(), FDevice->Rate()) : 0;
}

std::int64_t TMediaPlayer::LengthFrames()
{
    std::int64_t frames = 0;
    FError = FDevice->Length(frames);
    return FError == 0 ? frames : 0;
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
