// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include <QCoreApplication>
#include <QMetaObject>

#include "ApplicationId.h"
#include "CommandLine.h"
#include "CoverCache.h"
#include "DesktopIdentity.h"
#include "OutsideName.h"
#include "QmScrollingText.h"
#include "QuitSignals.h"
#include "ResumeKeeper.h"
#include "SingleInstance.h"
#include "TAnimationSetting.h"
#include "TApplication.h"
#include "TAudioOutput.h"
#include "TCommands.h"
#include "TFolder.h"
#include "TMpris2.h"
#include "TPlayer.h"
#include "TSleepTimer.h"
#include "TSuspendInhibitor.h"
#include "Unit1.h"

namespace {

// What the media controls ask of the program beyond the player: the window's.
TMprisHost WindowHost(TForm1& form)
{
    return {
        [&form] {
            form.show();
            form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
            form.raise();
            form.activateWindow();
        },
        // As Alt+F4 does.
        [&form] { QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection); },
        [](const std::exception& error) { Application->ShowExceptionLater(error); },
    };
}

// --resume once the loop runs, as a file named is opened; said on stderr when there is nothing.
void ResumeWhenRunning(TCommands& commands, const String& fileName)
{
    if (!commands.ToResume(fileName)) {
        std::cerr << "quillo: No file has been played yet: nothing to resume.\n";
        return;
    }
    QMetaObject::invokeMethod(
        &commands,
        [&commands, fileName] {
            commands.Resume(fileName, [](const std::exception& e) { Application->ShowExceptionLater(e); });
        },
        Qt::QueuedConnection);
}

// What kills in the middle of a write left in the folders the program writes to.
void RemoveWriteLitter()
{
    TFolder::OpenOwn(ResumeFolder(), false).RemoveStaleTemporaries();
    TFolder::OpenOwn(CoverFolder(), false).RemoveStaleTemporaries();
    TFolder::Open(BookmarkFolder).RemoveStaleTemporaries();
}

} // namespace

int main(int argc, char** argv)
{
    const TCommandLine commandLine = ReadCommandLine(argc, argv);
    if (commandLine.ExitCode)
        return *commandLine.ExitCode;
    // Qt would abort with its own advice; a running player can still take the file.
    if (NoDisplay(commandLine)) {
        QCoreApplication core(argc, argv);
        if (HandedToRunningPlayer({commandLine.FileName, commandLine.Resume, commandLine.FromStart, commandLine.SleepMinutes, commandLine.Speed}))
            return 0;
        std::cerr << "quillo: No display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n";
        return 1;
    }
    // The user's choice of sound output, read once: QUILLO_AUDIO, SDL_AUDIODRIVER.
    mci::SetAudioOutput(mci::AudioOutputFromEnvironment());
    TApplication application(argc, argv);
    SetDesktopIdentity();
    QuitOnSignals();
    Application->CreateForm(Form1);
    TPlayer& player = Form1->Player();
    TCommands& commands = Form1->Commands();
    commands.SetKeeper(new TResumeKeeper(player, ResumeFolder()));
    auto* controls = new TMpris2(player, Form1->Book(), commands, WindowHost(*Form1));
    if (HandOverOrServe(*controls, {commandLine.FileName, commandLine.Resume, commandLine.FromStart, commandLine.SleepMinutes, commandLine.Speed}))
        return 0;
    RemoveWriteLitter();
    // Suspend is held off while a file plays; released before the application goes.
    TSuspendInhibitor inhibitor(QString::fromLatin1(ApplicationId));
    QObject::connect(&player, &TPlayer::StateChanged, &inhibitor, [&player, &inhibitor](TPlayer::TPlayState state) {
        inhibitor.SetPlaying(state == TPlayer::psPlaying,
                             QStringLiteral("Playing ") + NameToShow(ExtractFileName(player.FileName())));
    });
    // A timer lives as long as the program: none is kept for the next start.
    if (commandLine.SleepMinutes)
        Form1->SleepTimer().SetMinutes(*commandLine.SleepMinutes);
    // The marquee stands still where the desktop asks for no animation, and moves when it asks again.
    TAnimationSetting animation;
    Form1->stext->SetAnimated(animation.Animated());
    QObject::connect(&animation, &TAnimationSetting::AnimatedChanged, Form1->stext, &TQmScrollingText::SetAnimated);
    if (commandLine.Resume)
        ResumeWhenRunning(commands, commandLine.FileName);
    else
        Form1->OpenWhenRunning(commandLine.FileName, commandLine.FromStart);
    // After the open, queued behind it: the speed given is the book's, over the one it kept.
    if (const std::optional<double> speed = commandLine.Speed)
        QMetaObject::invokeMethod(&commands, [&commands, speed] { commands.SetSpeed(*speed); }, Qt::QueuedConnection);
    return Application->Run();
}
