// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For output drivers, not for devices: each driver is one factory (TOutputFactory) that opens its
// output at the format, quiet on failure unless `report` (the driver was asked for by name, or is
// the last hope): then one line on stderr names the library's reason.

#include <chrono>
#include <memory>

#include "MciDrivers.h"
#include "TAudioOutput.h"

namespace mci {

// How long a driver waits for its sound server to answer an open, a start, a pause or a flush,
// where the library would wait for good; past it the output counts as failed. The drivers tried
// in turn keep the window waiting a few seconds at most.
constexpr std::chrono::milliseconds kServerAnswerLimit{2000};

int OpenPulseOutput(const TOutputFormat& format, bool report, std::unique_ptr<TAudioOutput>& output);
int OpenSdlOutput(const TOutputFormat& format, bool report, std::unique_ptr<TAudioOutput>& output);
// SDL's outputs from now on are its others, without its PulseAudio driver.
void LeaveSdlPulseAudio();

} // namespace mci
