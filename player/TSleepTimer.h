// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sleep timer: after so many minutes of playing, or when the end of the chapter being heard is
// heard, the sound fades to silence over its last FadeMs and the player pauses. The place kept is
// where the fade began: the player is moved back there, so the resume point and a bookmark saved
// afterwards hold it, and the listener hears the faded words again.
//
// Minutes are of the clock while the player plays: paused time does not count, and at any pace of
// the sound thirty minutes are thirty minutes. The end of a chapter is in the sound's own time, so
// it fires when that end is heard, at any pace. Any command of the listener during the fade
// (TCommands calls ListenerActed) brings the sound back and starts the timer again: the same
// minutes, or the end of the chapter after the one that was fading. A timer lives as long as the
// program: a new start has none.
//
// Threads: the user-interface thread only; a child of the player, listening to its signals.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QBasicTimer>
#include <QObject>

#include "TPlayer.h"

class TSleepTimer : public QObject {
    Q_OBJECT

public:
    // The fade at the end, in ms of the sound.
    static constexpr std::int32_t FadeMs = 10000;
    // The longest the timer takes, in minutes: a day.
    static constexpr double MaxMinutes = 24 * 60;

    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    // The end, in ms of the file, of the chapter that holds ms; none when the book has no chapters.
    using TChapterEnd = std::function<std::optional<std::int32_t>(std::int32_t ms)>;

    enum TMode { smOff, smMinutes, smChapterEnd };

    // The clock is a monotonic one, a test's own in tests.
    explicit TSleepTimer(TPlayer& player, TClock clock = std::chrono::steady_clock::now);

    // Where the book's chapters end; without one, no book has chapters.
    void SetChapterEnd(TChapterEnd chapterEnd) { FChapterEnd = std::move(chapterEnd); }
    // The book open has chapters: the end of chapter can be chosen.
    bool HasChapters();

    // Minutes of playing from now, MaxMinutes at most; 0 (or below) turns the timer off.
    void SetMinutes(double minutes);
    // The end of the chapter heard; nothing when the book has none.
    void SetAtChapterEnd();
    void SetOff();

    TMode Mode() const { return FMode; }
    // The minutes set, while counting them.
    double Minutes() const { return double(FLengthMs) / 60000; }
    // What is left, in ms: of the clock while counting minutes, of the sound to the chapter's end;
    // none when off.
    std::optional<std::int64_t> Left();
    // The sound is fading (or faded, awaiting the pause).
    bool Fading() const { return FFading; }

    // A command of the listener: during the fade, full sound at once and the timer starts again.
    void ListenerActed();
    // Looks at the clock and the sound: what the timer's ticks do.
    void Update();

signals:
    // Set, turned off, started again or fired.
    void Changed();
    // The fade ended and the player paused, back where the fade began.
    void Fired();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void PlayerChanged(TPlayer::TPlayState state);
    void FileChanged();
    void Arm(TMode mode, std::int64_t lengthMs);
    void Disarm();
    void Fire();
    void Schedule();
    std::int64_t ClockLeft() const;
    std::optional<std::int32_t> ChapterEnd();
    // Where the fade is to begin now, in ms of the sound, 0 for as soon as it can; none when not yet.
    std::optional<std::int32_t> FadeFrom(std::int32_t heard);

    TPlayer& FPlayer;
    TClock FClock;
    TChapterEnd FChapterEnd;
    TMode FMode = smOff;
    std::int64_t FLengthMs = 0;  // the minutes set, in ms
    std::int64_t FLeftMs = 0;    // of the clock, at FSince while counting
    std::chrono::steady_clock::time_point FSince;
    bool FCounting = false;      // the player plays
    bool FFading = false;
    std::int32_t FFadeStart = 0;  // ms of the sound
    std::int32_t FFadeEnd = 0;
    std::optional<std::int32_t> FPassEnd;  // a chapter end whose fade the listener woke in
    QBasicTimer FTimer;
};
