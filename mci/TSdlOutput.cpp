// SPDX-License-Identifier: GPL-3.0-or-later
#include "TSdlOutput.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AudioOutputDrivers.h"
#include "Latency.h"
#include "Mci.h"
#include "PulseServer.h"
#include "TSdlCalls.h"
#include "TSdlLibrary.h"

namespace mci {

namespace {

// About two seconds of CD audio: the decoder runs this far ahead of the sound.
constexpr std::size_t kBufferBytes = 384 * 1024;

// Set once the pulse output has failed: SDL's own PulseAudio driver cannot do better.
std::atomic<bool> PulseLeft{false};

std::string SdlReason()
{
    const TSdlLibrary* sdl = Sdl();
    return sdl ? sdl->GetError() : "libSDL2-2.0.so.0 or one of its audio functions is missing";
}

bool IsSdlPulse(std::string_view driver)
{
    // SDL reads the names in any case.
    constexpr std::string_view pulse = "pulseaudio";
    return std::equal(driver.begin(), driver.end(), pulse.begin(), pulse.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// SDL's others in its own order, but PipeWire's own first: where no pulse server serves, that is
// what a desktop plays through. Its disk and dummy drivers SDL takes only by name.
constexpr const char* kSdlWithoutPulse = "pipewire,alsa,sndio,dsp,jack";

// What SDL_AUDIODRIVER is to say to SDL: the user's list (`wanted`, SDL reads commas between
// names; empty: SDL's own order), less SDL's PulseAudio driver where `leavePulse` or the server
// names no default sink. Unchanged where nothing is left out; nullopt where nothing is left.
std::optional<std::string> SdlDrivers(const std::string& wanted, bool leavePulse)
{
    std::vector<std::string> drivers;
    for (std::size_t from = 0; from < wanted.size();) {
        const std::size_t comma = std::min(wanted.find(',', from), wanted.size());
        drivers.push_back(wanted.substr(from, comma - from));
        from = comma + 1;
    }
    const bool withPulse = wanted.empty() || std::any_of(drivers.begin(), drivers.end(), IsSdlPulse);
    if (!withPulse || (!leavePulse && PulseServerNamesDefaults()))
        return wanted;
    if (wanted.empty())
        return kSdlWithoutPulse;
    std::erase_if(drivers, IsSdlPulse);
    if (drivers.empty())
        return std::nullopt;
    std::string list;
    for (const std::string& driver : drivers)
        list += (list.empty() ? "" : ",") + driver;
    return list;
}

} // namespace

void LeaveSdlPulseAudio()
{
    PulseLeft = true;
}

// SDL's calls run on its own thread, and an open that does not return in time is given up: it
// owns the output it opens, which goes (closing its device) whenever the open returns.
int OpenSdlOutput(const TOutputFormat& format, bool report, std::unique_ptr<TAudioOutput>& output)
{
    const TSdlLibrary* sdl = Sdl();
    if (!sdl) {
        if (report)
            ReportFailure("SDL", "cannot start its audio", SdlReason());
        return meNoAudioOutput;
    }
    struct TOpening {
        std::unique_ptr<TSdlOutput> Output = std::make_unique<TSdlOutput>();
        int Result = meNoAudioOutput;
    };
    auto opening = std::make_shared<TOpening>();
    const char* wanted = std::getenv("SDL_AUDIODRIVER");
    const auto open = [opening, sdl, wanted = std::string(wanted ? wanted : ""), leavePulse = PulseLeft.load(),
                       rate = format.Rate, channels = format.Channels, report] {
        const std::optional<std::string> drivers = SdlDrivers(wanted, leavePulse);
        if (!drivers) {
            if (report)
                ReportFailure("SDL", "leaves out its PulseAudio driver",
                              "the sound server names no default sink, or does not answer");
            return;
        }
        sdl->SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers->c_str(), SDL_HINT_OVERRIDE);
        opening->Result = opening->Output->Open(rate, channels, report);
    };
    if (!TSdlCalls::Get().Run(open, kServerAnswerLimit)) {
        if (report)
            ReportFailure("SDL", "cannot open an audio device", "its sound server does not answer");
        return meNoAudioOutput;
    }
    if (opening->Result == meNone)
        output = std::move(opening->Output);
    return opening->Result;
}

TSdlOutput::TSdlOutput() : FBuffer(kBufferBytes) {}

// Buffers of about 190 ms: SDL's PulseAudio driver wakes the sound server once per buffer, so small
// ones cost CPU there and here for nothing (with 93 ms the server spent three times what it spends
// for mpg123, with 186 ms about the same); Latency accounts for the lag. Larger ones would halve the
// server's share again but leave more sound queued when Stop pauses the device: 372 ms buffers
// played on for 0.44 s after Stop, 186 ms ones for 0.25 s, 93 ms ones for 0.1 s.
int TSdlOutput::CallbackFrames(long rate)
{
    int frames = 512;
    while (frames < 8192 && frames * 2 * 5 <= rate)
        frames *= 2;
    return frames;
}

// SDL 2 sleeps two buffers' time (some 370 ms) in every close, its audio thread waiting for the
// sound to drain; a closing program would wait for that. A paused device calls back no more, so
// the buffer may go at once while the close runs on SDL's thread.
TSdlOutput::~TSdlOutput()
{
    if (!FAudioInit)
        return;
    const TSdlLibrary* sdl = Sdl();
    if (FDevice != 0)
        sdl->PauseAudioDevice(FDevice, 1);
    TSdlCalls::Get().Post([sdl, device = FDevice] {
        if (device != 0)
            sdl->CloseAudioDevice(device);
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
    });
}

int TSdlOutput::Open(long rate, int channels, bool report)
{
    const TSdlLibrary* sdl = Sdl();
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (report)
            ReportFailure("SDL", "cannot start its audio", SdlReason());
        return meNoAudioOutput;
    }
    FAudioInit = true;
    SDL_AudioSpec wanted{};
    wanted.freq = int(rate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(channels);
    wanted.samples = Uint16(CallbackFrames(rate));
    wanted.callback = Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    FDevice = sdl->OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (FDevice == 0) {
        if (report)
            ReportFailure("SDL", "cannot open an audio device", SdlReason());
        return meNoAudioOutput;
    }
    FRate = rate;
    FFrameBytes = std::size_t(channels) * 2;
    const char* driver = sdl->GetCurrentAudioDriver();
    FLatencyFrames = int64_t(DriverLatencyBuffers(driver ? driver : "") * obtained.samples);
    return meNone;
}

bool TSdlOutput::Write(const uint8_t* data, std::size_t bytes, uint64_t generation)
{
    return FBuffer.Write(data, bytes, generation);
}

bool TSdlOutput::Await(const TOutputState& seen, std::optional<std::chrono::nanoseconds> most)
{
    return FBuffer.Await(seen, most);
}

// Pausing and resuming wait for a running callback, so nothing is taken after they return.
void TSdlOutput::Start()
{
    Sdl()->PauseAudioDevice(FDevice, 0);
    FBuffer.Changed();
}

void TSdlOutput::Pause()
{
    Sdl()->PauseAudioDevice(FDevice, 1);
    FBuffer.Changed();
}

uint64_t TSdlOutput::Flush()
{
    return FBuffer.Flush();
}

TOutputState TSdlOutput::State()
{
    const auto count = FBuffer.ReadCount();
    TOutputState state = count.Report(FFrameBytes);
    state.Delay = StillHeld(state.Written - state.Queued, TOutputBuffer::TClock::now() - count.LastRead,
                            FLatencyFrames, FRate);
    const SDL_AudioStatus status = Sdl()->GetAudioDeviceStatus(FDevice);
    state.Playing = status == SDL_AUDIO_PLAYING;
    state.Failed = status == SDL_AUDIO_STOPPED;
    return state;
}

// SDL goes on calling back at the device's pace after its device was lost (a sound server gone),
// which would run the position on to the end in silence.
bool TSdlOutput::Failed() const
{
    return Sdl()->GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED;
}

void SDLCALL TSdlOutput::Callback(void* self, Uint8* out, int length)
{
    auto& output = *static_cast<TSdlOutput*>(self);
    std::size_t n = 0;
    if (output.Failed())
        output.FBuffer.Break();
    else
        n = output.FBuffer.Read(out, std::size_t(length));
    std::memset(out + n, 0, std::size_t(length) - n);  // an underrun plays silence
}

} // namespace mci
