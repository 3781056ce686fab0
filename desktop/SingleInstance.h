// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One instance per desktop session, through the session's D-Bus and the media controls' name.

#include "SysUtils.h"

class TPlayer;
struct TMprisHost;

// Puts the media controls of player (TMpris2.h, asking host for what is not the player's) on the
// session bus under the player's name. When another instance holds that name, hands it fileName
// instead (or has it raise its window when fileName is empty) and returns true: the caller then
// exits. False: this instance goes on, serving the controls, or
// alone when there is no bus. No call waits more than 100 ms for the bus.
bool HandedToRunningInstance(TPlayer& player, const TMprisHost& host, const String& fileName);

// Without a window: hands fileName to the instance holding the player's name, if any, and returns
// whether it took it. Needs only the core application object.
bool HandedToRunningPlayer(const String& fileName);
