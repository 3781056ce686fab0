// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGINT, SIGTERM and SIGHUP end the program as closing its window does: the handler only
// writes the signal's number into a pipe; the event loop reads it and closes the main form.
// Call once, after the application object exists.
void QuitOnSignals();
