// SPDX-License-Identifier: GPL-3.0-or-later
#include "TSdlOutput.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "AudioOutputDrivers.h"
#include "Latency.h"
#include "Mci.h"
#include "TSdlLibrary.h"

namespace mci {

namespace {

// About two seconds of CD audio: the decoder runs this far ahead of the sound.
constexpr std::size_t kBufferBytes = 384 * 1024;

// SDL's calls are not safe to make at once from two threads, and SDL's disk and dummy outputs
// refuse a second device while one is open: an open waits until every close has finished.
struct TSdlCloses {
    std::mutex Mutex;
    std::condition_variable Done;
    int Running = 0;
};

// Never destroyed: a close may still be running on its thread while the process exits.
TSdlCloses& SdlCloses()
{
    static TSdlCloses* const closes = new TSdlCloses;
    return *closes;
}

std::string SdlReason()
{
    const TSdlLibrary* sdl = Sdl();
    return sdl ? sdl->GetError() : "libSDL2-2.0.so.0 or one of its audio functions is missing";
}

} // namespace

void LeaveSdlPulseAudio()
{
    // SDL's own order, pulseaudio left out; its disk and dummy drivers come only by name. Over an
    // SDL_AUDIODRIVER that is set but empty, which SDL would read as its own order.
    if (const TSdlLibrary* sdl = Sdl())
        sdl->SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pipewire,alsa,sndio,dsp,jack", SDL_HINT_OVERRIDE);
}

int OpenSdlOutput(const TOutputFormat& format, bool report, std::unique_ptr<TAudioOutput>& output)
{
    auto sdl = std::make_unique<TSdlOutput>();
    const int result = sdl->Open(format.Rate, format.Channels, report);
    if (result == meNone)
        output = std::move(sdl);
    return result;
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
// the buffer may go at once while the close runs on a thread of its own.
TSdlOutput::~TSdlOutput()
{
    if (!FAudioInit)
        return;
    TSdlCloses& closes = SdlCloses();
    {
        std::lock_guard lock(closes.Mutex);
        ++closes.Running;
    }
    const auto close = [&closes, sdl = Sdl(), device = FDevice] {
        {
            std::lock_guard lock(closes.Mutex);
            if (device != 0)
                sdl->CloseAudioDevice(device);
            sdl->QuitSubSystem(SDL_INIT_AUDIO);
            --closes.Running;
        }
        closes.Done.notify_all();
    };
    if (FDevice != 0)
        Sdl()->PauseAudioDevice(FDevice, 1);
    try {
        std::thread(close).detach();
    } catch (const std::system_error&) {
        close();
    }
}

int TSdlOutput::Open(long rate, int channels, bool report)
{
    TSdlCloses& closes = SdlCloses();
    std::unique_lock lock(closes.Mutex);
    closes.Done.wait(lock, [&] { return closes.Running == 0; });
    const TSdlLibrary* sdl = Sdl();
    if (!sdl || sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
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
