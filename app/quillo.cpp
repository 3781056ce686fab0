// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include <QCoreApplication>

#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "QuitSignals.h"
#include "ResumeKeeper.h"
#include "SingleInstance.h"
#include "TApplication.h"
#include "Unit1.h"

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
    TApplication application(argc, argv);
    SetDesktopIdentity();
    QuitOnSignals();
    Application->CreateForm(Form1);
    const auto* keeper = new TResumeKeeper(*Form1->MediaPlayer1, ResumeFolder());
    const TMprisResume resume{[keeper](const String& fileName) { return ResumeFromOutside(*keeper, fileName); },
                              [keeper] { return keeper->Last().has_value(); }};
    if (HandedToRunningInstance(*Form1, {commandLine.FileName, commandLine.Resume}, resume))
        return 0;
    OpenWhenRunning(*keeper, commandLine);
    return Application->Run();
}
