// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The listener's commands, the same for every face: the window's menu and keys, the desktop's
// media controls, the command line and a second instance. Each face translates its input into
// one of these and decides nothing: which command can act now, how far a skip goes, what Play
// does with nothing open, and what resuming the book that plays means are decided here.
//
// A failure goes to the report the asking face gives, never to a global: the window shows a box,
// the media controls answer their caller too. A command that cannot act does nothing.
//
// Threads: the user-interface thread only. A child of the player.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include <QObject>

#include "Chapters.h"
#include "ResumeStore.h"
#include "SysUtils.h"

class TBook;
class TPlayer;
class TResumeKeeper;
class TSleepTimer;

class TCommands : public QObject {
    Q_OBJECT

public:
    // The skips of a headset's buttons, the media keys and the window's arrows, in ms.
    static constexpr std::int32_t kSkipBack = 10000;
    static constexpr std::int32_t kSkipForward = 30000;
    // The speeds a menu offers, and the step of the keys that go slower and faster.
    static constexpr double kSpeeds[] = {0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
    static constexpr double kSpeedStep = 0.1;

    using TReport = std::function<void(const std::exception& error)>;
    // How a book opens where the listener sees it (the window: its marquee shows the name): a file
    // from its start, or from a resume point. Each raises what the open raises.
    struct TOpeners {
        std::function<void(const String& fileName)> Open;
        std::function<void(const String& fileName, std::int32_t position)> Resume;
    };

    TCommands(TPlayer& player, TOpeners openers);

    // Where the points come from; none kept without one. Outlives this object's use.
    void SetKeeper(TResumeKeeper* keeper) { FKeeper = keeper; }
    bool KeepsPoints() const { return FKeeper != nullptr; }
    // The book whose chapters the chapter commands go by; none without one. Outlives this
    // object's use.
    void SetBook(const TBook* book) { FBook = book; }
    // The sleep timer the faces set; none without one. Outlives this object's use.
    void SetSleepTimer(TSleepTimer* timer) { FSleep = timer; }
    TSleepTimer* SleepTimer() const { return FSleep; }
    // The listener is there (TSleepTimer::ListenerActed): every command here says so before it
    // acts, and a face says so of what reaches no command (a key or a click on the window).
    void Awake();

    bool CanPlay() const;    // a file open, or one to resume
    bool CanPause() const;   // playing
    bool CanStop() const;    // playing or paused
    bool CanSkip() const;    // a file open
    bool CanResume() const;  // a point kept, of a book other than the one that plays
    bool CanNextChapter() const;      // a chapter starts after the sound heard
    bool CanPreviousChapter() const;  // the sound heard is in a chapter

    // With nothing open, resumes the book played last. A play the device refuses is reported.
    void Play(const TReport& report);
    void Pause(const TReport& report);
    void PlayPause(const TReport& report);
    // Keeps the place, as the window's Stop does.
    void Stop(const TReport& report);
    void SkipBack(const TReport& report) { SeekBy(-kSkipBack, report); }
    void SkipForward(const TReport& report) { SeekBy(kSkipForward, report); }
    // From the sound heard; back past the start goes to the start, on past the end to the end.
    void SeekBy(std::int64_t ms, const TReport& report);
    // A place before the start or past the end is ignored.
    void SeekTo(std::int64_t ms, const TReport& report);
    // What "next" and "previous" ask for where a face has those (the desktop's controls).
    void RequestNext(const TReport& report) { SkipForward(report); }
    void RequestPrevious(const TReport& report) { SkipBack(report); }
    // From the sound heard (Chapters.h): on to the next chapter's start; back to the start of
    // this one, or of the one before within this one's first seconds. The place is frame-exact,
    // as a resume point's; a play goes on from there.
    void NextChapter(const TReport& report);
    void PreviousChapter(const TReport& report);
    // To the start of the book's chapter at index; an index it has not is ignored.
    void GoToChapter(std::size_t index, const TReport& report);

    // The speed of the sound, the pitch kept (TPlayer::SetSpeed): heard at once while playing,
    // the place going on from the sound heard. Kept for the book, and for the next one opened.
    double Speed() const;
    void SetSpeed(double speed);
    void Slower() { SetSpeed(Speed() - kSpeedStep); }
    void Faster() { SetSpeed(Speed() + kSpeedStep); }
    void NormalSpeed() { SetSpeed(1.0); }

    // A file named from outside (the command line, a drop, a second instance, a URI): a bookmark
    // opens as the window's Open BookMark does; a book from its resume point short of its end,
    // else from its start, once it has been found to open, so that a file that cannot leaves the
    // book open playing.
    void Open(const String& fileName, const TReport& report);
    // As Open, but a book from its start (its point stays the way back, ResumeKeeper.h).
    void OpenFromStart(const String& fileName, const TReport& report);
    // fileName from its resume point (0 without one), the book played last for an empty name;
    // nothing when there is none. The book that is open keeps its live place, which is newer
    // than any point kept, and plays on from there; unless it was opened from its start and its
    // way back holds, which is where it goes.
    void Resume(const String& fileName, const TReport& report);
    // The way back of the book open, while it holds.
    std::optional<TResumePoint> WayBack() const;
    // The listener chose the place heard now (a bookmark saved): it is the book's from now on.
    void PlaceChosen();
    void ResumeLast(const TReport& report) { Resume(String(), report); }
    // What Resume would open; none when nothing is kept.
    std::optional<TResumePoint> ToResume(const String& fileName) const;

private:
    template <typename F>
    void Reporting(const TReport& report, F&& command);
    void OpenFromOutside(const String& fileName, bool fromPoint, const TReport& report);

    // The book's chapters; none without a book.
    const TChapters& Chapters() const;

    TPlayer& FPlayer;
    TOpeners FOpeners;
    TResumeKeeper* FKeeper = nullptr;
    const TBook* FBook = nullptr;
    TSleepTimer* FSleep = nullptr;
};
