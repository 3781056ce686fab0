// SPDX-License-Identifier: GPL-3.0-or-later
#include "TCommands.h"

#include <algorithm>

#include "BookmarkName.h"
#include "ResumeKeeper.h"
#include "TBook.h"
#include "TSleepTimer.h"
#include "TPlayer.h"

// Turns each listener command into calls on the player, or on the openers when a file has to be
// opened. A command first tells the sleep timer that the listener is there, then tests whether it
// can act, and runs the player call inside Reporting so that a raised error reaches the asking
// face. Chapter commands look up a start and go through SeekTo; resuming asks the keeper for a
// point and then seeks, plays or opens. Keeper, book and sleep timer may each be null, which
// leaves their commands without effect.
TCommands::TCommands(TPlayer& player, TOpeners openers)
    : QObject(&player), FPlayer(player), FOpeners(std::move(openers))
{
}

template <typename F>
void TCommands::Reporting(const TReport& report, F&& command)
{
    // The command runs before this returns, so callers' lambdas may capture locals by reference.
    // Only exceptions derived from std::exception are caught; others pass through.
    try {
        command();
    } catch (const std::exception& error) {
        report(error);
    }
}

void TCommands::Awake()
{
    if (FSleep)
        FSleep->ListenerActed();
}

bool TCommands::CanPlay() const
{
    return FPlayer.IsOpen() || ToResume(String()).has_value();
}

bool TCommands::CanPause() const
{
    return FPlayer.State() == TPlayer::psPlaying;
}

bool TCommands::CanStop() const
{
    return FPlayer.State() == TPlayer::psPlaying || FPlayer.State() == TPlayer::psPaused;
}

bool TCommands::CanSkip() const
{
    return FPlayer.IsOpen();
}

bool TCommands::CanResume() const
{
    const std::optional<TResumePoint> last = ToResume(String());
    // A point of the book now playing counts only while its way back holds, since Resume would
    // otherwise have nothing to change.
    return last && (!(FPlayer.IsOpen() && last->FileName == FPlayer.FileName() && FPlayer.IsPlaying()) || WayBack());
}

void TCommands::Play(const TReport& report)
{
    Awake();
    if (!FPlayer.IsOpen())
        Resume(String(), report);
    else if (FPlayer.State() != TPlayer::psPlaying)
        // The window's Play button is silent when the device refuses; the listener asking here
        // hears why (no sound output, most often).
        Reporting(report, [&] {
            FPlayer.Play();
            // Play only stores its result code, and a later Position or Length query overwrites
            // it, so this has to follow at once.
            FPlayer.RaiseError();
        });
}

void TCommands::Pause(const TReport& report)
{
    Awake();
    if (CanPause())
        Reporting(report, [&] { FPlayer.Pause(); });
}

void TCommands::PlayPause(const TReport& report)
{
    if (CanPause())
        Pause(report);
    else
        Play(report);
}

void TCommands::Stop(const TReport& report)
{
    Awake();
    if (CanStop())
        Reporting(report, [&] { FPlayer.Stop(); });
}

void TCommands::SeekBy(std::int64_t ms, const TReport& report)
{
    Awake();
    if (!CanSkip())
        return;
    const std::int64_t length = FPlayer.Length();
    // The sum is made in 64 bits so it cannot overflow before the clamp. With a length of 60000,
    // 45000 + 30000 gives 60000, and 4000 - 10000 gives 0.
    const std::int64_t target = std::clamp<std::int64_t>(std::int64_t(FPlayer.Position()) + ms, 0, length);
    Reporting(report, [&] { FPlayer.Seek(std::int32_t(target)); });
}

void TCommands::SeekTo(std::int64_t ms, const TReport& report)
{
    Awake();
    // The range test comes before the narrowing cast, so the cast loses nothing. The length itself
    // is allowed and leaves the player at its end.
    if (CanSkip() && ms >= 0 && ms <= FPlayer.Length())
        Reporting(report, [&] { FPlayer.Seek(std::int32_t(ms)); });
}

const TChapters& TCommands::Chapters() const
{
    // Static, because the function returns a reference that must outlive the call.
    static const TChapters none;
    return FBook ? FBook->Chapters() : none;
}

bool TCommands::CanNextChapter() const
{
    return NextChapterStart(Chapters(), FPlayer.Position()).has_value();
}

bool TCommands::CanPreviousChapter() const
{
    return PreviousChapterStart(Chapters(), FPlayer.Position()).has_value();
}

void TCommands::NextChapter(const TReport& report)
{
    if (const std::optional<std::int32_t> start = NextChapterStart(Chapters(), FPlayer.Position()))
        SeekTo(*start, report);
}

void TCommands::PreviousChapter(const TReport& report)
{
    if (const std::optional<std::int32_t> start = PreviousChapterStart(Chapters(), FPlayer.Position()))
        SeekTo(*start, report);
}

void TCommands::GoToChapter(std::size_t index, const TReport& report)
{
    if (index < Chapters().size())
        SeekTo(Chapters()[index].Start, report);
}

void TCommands::Open(const String& fileName, const TReport& report)
{
    OpenFromOutside(fileName, true, report);
}

void TCommands::OpenFromStart(const String& fileName, const TReport& report)
{
    OpenFromOutside(fileName, false, report);
}

void TCommands::OpenFromOutside(const String& fileName, bool fromPoint, const TReport& report)
{
    Awake();
    Reporting(report, [&] {
        // Bookmarks go first: they are handed on without the media check or a point lookup.
        if (IsBookmarkName(fileName)) {
            FOpeners.Open(fileName);
            return;
        }
        // Raises before an opener runs, so a file that fails here leaves the open book as it is.
        FPlayer.Check(fileName);
        const std::optional<int> point = fromPoint && FKeeper ? FKeeper->PointOf(fileName) : std::nullopt;
        if (point)
            FOpeners.Resume(fileName, *point);
        else
            FOpeners.Open(fileName);
    });
}

void TCommands::PlaceChosen()
{
    Awake();
    if (FKeeper)
        FKeeper->PlaceChosen();
}

std::optional<TResumePoint> TCommands::WayBack() const
{
    // A way back kept for another book does not count for the one open.
    if (!FKeeper || !FKeeper->WayBack() || FKeeper->WayBack()->FileName != FPlayer.FileName())
        return std::nullopt;
    return FKeeper->WayBack();
}

std::optional<TResumePoint> TCommands::ToResume(const String& fileName) const
{
    return FKeeper ? FKeeper->ToResume(fileName) : std::nullopt;
}

void TCommands::Resume(const String& fileName, const TReport& report)
{
    Awake();
    const std::optional<TResumePoint> point = ToResume(fileName);
    if (!point)
        return;
    if (FPlayer.IsOpen() && point->FileName == FPlayer.FileName()) {
        // Capped at the length because SeekTo ignores anything past it: a point at 90000 in a book
        // of 80000 goes to 80000.
        if (const std::optional<TResumePoint> back = WayBack())
            SeekTo(std::min(back->Position, FPlayer.Length()), report);
        // Needed after the seek too, since a paused book stays paused when moved; one already
        // playing is left alone.
        Play(report);
        return;
    }
    Reporting(report, [&] { FOpeners.Resume(point->FileName, point->Position); });
}

double TCommands::Speed() const
{
    return FPlayer.Speed();
}

void TCommands::SetSpeed(double speed)
{
    Awake();
    // Works with nothing open. The player clamps and rounds to hundredths, so Slower at 0.5 asks
    // for 0.4 and stays at 0.5.
    FPlayer.SetSpeed(speed);
}
