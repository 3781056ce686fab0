// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include <QCoreApplication>

#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "TApplication.h"
#include "TAudioOutput.h"
#include "Unit1.h"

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
    if (HandedToRunningInstance(*Form1, commandLine.FileName))
        return 0;
    OpenWhenRunning(commandLine.FileName);
    return Application->Run();
}
