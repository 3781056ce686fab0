// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the resume point of what the media player plays, in a resume store, without a click:
// while it plays, every 15 s of sound heard; and at once when the sound stops (Stop, the end of
// the file, a lost sound server), when it moves (a jump), when another file opens, and when the
// program quits (closing the window, a quit signal), which stops the sound first so that the
// point is where it stopped. The position kept is the player's, which is the sound heard.
//
// The speed lives beside the point: kept with it when it changes (none at 1), given back to the
// player when the book opens; a book without a point opens at the speed in use, which at start
// is the speed of the point kept last (else 1).
//
// No open destroys a place: a book opened from its start that had a point short of its end
// keeps that point as its way back, stored and offered (WayBack), until the listener has heard
// WayBackHeard of the new play or chosen a place on purpose (a jump, a resume, a bookmark).
//
// Listens to the player's signals only (TPlayer.h), on the user-interface thread; a child of the
// player.

#include <optional>

#include <QBasicTimer>
#include <QObject>

#include "ResumeStore.h"
#include "TPlayer.h"

class TResumeKeeper : public QObject {
    Q_OBJECT

public:
    // Sound heard, in ms, that a crash may lose at most.
    static constexpr int Period = 15000;
    // How often a play is looked at, in wall-clock ms.
    static constexpr int Tick = 1000;
    // Sound heard of a play from the start, in ms, after which it is the book's place.
    static constexpr int WayBackHeard = 30000;

    // folder as TResumeStore takes it; the last point is read from it once, now.
    TResumeKeeper(TPlayer& player, String folder);

    // The point kept last, by this run or one before; none when there is none.
    const std::optional<TResumePoint>& Last() const { return FLast; }
    // What `--resume [FILE]` resumes: fileName from its point (0 when it has none), the last
    // point for an empty name.
    std::optional<TResumePoint> ToResume(const String& fileName) const;
    // fileName's point; none when it has none.
    std::optional<int> PointOf(const String& fileName) const;
    // The point of the book open from before it was opened from its start, while it holds.
    const std::optional<TResumePoint>& WayBack() const { return FWayBack; }
    // The listener chose the place heard now (saved a bookmark): it is the book's from now on.
    void PlaceChosen();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void PlayerChanged(TPlayer::TPlayState state);
    void FileChanged();
    void Quitting();
    void Keep(int position);
    void SpeedChanged();
    std::optional<double> KeptSpeed() const;
    void LetGoOfWayBack();

    TPlayer& FPlayer;
    TResumeStore FStore;
    std::optional<TResumePoint> FLast;
    String FFileName;  // the file open, empty when none
    bool FPlaying = false;
    int FTickPosition = 0;  // ms, the position at the last tick
    std::optional<TResumePoint> FWayBack;
    int FHeardSinceOpen = 0;  // ms of sound heard of the book open
    QBasicTimer FTimer;
};
