// SPDX-License-Identifier: GPL-3.0-or-later
// How long the sound takes to start after a command, through the pulse output, on private sound
// servers: PulseAudio's null sink that rewinds, once with a recorder on its monitor asking for
// 1.5 s (a slow one, which leaves the sink as the player has it) and once with nothing recording
// (its latency then 2 s while no stream asks for less), the null sink that cannot rewind, and
// PipeWire. From the command to the position's first move past where it stood: the position is
// the server's clock for the stream, held against the recorded sound by the pulse tests. Each
// command comes after 2 s heard, once the output has widened its buffer.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Mci.h"
#include "PulseDaemon.h"
#include "TestMedia.h"

using namespace mci;
using namespace mcitest;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

// ms from `since` until the position passes `from` (5 s at most).
double MsToMove(TMciDevice& device, int64_t from, TClock::time_point since)
{
    for (;;) {
        int64_t frame = -1;
        device.Position(frame);
        const double ms = std::chrono::duration<double, std::milli>(TClock::now() - since).count();
        if (frame > from || ms > 5000)
            return ms;
        std::this_thread::sleep_for(1ms);
    }
}

// Waits until the play has been heard for 2 s from `from`: long enough for the pulse output to
// have widened its buffer, so each command meets the sink as a play that went on would leave it.
void AwaitHeard(TMciDevice& device, int64_t from)
{
    const auto deadline = TClock::now() + 10s;
    int64_t frame = 0;
    while (device.Position(frame) == meNone && frame < from + 2 * device.Rate() && TClock::now() < deadline)
        std::this_thread::sleep_for(10ms);
}

struct TTimes {
    double First, OpenWhilePlaying, AfterStop, SeekWhilePlaying, BookmarkWhilePlaying;
};

// The program's own ways: a new file closes the old device first; Open BookMark opens at a place.
std::optional<TTimes> Measure(const std::filesystem::path& mp3)
{
    std::this_thread::sleep_for(2s);  // the sink idle, mixed as far ahead as it will
    TTimes times{};
    std::unique_ptr<TMciDevice> device;
    auto since = TClock::now();
    if (Open(mp3.string(), device) != meNone || device->Play(std::nullopt) != meNone)
        return std::nullopt;
    times.First = MsToMove(*device, 0, since);
    AwaitHeard(*device, 0);
    since = TClock::now();
    device->Close();
    if (Open(mp3.string(), device) != meNone || device->Play(std::nullopt) != meNone)
        return std::nullopt;
    times.OpenWhilePlaying = MsToMove(*device, 0, since);
    AwaitHeard(*device, 0);
    device->Stop();
    int64_t stopped = 0;
    device->Position(stopped);
    std::this_thread::sleep_for(1000ms);
    since = TClock::now();
    device->Play(std::nullopt);
    times.AfterStop = MsToMove(*device, stopped, since);
    AwaitHeard(*device, stopped);
    const int64_t place = device->Rate();  // 0:01
    since = TClock::now();
    device->Play(place);
    times.SeekWhilePlaying = MsToMove(*device, place, since);
    AwaitHeard(*device, place);
    since = TClock::now();
    device->Close();
    if (Open(mp3.string(), device) != meNone || device->Play(place) != meNone)
        return std::nullopt;
    times.BookmarkWhilePlaying = MsToMove(*device, place, since);
    device->Close();
    return times;
}

} // namespace

int main()
{
    TScratchDir dir;
    const auto mp3 = dir / "sound.mp3";
    WriteFile(mp3, EncodeMp3({44100, 2, 8.0, true, true}));
    std::printf("first sound after the command, ms (position's first move)\n");
    std::printf("  %-34s %7s %13s %11s %13s %14s\n", "server", "first", "open playing", "after Stop", "seek playing",
                "mark playing");
    for (const std::string server : {"null sink, rewinds, recorder 1.5 s", "null sink, rewinds, no recorder",
                                     "null sink, norewinds=1", "PipeWire null sink"}) {
        std::unique_ptr<TPulseDaemon> pulse;
        std::unique_ptr<TPipeWireDaemon> pipeWire;
        std::unique_ptr<TSinkRecorder> recorder;
        if (server.find("PipeWire") != std::string::npos) {
            pipeWire = std::make_unique<TPipeWireDaemon>(dir / "pipewire");
            if (const std::string why = pipeWire->Start(); !why.empty()) {
                std::printf("  %-34s %s\n", server.c_str(), why.c_str());
                continue;
            }
        } else {
            pulse = std::make_unique<TPulseDaemon>(dir / ("pulse" + std::to_string(server.size())));
            if (!pulse->Start(server.find("norewinds") != std::string::npos ? "norewinds=1" : "")) {
                std::printf("  %-34s the daemon did not start\n", server.c_str());
                continue;
            }
            if (server.find("recorder") != std::string::npos) {
                recorder = std::make_unique<TSinkRecorder>(dir / "monitor.raw", 1500);
                recorder->Start();
            }
        }
        if (const std::optional<TTimes> times = Measure(mp3))
            std::printf("  %-34s %7.0f %13.0f %11.0f %13.0f %14.0f\n", server.c_str(), times->First,
                        times->OpenWhilePlaying, times->AfterStop, times->SeekWhilePlaying,
                        times->BookmarkWhilePlaying);
        else
            std::printf("  %-34s no output\n", server.c_str());
    }
}
