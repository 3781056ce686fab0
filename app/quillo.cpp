// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include <QCoreApplication>
#include <QMetaObject>

#include "ApplicationId.h"
#include "CommandLine.h"
#include "CoverCache.h"
#include "DesktopIdentity.h"
#include "OutsideName.h"
#include "QuitSignals.h"
#include "ResumeKeeper.h"
#include "SingleInstance.h"
#include "TApplication.h"
#include "TAudioOutput.h"
#include "TFolder.h"
#include "TMediaPlayer.h"
#include "TMpris2.h"
#include "TSuspendInhibitor.h"
#include "Unit1.h"

namespace {

// The media controls drive the window's player; what they ask beyond it is the window's, and
// the resume points keeper keeps.
TMprisHost WindowHost(TForm1& form, const TResumeKeeper& keeper)
{
    return {
        [&form](const String& fileName) { return form.OpenFromOutside(fileName); },
        [&form] {
            form.show();
            form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
            form.raise();
            form.activateWindow();
        },
        // As Alt+F4 does.
        [&form] { QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection); },
        [&form, &keeper](const String& fileName) { return form.ResumeFromOutside(keeper.ToResume(fileName)); },
        [&keeper] { return keeper.Last().has_value(); },
    };
}

// --resume once the loop runs, as a file named is opened; said on stderr when there is nothing.
void ResumeWhenRunning(TForm1& form, const TResumeKeeper& keeper, const String& fileName)
{
    std::optional<TResumePoint> point = keeper.ToResume(fileName);
    if (!point) {
        std::cerr << "quillo: No file has been played yet: nothing to resume.\n";
        return;
    }
    QMetaObject::invokeMethod(
        &form, [&form, point] { form.ResumeFromOutside(point); }, Qt::QueuedConnection);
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
        if (HandedToRunningPlayer({commandLine.FileName, commandLine.Resume}))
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
    TPlayer& player = Form1->MediaPlayer1->Player();
    const auto* keeper = new TResumeKeeper(player, ResumeFolder());
    if (HandedToRunningInstance(player, WindowHost(*Form1, *keeper), {commandLine.FileName, commandLine.Resume}))
        return 0;
    RemoveWriteLitter();
    // Suspend is held off while a file plays; released before the application goes.
    TSuspendInhibitor inhibitor(QString::fromLatin1(ApplicationId));
    QObject::connect(&player, &TPlayer::StateChanged, &inhibitor, [&player, &inhibitor](TPlayer::TPlayState state) {
        inhibitor.SetPlaying(state == TPlayer::psPlaying,
                             QStringLiteral("Playing ") + NameToShow(ExtractFileName(player.FileName())));
    });
    if (commandLine.Resume)
        ResumeWhenRunning(*Form1, *keeper, commandLine.FileName);
    else
        Form1->OpenWhenRunning(commandLine.FileName);
    return Application->Run();
}
