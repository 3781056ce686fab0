// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerMenu.h"

#include <algorithm>
#include <cstdio>

#include <QShortcut>

#include "TApplication.h"
#include "TCommands.h"
#include "TPlayer.h"

namespace {

void ShowFailure(const std::exception& error)
{
    Application->ShowException(error);
}

} // namespace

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

TPlayerMenu::TPlayerMenu(QWidget& window, TPlayer& player, TCommands& commands)
    : QMenu(&window), FPlayer(player), FCommands(commands)
{
    FPlace = addAction(QString());
    FPlace->setEnabled(false);
    addSeparator();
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
    };
    for (const TEntry& entry : entries) {
        const auto run = [this, command = entry.command] { (FCommands.*command)(ShowFailure); };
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
    FWayBack = addAction(QString(), this, [this] {
        if (const std::optional<TResumePoint> back = FCommands.WayBack())
            FCommands.Resume(back->FileName, ShowFailure);
    });
    connect(this, &QMenu::aboutToShow, this, &TPlayerMenu::Refresh);
    Refresh();
}

void TPlayerMenu::Refresh()
{
    const String place = FPlayer.IsOpen() ? FormatPlace(FPlayer.Position()) + " / " + FormatPlace(FPlayer.Length())
                                          : String("No book open");
    FPlace->setText(QString::fromStdString(place));
    FPlayPause->setText(FCommands.CanPause() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    FPlayPause->setEnabled(FCommands.CanPause() || FCommands.CanPlay());
    FBack->setEnabled(FCommands.CanSkip());
    FForward->setEnabled(FCommands.CanSkip());
    FResume->setEnabled(FCommands.CanResume());
    const std::optional<TResumePoint> back = FCommands.WayBack();
    FWayBack->setVisible(back.has_value());
    if (back)
        FWayBack->setText(QString::fromStdString("Where I left off (" + FormatPlace(back->Position) + ")"));
}
