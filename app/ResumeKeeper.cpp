// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResumeKeeper.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include <QCoreApplication>
#include <QTimerEvent>

#include "TMediaPlayer.h"

TResumeKeeper::TResumeKeeper(TMediaPlayer& player, String folder)
    : QObject(&player), FPlayer(player), FStore(std::move(folder), std::cerr), FLast(FStore.Last())
{
    connect(&player, &TMediaPlayer::Opened, this, [this] { FFileName = FPlayer.FileName(); });
    connect(&player, &TMediaPlayer::Closing, this, &TResumeKeeper::PlayerClosing);
    connect(&player, &TMediaPlayer::Changed, this, &TResumeKeeper::PlayerChanged);
    connect(&player, &TMediaPlayer::Jumped, this, [this](std::int32_t position) {
        FHeard = std::clamp(position, 0, FPlayer.Length());
        Keep(FHeard);
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TResumeKeeper::Quitting);
}

int TResumeKeeper::PointOf(const String& fileName) const
{
    return FStore.Load(fileName).value_or(0);
}

void TResumeKeeper::PlayerChanged()
{
    const bool playing = FPlayer.Mode() == TMediaPlayer::mpPlaying;
    if (playing == FPlaying || FFileName.empty())
        return;
    FPlaying = playing;
    FHeard = FPlayer.Position();
    if (playing)
        FTimer.start(Tick, this);
    else
        FTimer.stop();
    Keep(FHeard);
}

void TResumeKeeper::PlayerClosing()
{
    if (FFileName.empty())
        return;
    Keep(FPlayer.Position());
    FFileName.clear();
    FPlaying = false;
    FTimer.stop();
}

// The sound stops before the program ends, so the point is the last sound heard.
void TResumeKeeper::Quitting()
{
    if (FPlaying)
        FPlayer.Stop();
    PlayerClosing();
}

// Kept now when waiting for the next tick, as long again as the last, would let more than Period
// go unkept: so the pace of the sound may be any.
void TResumeKeeper::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FTimer.timerId())
        return QObject::timerEvent(event);
    const int heard = FPlayer.Position();
    const int step = std::max(heard - FHeard, 0);
    FHeard = heard;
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
