// SPDX-License-Identifier: GPL-3.0-or-later
#include "TAudioOutput.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AudioOutputDrivers.h"
#include "Mci.h"
#include "MciDrivers.h"

namespace mci {

namespace {

struct TOutputDriver {
    std::string_view Name;
    TOutputFactory Factory;
    bool Probed;  // tried when no driver is named
};

// pulse first: it can cork and flush, so Stop stops at once. sdl reaches plain ALSA and the rest.
// null is a test's own sink and is used only by name.
constexpr std::array kOutputDrivers{
    TOutputDriver{"pulse", OpenPulseOutput, true},
    TOutputDriver{"sdl", OpenSdlOutput, true},
    TOutputDriver{"null", OpenNullOutput, false},
};

const TOutputDriver* Named(std::string_view name)
{
    const auto found = std::find_if(kOutputDrivers.begin(), kOutputDrivers.end(),
                                    [&](const TOutputDriver& d) { return d.Name == name; });
    return found == kOutputDrivers.end() ? nullptr : &*found;
}

} // namespace

int OpenAudioOutput(const TOutputFormat& format, std::unique_ptr<TAudioOutput>& output)
{
    output.reset();
    const char* forced = std::getenv(kAudioOutputVariable);
    const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
    if ((forced && *forced) || (sdlDriver && *sdlDriver)) {
        const std::string name = forced && *forced ? forced : "sdl";
        const TOutputDriver* driver = Named(name);
        if (!driver) {
            ReportFailure(kAudioOutputVariable, "names no output driver", name);
            return meNoAudioOutput;
        }
        return driver->Factory(format, true, output);
    }
    const auto last = std::find_if(kOutputDrivers.rbegin(), kOutputDrivers.rend(),
                                   [](const TOutputDriver& d) { return d.Probed; });
    for (const TOutputDriver& driver : kOutputDrivers) {
        if (driver.Probed && driver.Factory(format, &driver == &*last, output) == meNone)
            return meNone;
        // Where ours failed, SDL's own PulseAudio driver cannot do better, and on a server
        // without a sink it crashes (SDL 2.26 copies the missing default sink's name).
        if (driver.Factory == OpenPulseOutput)
            LeaveSdlPulseAudio();
    }
    return meNoAudioOutput;
}

void ReportFailure(std::string_view library, std::string_view what, std::string_view reason)
{
    std::fprintf(stderr, "quillo: %.*s: %.*s: %.*s\n", int(library.size()), library.data(), int(what.size()),
                 what.data(), int(reason.size()), reason.data());
}

} // namespace mci
