// SPDX-License-Identifier: GPL-3.0-or-later
#include "TPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include <QMetaObject>
#include <QPointer>

#include "Mci.h"
#include "TMciDevice.h"

static_assert(std::is_same_v<TPlayer::TStartAt, mci::TStartAt>, "mci::Open is a TOpenDevice");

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

TPlayer::TPlayer(QObject* parent, TOpenDevice openDevice, TCheckFile checkFile)
    : QObject(parent), FOpenDevice(openDevice ? std::move(openDevice) : TOpenDevice(mci::Open)),
      FCheckFile(checkFile ? std::move(checkFile) : TCheckFile(mci::Check))
{
}

namespace {

EMCIDeviceError DeviceError(int code)
{
    const String text = mci::ErrorText(code);
    return EMCIDeviceError(text.empty() ? String(SysConst::SMCIUnknownError) : text);
}

} // namespace

void TPlayer::RaiseError() const
{
    if (FError != 0)
        throw DeviceError(FError);
}

void TPlayer::Check(const String& fileName) const
{
    if (const int code = FCheckFile(fileName); code != 0)
        throw DeviceError(code);
}

// Closed here, before QObject's destructor: the device's threads end while this object, which
// their reports are queued to, still stands. No signals: the listeners may be going too.
TPlayer::~TPlayer()
{
    if (FDevice)
        FDevice->Close();
}

void TPlayer::SetState(TPlayState state)
{
    if (state == FState)
        return;
    FState = state;
    emit StateChanged(state);
}

void TPlayer::CheckOpen() const
{
    if (!FDevice)
        throw EMCIDeviceError(SysConst::SMCINotOpen);
}

bool TPlayer::DevicePlaying()
{
    mci::TMode mode = mci::mdStopped;
    return FDevice && FDevice->Mode(mode) == 0 && mode == mci::mdPlaying;
}

void TPlayer::Close()
{
    if (!FDevice)
        return;
    if (FState == psPlaying)
        FDevice->Stop();
    SetState(psStopped);
    FError = FDevice->Close();
    FDevice.reset();
    FFileName.clear();
    FState = psClosed;
    emit FileChanged();
}

void TPlayer::Open(const String& fileName)
{
    Close();
    // A pending start goes with the open, so the device decodes from there first.
    TStartAt startAt;
    if (FStartPending)
        startAt = [ms = std::max<std::int32_t>(FStartPos, 0)](long rate, std::int64_t length) {
            return ::ToFrames(ms, rate, length);
        };
    FError = FOpenDevice(fileName, FDevice, startAt);
    FStartCued = FStartPending && FError == 0;
    if (FError != 0) {
        FDevice.reset();
        throw DeviceError(FError);
    }
    FFileName = fileName;
    FState = psStopped;
    // The device reports how each play ended, and a volume a mixer set, from its own threads; both
    // are handed to this thread's loop. Queued calls to a destroyed player are dropped by Qt.
    const unsigned opened = ++FOpened;
    FReportsDue = 0;
    FDevice->SetNotify([self = QPointer<TPlayer>(this), opened](mci::TNotify how) {
        QMetaObject::invokeMethod(
            self, [self, opened, how] { self->PlayEnded(opened, how == mci::nfSuccessful); }, Qt::QueuedConnection);
    });
    FDevice->SetVolumeNotify([self = QPointer<TPlayer>(this), opened](double volume) {
        QMetaObject::invokeMethod(
            self, [self, opened, volume] {
                if (self->FDevice && self->FOpened == opened) {
                    self->FVolume = volume;
                    emit self->VolumeChanged(volume);
                }
            },
            Qt::QueuedConnection);
    });
    if (FVolume >= 0)
        FDevice->SetVolume(FVolume);
    if (FSpeed != 1.0)
        FDevice->SetSpeed(FSpeed);
    emit FileChanged();
}

// The device reports once on each play it took, in order. Reports of plays that a later command
// ended or took over arrive after that command has set the state: only the last play's report, of
// a play that ended by itself, moves it.
void TPlayer::PlayEnded(unsigned opened, bool successful)
{
    if (opened != FOpened || FReportsDue == 0 || --FReportsDue > 0 || FState != psPlaying)
        return;
    // A play cut off (the media unreadable on, the output lost) stands where the sound stopped.
    SetState(successful ? psEnded : psStopped);
}

void TPlayer::Resume(const String& fileName, std::int32_t ms)
{
    SetStartPos(ms);
    Open(fileName);
    Play();
}

void TPlayer::Play()
{
    CheckOpen();
    std::optional<std::int32_t> jumpedTo;
    if (FStartPending) {
        FStartPending = false;
        // A hand-made bookmark may hold a place before the start: that is the start.
        const std::int32_t from = std::max<std::int32_t>(FStartPos, 0);
        // Open stood the device there already, unless the start came after it.
        FError = FStartCued ? FDevice->Play(std::nullopt) : FDevice->Play(ToFrames(from));
        if (FError == 0)
            jumpedTo = from;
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
    if (FError == 0)
        ++FReportsDue;
    if (jumpedTo)
        emit Jumped(*jumpedTo);
    // A start at or past the end plays nothing.
    if (FError == 0)
        SetState(DevicePlaying() ? psPlaying : psEnded);
}

void TPlayer::Pause()
{
    CheckOpen();
    if (FState != psPlaying)
        return;
    // A play that has just ended by itself is left to its report, which says how it ended.
    const bool playing = DevicePlaying();
    FError = FDevice->Stop();
    if (playing)
        SetState(psPaused);
}

void TPlayer::Stop()
{
    CheckOpen();
    const bool playing = DevicePlaying();
    FError = FDevice->Stop();
    if (FState == psPaused || (FState == psPlaying && playing))
        SetState(psStopped);
}

void TPlayer::Seek(std::int32_t ms)
{
    CheckOpen();
    const bool playing = DevicePlaying();
    const std::int64_t frame = ToFrames(ms);
    FError = playing ? FDevice->Play(frame) : FDevice->Seek(frame);
    if (FError != 0)
        return;
    FStartCued = false;
    if (playing)
        ++FReportsDue;
    emit Jumped(ms);
    if (playing)
        SetState(DevicePlaying() ? psPlaying : psEnded);
    else if (ms >= Length())
        SetState(psEnded);
    else if (FState != psPaused)
        SetState(psStopped);
}

void TPlayer::SetStartPos(std::int32_t ms)
{
    FStartPos = ms;
    FStartPending = true;
}

// A start handed over with the open is still pending until the Play that uses it: the player
// stands at 0 until then, though its device already waits at the start.
std::int32_t TPlayer::Position()
{
    if (!FDevice || FStartCued)
        return 0;
    std::int64_t frame = 0;
    FError = FDevice->Position(frame);
    return FError == 0 ? ToMs(frame, FDevice->Rate()) : 0;
}

std::int32_t TPlayer::Length()
{
    return FDevice ? ToMs(LengthFrames(), FDevice->Rate()) : 0;
}

std::int64_t TPlayer::LengthFrames()
{
    std::int64_t frames = 0;
    FError = FDevice->Length(frames);
    return FError == 0 ? frames : 0;
}

std::int64_t TPlayer::ToFrames(std::int32_t ms)
{
    return ::ToFrames(ms, FDevice->Rate(), LengthFrames());
}

std::optional<std::int32_t> TPlayer::StartFade(std::int32_t fromMs, std::int32_t lengthMs)
{
    std::int64_t start = 0;
    if (!FDevice || FDevice->StartFade(ToFrames(fromMs), std::int64_t(lengthMs) * FDevice->Rate() / 1000, start) != 0)
        return std::nullopt;
    return ToMs(start, FDevice->Rate());
}

void TPlayer::CancelFade()
{
    if (FDevice)
        FDevice->CancelFade();
}

double TPlayer::Volume()
{
    if (FDevice)
        FVolume = FDevice->Volume();
    return FVolume < 0 ? 1.0 : FVolume;
}

void TPlayer::SetVolume(double value)
{
    FVolume = std::clamp(value, 0.0, 1.0);
    if (FDevice)
        FDevice->SetVolume(FVolume);
}

void TPlayer::SetSpeed(double speed)
{
    // Hundredths, so that steps of a tenth come back to 1 exactly.
    speed = std::round(std::clamp(speed, kMinSpeed, kMaxSpeed) * 100) / 100;
    if (speed == FSpeed)
        return;
    FSpeed = speed;
    if (FDevice)
        FDevice->SetSpeed(FSpeed);
    emit SpeedChanged(FSpeed);
}
