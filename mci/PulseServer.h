// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the sound server PulseAudio's clients reach (PULSE_SERVER, else the user's own) says of
// itself, asked through libpulse on a connection of its own. Safe from any thread; waits for the
// server kServerAnswerLimit at most.

namespace mci {

// Whether the server answers and names a default sink and a default source. SDL 2.26's PulseAudio
// driver copies both names unchecked, and a server without a sink (or a source) crashes it.
bool PulseServerNamesDefaults();

} // namespace mci
