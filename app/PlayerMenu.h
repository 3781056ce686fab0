// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's context menu and keys: the listener's commands (TCommands.h) beyond the six
// buttons. The first line, inert, tells where the book stands ("12:33 / 10:02:11"); each command
// is greyed where it cannot act, and "Where I left off (12:33)" shows while a book opened from its
// start keeps its way back. The Chapters submenu lists the book's chapters (TBook.h), each with
// its start, the one heard checked; a choice goes to its start. A file without any says "No
// chapters" there. The keys act without the menu: P pauses or plays, Left skips back, Right
// forward, Page Down goes to the next chapter and Page Up back to the start of this one, or of the
// one before within this one's first seconds.
// "Speed" offers TCommands::kSpeeds, the one set checked (none for another), and goes slower or
// faster by a step: the keys [ and ], Backspace back to 1 (as mpv's keys).
// "Sleep timer" sets the sleep timer (TSleepTimer.h) and shows what it has left; a key or a click
// anywhere in the program tells the timer the listener is awake. While the menu is open, the place
// line and what the timer has left count on each second.

#include <cstdint>

#include <QList>
#include <QMenu>

#include "SysUtils.h"

class QAction;
class QTimer;
class QWidget;
class TBook;
class TCommands;
class TPlayer;

// "m:ss" under an hour, "h:mm:ss" from one on.
String FormatPlace(std::int32_t ms);

class TPlayerMenu : public QMenu {
    Q_OBJECT

public:
    // The keys go to window; the commands' failures to the application's error display.
    TPlayerMenu(QWidget& window, TPlayer& player, TBook& book, TCommands& commands);

    // The place line, the greyed commands and the sleep timer's line as they stand now.
    void Refresh();

    QAction* PlaceAction() const { return FPlace; }
    QAction* PlayPauseAction() const { return FPlayPause; }
    QAction* BackAction() const { return FBack; }
    QAction* ForwardAction() const { return FForward; }
    QAction* ResumeAction() const { return FResume; }
    // "Where I left off (12:33)": shown while the book open from its start keeps its way back.
    QAction* WayBackAction() const { return FWayBack; }
    QMenu* ChaptersMenu() const { return FChapters; }
    QAction* PreviousChapterAction() const { return FPreviousChapter; }
    QAction* NextChapterAction() const { return FNextChapter; }

    QMenu* SpeedMenu() const { return FSpeedMenu; }
    // Each of TCommands::kSpeeds, then slower and faster.
    const QList<QAction*>& SpeedActions() const { return FSpeedActions; }

    QMenu* SleepMenu() const { return FSleepMenu; }
    // "Sleep in 12:30": in the sleep timer's menu while the timer is set.
    QAction* SleepLeftAction() const { return FSleepLeft; }
    // Off, then each of SleepMinutes, then the end of the chapter.
    const QList<QAction*>& SleepActions() const { return FSleepActions; }

    // The choices of the sleep timer, in minutes; off comes before them, the end of the chapter after.
    static constexpr int SleepMinutes[] = {5, 10, 15, 30, 45, 60, 90};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ListChapters();
    void CheckChapter();
    void AddSpeedMenu(QWidget& window);
    void RefreshSpeed();
    void AddSleepMenu();
    void RefreshSleep();
    void ShowTimes();

    TPlayer& FPlayer;
    TBook& FBook;
    TCommands& FCommands;
    QAction* FPlace;
    QAction* FPlayPause;
    QAction* FBack;
    QAction* FForward;
    QAction* FResume;
    QAction* FWayBack;
    QMenu* FChapters;
    QAction* FPreviousChapter;
    QAction* FNextChapter;
    QMenu* FSpeedMenu;
    QList<QAction*> FSpeedActions;
    QMenu* FSleepMenu;
    QAction* FSleepLeft;
    QList<QAction*> FSleepActions;
    QTimer* FTimesTicker;
};
