// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include <QCoreApplication>
#include <QMetaObject>

#include "ApplicationId.h"
#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "OutsideName.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "TApplication.h"
#include "TAudioOutput.h"
#include "TMediaPlayer.h"
#include "TMpris2.h"
#include "TSuspendInhibitor.h"
#include "Unit1.h"

namespace {

// The media controls drive the window's player; what they ask beyond it is the window's.
TMprisHost WindowHost(TForm1& form)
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
    };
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
        if (HandedToRunningPlayer(commandLine.FileName))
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
    if (HandedToRunningInstance(Form1->MediaPlayer1->Player(), WindowHost(*Form1), commandLine.FileName))
        return 0;
    // Suspend is held off while a file plays; released before the application goes.
    TSuspendInhibitor inhibitor(QString::fromLatin1(ApplicationId));
    TPlayer& player = Form1->MediaPlayer1->Player();
    QObject::connect(&player, &TPlayer::StateChanged, &inhibitor, [&player, &inhibitor](TPlayer::TPlayState state) {
        inhibitor.SetPlaying(state == TPlayer::psPlaying,
                             QStringLiteral("Playing ") + NameToShow(ExtractFileName(player.FileName())));
    });
    Form1->OpenWhenRunning(commandLine.FileName);
    return Application->Run();
}
