// SPDX-License-Identifier: GPL-3.0-or-later
#include "TSleepTimer.h"

#include <algorithm>
#include <cmath>

#include <QTimerEvent>

namespace {

// How often the timer looks while fading, and at most while far from its end, in ms of the clock.
// Looked at by the clock, not by a due time, so that any pace of the sound is met.
constexpr int kFineMs = 20;
constexpr int kCoarseMs = 1000;
// A chapter's fade is set this much sooner than it begins: the output holds up to about a second
// of sound beyond what is heard, and a fade can only begin past it.
constexpr std::int32_t kLeadMs = 3000;

} // namespace

TSleepTimer::TSleepTimer(TPlayer& player, TClock clock) : QObject(&player), FPlayer(player), FClock(std::move(clock))
{
    connect(&player, &TPlayer::StateChanged, this, &TSleepTimer::PlayerChanged);
    connect(&player, &TPlayer::FileChanged, this, &TSleepTimer::FileChanged);
    FCounting = player.State() == TPlayer::psPlaying;
}

std::optional<std::int32_t> TSleepTimer::ChapterEnd()
{
    if (!FChapterEnd || !FPlayer.IsOpen())
        return std::nullopt;
    return FChapterEnd(FPlayer.Position());
}

bool TSleepTimer::HasChapters()
{
    return ChapterEnd().has_value();
}

void TSleepTimer::SetMinutes(double minutes)
{
    if (!(minutes > 0))
        return SetOff();
    Arm(smMinutes, std::llround(std::min(minutes, MaxMinutes) * 60000));
}

void TSleepTimer::SetAtChapterEnd()
{
    if (HasChapters())
        Arm(smChapterEnd, 0);
}

void TSleepTimer::SetOff()
{
    Arm(smOff, 0);
}

void TSleepTimer::Arm(TMode mode, std::int64_t lengthMs)
{
    Disarm();
    FMode = mode;
    FLengthMs = lengthMs;
    FLeftMs = lengthMs;
    FSince = FClock();
    FPassEnd.reset();
    Update();
    emit Changed();
}

void TSleepTimer::Disarm()
{
    if (FFading)
        FPlayer.CancelFade();
    FFading = false;
}

std::int64_t TSleepTimer::ClockLeft() const
{
    if (!FCounting)
        return FLeftMs;
    return FLeftMs - std::chrono::duration_cast<std::chrono::milliseconds>(FClock() - FSince).count();
}

std::optional<std::int64_t> TSleepTimer::Left()
{
    switch (FMode) {
    case smOff:
        break;
    case smMinutes:
        return std::max<std::int64_t>(ClockLeft(), 0);
    case smChapterEnd:
        if (const std::optional<std::int32_t> end = ChapterEnd())
            return std::max(*end - FPlayer.Position(), 0);
        break;
    }
    return std::nullopt;
}

// Counting goes on from what was left when the sound stopped. A stop that did not come from the
// timer, during the fade (the window's Stop, the end of the book), wakes it as a command does.
void TSleepTimer::PlayerChanged(TPlayer::TPlayState state)
{
    const bool counting = state == TPlayer::psPlaying;
    if (counting == FCounting)
        return;
    if (!counting && FFading)
        ListenerActed();
    FLeftMs = ClockLeft();
    FSince = FClock();
    FCounting = counting;
    Schedule();
}

// A chapter's end is the book's: another book may have none.
void TSleepTimer::FileChanged()
{
    FFading = false;
    FPassEnd.reset();
    if (FMode == smChapterEnd && FPlayer.IsOpen() && !HasChapters())
        SetOff();
}

// During the fade, but a chapter's fade set and not yet heard: that one is set anew at the next
// look, wherever the command left the sound.
void TSleepTimer::ListenerActed()
{
    if (!FFading)
        return;
    const bool heard = FMode == smMinutes || FPlayer.Position() >= FFadeStart;
    Disarm();
    if (heard) {
        if (FMode == smChapterEnd)
            FPassEnd = ChapterEnd();
        FLeftMs = FLengthMs;
        FSince = FClock();
        emit Changed();
    }
    Schedule();
}

std::optional<std::int32_t> TSleepTimer::FadeFrom(std::int32_t heard)
{
    if (FMode == smMinutes)
        return ClockLeft() <= FadeMs ? std::optional<std::int32_t>(0) : std::nullopt;
    const std::optional<std::int32_t> end = ChapterEnd();
    if (!end || end == FPassEnd)
        return std::nullopt;
    FPassEnd.reset();
    if (*end - heard > FadeMs + kLeadMs)
        return std::nullopt;
    return *end - FadeMs;
}

void TSleepTimer::Update()
{
    if (FMode != smOff && FCounting) {
        const std::int32_t heard = FPlayer.Position();
        if (FFading && heard >= FFadeEnd)
            return Fire();
        if (!FFading) {
            if (const std::optional<std::int32_t> from = FadeFrom(heard)) {
                if (const std::optional<std::int32_t> start = FPlayer.StartFade(*from, FadeMs)) {
                    FFading = true;
                    FFadeStart = *start;
                    FFadeEnd = *start + FadeMs;
                }
            }
        }
    }
    Schedule();
}

// Paused where the fade has ended, in silence, then back where it began, still paused.
void TSleepTimer::Fire()
{
    const std::int32_t start = FFadeStart;
    FMode = smOff;
    FFading = false;
    FTimer.stop();
    if (FPlayer.IsOpen()) {
        FPlayer.Pause();
        FPlayer.CancelFade();
        FPlayer.Seek(start);
    }
    emit Changed();
    emit Fired();
}

void TSleepTimer::Schedule()
{
    if (FMode == smOff || !FCounting) {
        FTimer.stop();
        return;
    }
    std::int64_t due = 0;
    if (!FFading && FMode == smMinutes) {
        due = ClockLeft() - FadeMs;
    } else if (!FFading) {
        const std::optional<std::int32_t> end = ChapterEnd();
        due = end ? *end - FadeMs - kLeadMs - FPlayer.Position() : kCoarseMs;
    }
    FTimer.start(int(std::clamp<std::int64_t>(due, kFineMs, kCoarseMs)), Qt::PreciseTimer, this);
}

void TSleepTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FTimer.timerId())
        return QObject::timerEvent(event);
    Update();
}
