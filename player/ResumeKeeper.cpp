// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResumeKeeper.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include <QCoreApplication>
#include <QTimerEvent>

TResumeKeeper::TResumeKeeper(TPlayer& player, String folder)
    : QObject(&player), FPlayer(player), FStore(std::move(folder), std::cerr), FLast(FStore.Last())
{
    connect(&player, &TPlayer::FileChanged, this, &TResumeKeeper::FileChanged);
    connect(&player, &TPlayer::StateChanged, this, &TResumeKeeper::PlayerChanged);
    connect(&player, &TPlayer::Jumped, this, [this](std::int32_t position) {
        FTickPosition = std::clamp(position, 0, FPlayer.Length());
        Keep(FTickPosition);
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TResumeKeeper::Quitting);
}

std::optional<TResumePoint> TResumeKeeper::ToResume(const String& fileName) const
{
    if (fileName.empty())
        return FLast;
    return TResumePoint{fileName, FStore.Load(fileName).value_or(0)};
}

// A close comes as a stop first, while the file can still tell its position.
void TResumeKeeper::PlayerChanged(TPlayer::TPlayState state)
{
    const bool playing = state == TPlayer::psPlaying;
    if (playing == FPlaying || FFileName.empty())
        return;
    FPlaying = playing;
    FTickPosition = FPlayer.Position();
    if (playing)
        FTimer.start(Tick, this);
    else
        FTimer.stop();
    Keep(FTickPosition);
}

void TResumeKeeper::FileChanged()
{
    FFileName = FPlayer.FileName();
    FPlaying = false;
    FTimer.stop();
}

// The sound stops before the program ends, so the point is the last sound heard.
void TResumeKeeper::Quitting()
{
    if (FPlaying)
        FPlayer.Stop();
    Keep(FPlayer.Position());
}

// Kept now when waiting for the next tick, as long again as the last, would let more than Period
// go unkept: so the pace of the sound may be any.
void TResumeKeeper::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FTimer.timerId())
        return QObject::timerEvent(event);
    const int heard = FPlayer.Position();
    const int step = std::max(heard - FTickPosition, 0);
    FTickPosition = heard;
    if (FLast && heard - FLast->Position + step > Period)
        Keep(heard);
}

void TResumeKeeper::Keep(int position)
{
    if (FFileName.empty() || (FLast && FLast->FileName == FFileName && FLast->Position == position))
        return;
    FStore.Save(FFileName, position);
    FLast = TResumePoint{FFileName, position};
}
