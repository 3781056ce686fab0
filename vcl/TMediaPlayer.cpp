// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMediaPlayer.h"

TMediaPlayer::TMediaPlayer(QWidget* parent) : TControl(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// Needs SetControl to have run, since FControl starts null.
TMediaPlayer::TMPModes TMediaPlayer::Mode() const
{
    if (!FControl->IsOpen())
        return mpNotReady;
    if (FControl->IsPlaying())
        return mpPlaying;
    // Whatever else is open counts as stopped; mpRecording, mpSeeking and mpOpen are never
    // returned.
    return FControl->IsPaused() ? mpPaused : mpStopped;
}
