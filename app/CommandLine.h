// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line, quillo [--resume | --from-start] [--sleep MINUTES] [--speed SPEED] [FILE], read before the application object exists so
// that --help and --version need no display. Qt's own options (-platform, -display, -style
// ...) are let through for the application object to take.

#include <iosfwd>
#include <optional>
#include <vector>

#include "SysUtils.h"

struct TCommandLine {
    // Set when the program is to end at once with this status: 0 after --help or
    // --version, 2 after a usage error.
    std::optional<int> ExitCode;
    // The file to open as its bytes were given, made absolute from the working folder;
    // empty for none.
    String FileName;
    // --resume: FileName from its resume point, or the file played last when FileName is empty.
    bool Resume = false;
    // --from-start: FileName from its start, its resume point kept as the way back.
    bool FromStart = false;
    // --sleep MINUTES: the sleep timer set to so many minutes of playing, 0 for off.
    std::optional<double> SleepMinutes;
    // --speed SPEED: the player's speed, 0.5 to 3, for the book opened (or the one playing).
    std::optional<double> Speed;
    // Qt's -platform option as given; empty for Qt's own choice.
    String Platform;
};

// True when the window could be shown nowhere: no display server is named (DISPLAY,
// WAYLAND_DISPLAY) and the platform asked for, or Qt's own choice, needs one. Qt would abort.
bool NoDisplay(const TCommandLine& commandLine);

// arguments[0] is the program. Help and version go to out, a usage error and the usage to err.
TCommandLine ReadCommandLine(const std::vector<String>& arguments, const String& workingFolder,
                             std::ostream& out, std::ostream& err);
// The process's own: the working folder, standard output and standard error.
TCommandLine ReadCommandLine(int argc, char** argv);
