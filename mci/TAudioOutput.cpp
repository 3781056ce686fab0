// SPDX-License-Identifier: GPL-3.0-or-later
#include "TAudioOutput.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "AudioOutputDrivers.h"
#include "Mci.h"
#include "MciDrivers.h"

namespace mci {

namespace {

struct TOutputDriver {
    std::string_view Name;
    TOutputFactory Factory;
};

// pulse first: it can cork and flush, so Stop stops at once. sdl reaches plain ALSA and the rest.
constexpr std::array kOutputDrivers{
    TOutputDriver{"pulse", OpenPulseOutput},
    TOutputDriver{"sdl", OpenSdlOutput},
};

// The drivers in turn, the first that opens winning; only the last one's failure is told.
int OpenFirst(const TOutputFormat& format, bool report, std::unique_ptr<TAudioOutput>& output)
{
    for (const TOutputDriver& driver : kOutputDrivers) {
        if (driver.Factory(format, report && &driver == &kOutputDrivers.back(), output) == meNone)
            return meNone;
        // Where ours failed, SDL's own PulseAudio driver cannot do better: it would wait for the
        // same server, or crash on one without a sink.
        if (driver.Factory == OpenPulseOutput)
            LeaveSdlPulseAudio();
    }
    return meNoAudioOutput;
}

// What a QUILLO_AUDIO naming no driver leaves: no output at all.
int OpenNone(const TOutputFormat&, bool, std::unique_ptr<TAudioOutput>&)
{
    return meNoAudioOutput;
}

std::mutex ChoiceMutex;
TOutputFactory Chosen = nullptr;

} // namespace

TOutputFactory AudioOutputNamed(std::string_view name)
{
    const auto found = std::find_if(kOutputDrivers.begin(), kOutputDrivers.end(),
                                    [&](const TOutputDriver& d) { return d.Name == name; });
    return found == kOutputDrivers.end() ? nullptr : found->Factory;
}

TOutputFactory AudioOutputFromEnvironment()
{
    const char* named = std::getenv(kAudioOutputVariable);
    const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
    if (!(named && *named) && !(sdlDriver && *sdlDriver))
        return OpenFirst;
    const std::string name = named && *named ? named : "sdl";
    if (const TOutputFactory factory = AudioOutputNamed(name))
        return factory;
    ReportFailure(kAudioOutputVariable, "names no output driver", name);
    return OpenNone;
}

void SetAudioOutput(TOutputFactory factory)
{
    std::lock_guard lock(ChoiceMutex);
    Chosen = factory;
}

int OpenAudioOutput(const TOutputFormat& format, std::unique_ptr<TAudioOutput>& output)
{
    output.reset();
    TOutputFactory factory = nullptr;
    {
        std::lock_guard lock(ChoiceMutex);
        if (!Chosen)
            Chosen = AudioOutputFromEnvironment();
        factory = Chosen;
    }
    return factory(format, true, output);
}

void ReportFailure(std::string_view library, std::string_view what, std::string_view reason)
{
    std::fprintf(stderr, "quillo: %.*s: %.*s: %.*s\n", int(library.size()), library.data(), int(what.size()),
                 what.data(), int(reason.size()), reason.data());
}

} // namespace mci
