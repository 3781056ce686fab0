// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One instance per desktop session, through the session's D-Bus and the media controls' name.

#include <optional>

#include "SysUtils.h"

class TMpris2;

// What this run hands over to a running instance: FileName to open, or to resume when Resume is
// set (the file played last for an empty name); with neither, the running window is raised,
// unless the sleep timer or the speed is all that is handed over.
struct THandOver {
    String FileName;
    bool Resume = false;
    bool FromStart = false;  // FileName from its start
    std::optional<double> SleepMinutes;  // the sleep timer, set first
    std::optional<double> Speed;  // set last, so that it is the book's opened
};

// Serves controls, this instance's media controls, on the session bus under the player's name.
// When another instance holds that name, hands it request instead and returns true: the caller
// then exits. False: this instance goes on, serving the controls, or alone when there is no bus.
// No call waits more than 100 ms for the bus.
bool HandOverOrServe(TMpris2& controls, const THandOver& request);

// Without a window: hands request to the instance holding the player's name, if any, and returns
// whether it took it. Needs only the core application object.
bool HandedToRunningPlayer(const THandOver& request);
