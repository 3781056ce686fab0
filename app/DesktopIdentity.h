// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the desktop knows the running program: by the name of its desktop entry (so a task
// bar or a Wayland compositor matches the window to the entry) and by its icon in every
// size the icon theme gets. Call once, after the application object exists.
void SetDesktopIdentity();
