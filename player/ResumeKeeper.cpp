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
    // A jump is a place chosen, the start of a resume among them.
    connect(&player, &TPlayer::Jumped, this, [this](std::int32_t position) {
        FWayBack.reset();
        FTickPosition = std::clamp(position, 0, FPlayer.Length());
        Keep(FTickPosition);
    });
    connect(&player, &TPlayer::SpeedChanged, this, &TResumeKeeper::SpeedChanged);
    // The speed listened at last, for a book without a point of its own.
    if (FLast)
        player.SetSpeed(FLast->Speed.value_or(1.0));
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TResumeKeeper::Quitting);
}

std::optional<TResumePoint> TResumeKeeper::ToResume(const String& fileName) const
{
    if (fileName.empty())
        return FLast;
    return TResumePoint{fileName, PointOf(fileName).value_or(0), std::nullopt};
}

std::optional<int> TResumeKeeper::PointOf(const String& fileName) const
{
    if (FWayBack && FWayBack->FileName == fileName)
        return FWayBack->Position;
    return FStore.Load(fileName);
}

void TResumeKeeper::PlaceChosen()
{
    FWayBack.reset();
    Keep(FPlayer.Position());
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

// The point a book opens with is its way back until the open's first jump says otherwise; kept
// as the last point, since the book open is the one to resume. A point at the end is none: the
// book starts over from there too, and the new play is its place at once.
void TResumeKeeper::FileChanged()
{
    // Set before the name is the book's, so that the change is not kept as a choice. A point
    // without a speed was kept at 1, as every point before speeds was; a book without a point
    // plays on at the speed in use.
    if (!FPlayer.FileName().empty())
        if (const std::optional<TResumePoint> point = FStore.Point(FPlayer.FileName()))
            FPlayer.SetSpeed(point->Speed.value_or(1.0));
    FFileName = FPlayer.FileName();
    FPlaying = false;
    FTimer.stop();
    FWayBack.reset();
    FHeardSinceOpen = 0;
    if (FFileName.empty())
        return;
    if (const std::optional<int> point = FStore.Load(FFileName);
        point && ResumePosition(*point, FPlayer.Length()) > 0) {
        Keep(*point);
        FWayBack = FLast;
    }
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
    FHeardSinceOpen += step;
    const bool movedOn = FWayBack && FHeardSinceOpen >= WayBackHeard;
    if (movedOn)
        FWayBack.reset();
    if (movedOn || (FLast && heard - FLast->Position + step > Period))
        Keep(heard);
}

void TResumeKeeper::Keep(int position)
{
    const std::optional<double> speed = KeptSpeed();
    if (FFileName.empty() || FWayBack ||
        (FLast && FLast->FileName == FFileName && FLast->Position == position && FLast->Speed == speed))
        return;
    FStore.Save(FFileName, position, speed);
    FLast = TResumePoint{FFileName, position, speed};
}

// At 1 the point is the two lines it always was, which any version reads.
std::optional<double> TResumeKeeper::KeptSpeed() const
{
    return FPlayer.Speed() == 1.0 ? std::nullopt : std::optional(FPlayer.Speed());
}

// While the way back holds, its place stays the point, and the speed goes beside it.
void TResumeKeeper::SpeedChanged()
{
    if (FFileName.empty() || FFileName != FPlayer.FileName())
        return;
    if (!FWayBack)
        return Keep(FPlayer.Position());
    FWayBack->Speed = KeptSpeed();
    FStore.Save(FFileName, FWayBack->Position, FWayBack->Speed);
    FLast = FWayBack;
}
