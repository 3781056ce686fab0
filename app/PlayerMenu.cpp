// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerMenu.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QShortcut>
#include <QTimer>

#include "TApplication.h"
#include "TBook.h"
#include "TCommands.h"
#include "TPlayer.h"
#include "TSleepTimer.h"

namespace {

void ShowFailure(const std::exception& error)
{
    Application->ShowException(error);
}

} // namespace

// The time is cut to whole seconds, not rounded, and a negative one reads "0:00". 36131000 ms is
// 36131 s: 10 hours, 602 % 60 = 2 minutes and 11 seconds, so "10:02:11"; 59999 ms is "0:59".
String FormatPlace(std::int32_t ms)
{
    const std::int32_t seconds = std::max(ms, 0) / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

// The order of the calls matters: the commands are appended first, the chapters submenu is slipped
// in before Previous chapter, then Speed and Sleep timer follow. Refresh comes after them, since
// it sets actions and submenus made above and places FWayBack before the sleep menu.
TPlayerMenu::TPlayerMenu(QWidget& window, TPlayer& player, TBook& book, TCommands& commands)
    : QMenu(&window), FPlayer(player), FBook(book), FCommands(commands)
{
    FPlace = addAction(QString());
    FPlace->setEnabled(false);
    addSeparator();
    // action is a reference to the member, so the loop below sets the field through it.
    struct TEntry {
        QAction*& action;
        QKeySequence key;
        void (TCommands::*command)(const TCommands::TReport&);
    };
    const TEntry entries[] = {
        {FPlayPause, QKeySequence(Qt::Key_P), &TCommands::PlayPause},
        {FBack, QKeySequence(Qt::Key_Left), &TCommands::SkipBack},
        {FForward, QKeySequence(Qt::Key_Right), &TCommands::SkipForward},
        {FResume, QKeySequence(), &TCommands::ResumeLast},
        {FPreviousChapter, QKeySequence(Qt::Key_PageUp), &TCommands::PreviousChapter},
        {FNextChapter, QKeySequence(Qt::Key_PageDown), &TCommands::NextChapter},
    };
    for (const TEntry& entry : entries) {
        // Captures the commands' address and the member pointer by value: entries is gone when the
        // constructor returns, while the menu action and the key still run this.
        const auto run = [commands = &FCommands, command = entry.command] { (commands->*command)(ShowFailure); };
        entry.action = addAction(QString(), run);
        if (!entry.key.isEmpty()) {
            // Shown beside the command; the window's own shortcut acts when the menu is closed.
            entry.action->setShortcut(entry.key);
            connect(new QShortcut(entry.key, &window), &QShortcut::activated, this, run);
        }
    }
    FBack->setText(QStringLiteral("Back %1 s").arg(TCommands::kSkipBack / 1000));
    FForward->setText(QStringLiteral("Forward %1 s").arg(TCommands::kSkipForward / 1000));
    FResume->setText(QStringLiteral("Resume last book"));
    // In the menu only while it can act: a hidden entry would still be read out by a screen reader.
    FWayBack = new QAction(this);
    // The way back is asked for again at the click rather than kept from Refresh, so one that has
    // gone since then does nothing.
    connect(FWayBack, &QAction::triggered, this, [commands = &FCommands] {
        if (const std::optional<TResumePoint> back = commands->WayBack())
            commands->Resume(back->FileName, ShowFailure);
    });
    FChapters = new QMenu(QStringLiteral("Chapters"), this);
    // The loop above has already added the chapter commands, so the separator and the submenu go
    // in before the first of them.
    insertSeparator(FPreviousChapter);
    insertMenu(FPreviousChapter, FChapters);
    FPreviousChapter->setText(QStringLiteral("Previous chapter"));
    FNextChapter->setText(QStringLiteral("Next chapter"));
    AddSpeedMenu(window);
    AddSleepMenu();
    connect(this, &QMenu::aboutToShow, this, &TPlayerMenu::Refresh);
    // Ticks only while the menu is open: a closed menu wakes nothing.
    FTimesTicker = new QTimer(this);
    FTimesTicker->setInterval(1000);
    connect(FTimesTicker, &QTimer::timeout, this, &TPlayerMenu::ShowTimes);
    // start without an argument takes the interval set above.
    connect(this, &QMenu::aboutToShow, FTimesTicker, qOverload<>(&QTimer::start));
    connect(this, &QMenu::aboutToHide, FTimesTicker, &QTimer::stop);
    connect(&FBook, &TBook::Changed, this, &TPlayerMenu::ListChapters);
    connect(&FBook, &TBook::ChapterChanged, this, &TPlayerMenu::CheckChapter);
    ListChapters();
    Refresh();
    // Every key and click of the program's windows, the menu's own among them.
    QCoreApplication::instance()->installEventFilter(this);
}

// FSpeedActions holds the speeds in the order of kSpeeds, then Slower, then Faster; RefreshSpeed
// finds them by position, so a new entry must keep that order.
void TPlayerMenu::AddSpeedMenu(QWidget& window)
{
    FSpeedMenu = addMenu(QString());
    auto* choices = new QActionGroup(FSpeedMenu);
    const auto add = [&](const QString& text, const QKeySequence& key, auto run) {
        QAction* action = FSpeedMenu->addAction(text, this, run);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            connect(new QShortcut(key, &window), &QShortcut::activated, this, run);
        }
        FSpeedActions << action;
        return action;
    };
    for (const double speed : TCommands::kSpeeds) {
        const QKeySequence key = speed == 1.0 ? QKeySequence(Qt::Key_Backspace) : QKeySequence();
        QAction* action = add(QStringLiteral("%1×").arg(speed), key, [this, speed] { FCommands.SetSpeed(speed); });
        action->setCheckable(true);
        choices->addAction(action);
    }
    FSpeedMenu->addSeparator();
    add(QStringLiteral("Slower"), QKeySequence(Qt::Key_BracketLeft), [this] { FCommands.Slower(); });
    add(QStringLiteral("Faster"), QKeySequence(Qt::Key_BracketRight), [this] { FCommands.Faster(); });
    connect(&FPlayer, &TPlayer::SpeedChanged, this, &TPlayerMenu::RefreshSpeed);
    RefreshSpeed();
}

void TPlayerMenu::RefreshSpeed()
{
    const double speed = FCommands.Speed();
    FSpeedMenu->setTitle(QStringLiteral("Speed (%1×)").arg(speed));
    // Equal means exactly equal, so a speed between the choices, as the command line may set,
    // leaves none checked.
    for (std::size_t i = 0; i < std::size(TCommands::kSpeeds); ++i)
        FSpeedActions[qsizetype(i)]->setChecked(TCommands::kSpeeds[i] == speed);
    // The index just past the speeds is Slower, and back() is Faster. At kMaxSpeed Faster is
    // greyed; the keys are shortcuts of the window and are not greyed with the entries.
    FSpeedActions[qsizetype(std::size(TCommands::kSpeeds))]->setEnabled(speed > TPlayer::kMinSpeed);
    FSpeedActions.back()->setEnabled(speed < TPlayer::kMaxSpeed);
}

void TPlayerMenu::AddSleepMenu()
{
    FSleepMenu = addMenu(QStringLiteral("Sleep timer"));
    // Made but not yet added: RefreshSleep puts it in the menu and takes it out.
    FSleepLeft = new QAction(this);
    FSleepLeft->setEnabled(false);
    auto* choices = new QActionGroup(FSleepMenu);
    const auto add = [&](const QString& text, auto set) {
        // The timer is fetched at the click, and without one the choice does nothing.
        QAction* action = FSleepMenu->addAction(text, this, [commands = &FCommands, set] {
            if (TSleepTimer* timer = commands->SleepTimer())
                set(*timer);
        });
        action->setCheckable(true);
        choices->addAction(action);
        FSleepActions << action;
    };
    // Off comes first and End of chapter last, with SleepMinutes between: RefreshSleep turns a
    // mode into a position by this order.
    add(QStringLiteral("Off"), [](TSleepTimer& timer) { timer.SetOff(); });
    for (const int minutes : SleepMinutes)
        add(QStringLiteral("%1 minutes").arg(minutes), [minutes](TSleepTimer& timer) { timer.SetMinutes(minutes); });
    add(QStringLiteral("End of chapter"), [](TSleepTimer& timer) { timer.SetAtChapterEnd(); });
    connect(FSleepMenu, &QMenu::aboutToShow, this, &TPlayerMenu::RefreshSleep);
}

bool TPlayerMenu::eventFilter(QObject* watched, QEvent* event)
{
    // This just listens: the event goes on to its receiver. A press that a widget passes up to its
    // parent comes by again, so Awake may run more than once for one press.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
        FCommands.Awake();
    return QMenu::eventFilter(watched, event);
}

void TPlayerMenu::ListChapters()
{
    FChapters->clear();
    const TChapters& chapters = FBook.Chapters();
    if (chapters.empty())
        FChapters->addAction(QStringLiteral("No chapters"))->setEnabled(false);
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        // A title is the file's text: its "&" is no shortcut, its tab no column.
        QString title = QString::fromStdString(chapters[i].Title).replace('&', QStringLiteral("&&"));
        for (QChar& c : title)
            if (c.category() == QChar::Other_Control)
                c = ' ';
        // The tab puts the start in the menu's shortcut column, which is why control characters in
        // the title became spaces. i stays the right chapter because Changed builds the list anew.
        QAction* action = FChapters->addAction(title + '\t' + QString::fromStdString(FormatPlace(chapters[i].Start)),
                                               [this, i] {
                                                   FCommands.GoToChapter(i, ShowFailure);
                                                   CheckChapter();  // choosing the one heard unchecks it
                                               });
        action->setCheckable(true);
    }
    CheckChapter();
}

void TPlayerMenu::CheckChapter()
{
    // ListChapters adds one entry for a chapter, in order, so the position in the menu is the
    // chapter's number.
    const QList<QAction*> actions = FChapters->actions();
    for (qsizetype i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(i == FBook.Chapter());
}

// Sets what moves with time alone, so the ticker leaves the commands' state to Refresh.
void TPlayerMenu::ShowTimes()
{
    const String place = FPlayer.IsOpen() ? FormatPlace(FPlayer.Position()) + " / " + FormatPlace(FPlayer.Length())
                                          : String("No book open");
    FPlace->setText(QString::fromStdString(place));
    RefreshSleep();
}

void TPlayerMenu::Refresh()
{
    ShowTimes();
    FPlayPause->setText(FCommands.CanPause() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    FPlayPause->setEnabled(FCommands.CanPause() || FCommands.CanPlay());
    FBack->setEnabled(FCommands.CanSkip());
    FForward->setEnabled(FCommands.CanSkip());
    FResume->setEnabled(FCommands.CanResume());
    const std::optional<TResumePoint> back = FCommands.WayBack();
    if (back) {
        FWayBack->setText(QString::fromStdString("Where I left off (" + FormatPlace(back->Position) + ")"));
        // Goes between Speed and Sleep timer. Qt moves an action that is already in the menu, so
        // repeated calls add no second entry, and removing one that is not there does nothing.
        insertAction(FSleepMenu->menuAction(), FWayBack);
    } else {
        removeAction(FWayBack);
    }
    FPreviousChapter->setEnabled(FCommands.CanPreviousChapter());
    FNextChapter->setEnabled(FCommands.CanNextChapter());
}

// The choice that stands is checked; minutes set from elsewhere (the command line, the bus) that
// are none of these check none. The line of what is left is in the menu only while the timer is
// set, as a screen reader would read a hidden one.
void TPlayerMenu::RefreshSleep()
{
    TSleepTimer* timer = FCommands.SleepTimer();
    FSleepMenu->setEnabled(timer != nullptr);
    if (!timer)
        return;
    if (const std::optional<std::int64_t> left = timer->Left()) {
        FSleepLeft->setText(QString::fromStdString("Sleep in " + FormatPlace(std::int32_t(*left))));
        if (!FSleepMenu->actions().contains(FSleepLeft))  // inserting again would lay the menu out anew
            FSleepMenu->insertAction(FSleepActions.front(), FSleepLeft);
    } else {
        FSleepMenu->removeAction(FSleepLeft);
    }
    const qsizetype minutesAt = std::find(std::begin(SleepMinutes), std::end(SleepMinutes), timer->Minutes())
                                - std::begin(SleepMinutes);
    // Position 0 is Off, so minutes sit one further on: 30 is at 3 in SleepMinutes and at 4 here.
    // 20 is not found, giving 7, the size of the array, and so -1, which matches no entry. The
    // mode is asked first, so the minutes count in the remaining mode alone.
    const qsizetype checked = timer->Mode() == TSleepTimer::smOff          ? 0
                              : timer->Mode() == TSleepTimer::smChapterEnd ? FSleepActions.size() - 1
                              : minutesAt < qsizetype(std::size(SleepMinutes)) ? minutesAt + 1
                                                                               : -1;
    for (qsizetype i = 0; i < FSleepActions.size(); ++i)
        FSleepActions[i]->setChecked(i == checked);
    // Stays enabled while it is the choice set, even when there are no chapters, so the checked
    // entry is not greyed.
    FSleepActions.back()->setEnabled(timer->HasChapters() || timer->Mode() == TSleepTimer::smChapterEnd);
}
