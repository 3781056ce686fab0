#include "TSdlOutput.h"

#include <cstring>

#include "Latency.h"
#include "Mci.h"
#include "TSdlLibrary.h"

namespace mci {

namespace {

// About two seconds of CD audio: the decoder runs this far ahead of the sound.
constexpr std::size_t kRingBytes = 384 * 1024;

} // namespace

TSdlOutput::TSdlOutput() : FRing(kRingBytes) {}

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

TSdlOutput::~TSdlOutput()
{
    if (FDevice != 0)
        Sdl()->CloseAudioDevice(FDevice);
    if (FAudioInit)
        Sdl()->QuitSubSystem(SDL_INIT_AUDIO);
}

int TSdlOutput::Open(long rate, int channels)
{
    const TSdlLibrary* sdl = Sdl();
    if (!sdl || sdl->InitSubSystem(SDL_INIT_AUDIO) != 0)
        return meNoAudioOutput;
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
    if (FDevice == 0)
        return meNoAudioOutput;
    FRate = rate;
    FFrameBytes = std::size_t(channels) * 2;
    const char* driver = sdl->GetCurrentAudioDriver();
    FLatencyFrames = int64_t(DriverLatencyBuffers(driver ? driver : "") * obtained.samples);
    return meNone;
}

void TSdlOutput::SetPlaying(bool playing)
{
    Sdl()->PauseAudioDevice(FDevice, playing ? 0 : 1);
}

void SDLCALL TSdlOutput::Callback(void* self, Uint8* out, int length)
{
    auto& output = *static_cast<TSdlOutput*>(self);
    const std::size_t n = output.FRing.Read(out, std::size_t(length));
    std::memset(out + n, 0, std::size_t(length) - n);  // an underrun plays silence
}

int64_t TSdlOutput::HeardFrames() const
{
    const auto count = FRing.ReadCount();
    return mci::HeardFrames(int64_t(count.Bytes / FFrameBytes), TAudioRing::TClock::now() - count.LastRead,
                            FLatencyFrames, FRate);
}

TAudioRing::TClock::duration TSdlOutput::Latency() const
{
    return std::chrono::nanoseconds(FLatencyFrames * 1000000000 / FRate);
}

} // namespace mci
