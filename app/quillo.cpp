// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "TApplication.h"
#include "Unit1.h"

int main(int argc, char** argv)
{
    const TCommandLine commandLine = ReadCommandLine(argc, argv);
    if (commandLine.ExitCode)
        return *commandLine.ExitCode;
    TApplication application(argc, argv);
    SetDesktopIdentity();
    QuitOnSignals();
    Application->CreateForm(Form1);
    if (HandedToRunningInstance(*Form1, commandLine.FileName))
        return 0;
    OpenWhenRunning(commandLine.FileName);
    return Application->Run();
}
