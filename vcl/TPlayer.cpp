// SPDX-License-Identifier: GPL-3.0-or-later
#include "TPlayer.h"

#include <algorithm>
#include <optional>

#include <QMetaObject>
#include <QPointer>

#include "Mci.h"
#include "TMciDevice.h"

TPlayer::TPlayer(QObject* parent, TOpenDevice openDevice)
    : QObject(parent), FOpenDevice(openDevice ? std::move(openDevice) : TOpenDevice(mci::Open))
{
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
    emit FileChanged();
}

void TPlayer::Open(const String& fileName)
{
    Close();
    FError = FOpenDevice(fileName, FDevice);
    if (FError != 0) {
        FDevice.reset();
        const String text = mci::ErrorText(FError);
        throw EMCIDeviceError(text.empty() ? String(SysConst::SMCIUnknownError) : text);
    }
    FFileName = fileName;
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
        FError = FDevice->Play(from);
        if (FError == 0)
            jumpedTo = from;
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
    FError = playing ? FDevice->Play(ms) : FDevice->Seek(ms);
    if (FError != 0)
        return;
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

std::int32_t TPlayer::Position()
{
    if (!FDevice)
        return 0;
    std::int32_t ms = 0;
    FError = FDevice->Position(ms);
    return FError == 0 ? ms : 0;
}

std::int32_t TPlayer::Length()
{
    if (!FDevice)
        return 0;
    std::int32_t ms = 0;
    FError = FDevice->Length(ms);
    return FError == 0 ? ms : 0;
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
