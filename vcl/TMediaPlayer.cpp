// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMediaPlayer.h"

// Translates the player's state into the component's mode afresh on each call.
TMediaPlayer::TMediaPlayer(QWidget* parent) : TControl(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

TMediaPlayer::TMPModes TMediaPlayer::Mode() const
{
    // Asked first, since a closed player's state is psStopped and would read as mpStopped.
    if (!FPlayer.IsOpen())
        return mpNotReady;
    switch (FPlayer.State()) {
    case TPlayer::psPlaying:
        return mpPlaying;
    case TPlayer::psPaused:
        return mpPaused;
    default:
        return mpStopped;
    }
}
