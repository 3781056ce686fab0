// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line, quillo [--resume] [FILE], read before the application object exists so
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

// Opens fileName as a file chosen in a dialog, now: for a name another program gives. A failure
// shows in TApplication::ShowExceptionLater's box, never one stacked over another, and its
// message is returned; nothing when the file opened.
std::optional<String> OpenFromOutside(const String& fileName);
// OpenFromOutside once the message loop runs, so that an error shows over the shown window.
// Nothing for an empty name.
void OpenWhenRunning(const String& fileName);

class TResumeKeeper;
// As OpenFromOutside, but from the file's resume point kept by keeper; the file played last, from
// its point, for an empty name, and nothing when there is none. The point stays when the file
// cannot be opened (a drive unplugged comes back).
std::optional<String> ResumeFromOutside(const TResumeKeeper& keeper, const String& fileName);
// What the command line asks once the message loop runs: ResumeFromOutside when it says --resume
// (saying on stderr when there is nothing to resume), else OpenFromOutside.
void OpenWhenRunning(const TResumeKeeper& keeper, const TCommandLine& commandLine);
