// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a device's sound goes: an output opened at one rate and channel count, fed by the device's
// decoder thread and driven by its command thread. The program's drivers (pulse, sdl) are listed
// in one table in TAudioOutput.cpp; which opens the outputs is chosen once for the process
// (SetAudioOutput): the user's choice read from the environment at start-up, or a test's own
// driver. A driver's own header is for the table and for tests, never for devices.
//
// A driver only reports (State, as mpv's drivers answer get_state): how much of the generation it
// took, holds and has queued, whether it plays, whether it failed. It keeps no clock of its own:
// the device reckons from the report which frame of the file the listener hears.
//
// A NOTE ON THREADS. Write and Await belong to the decoder thread; State may be called from it
// too. Every other method is called under the device's own lock, from its command thread or from
// the decoder thread between generations (pausing at a play's end), so never two at once; they
// are called while the decoder thread may be waiting inside Write or Await: Flush and a fault end
// those waits. The destructor comes once the decoder thread has let go of the output: after the
// thread has ended (a close), or while it waits between generations (a failed output replaced by
// a new one). A driver guards its state with its own lock and never calls back into the device
// except through the volume hook, which it calls from its own thread, possibly holding its own
// lock (pulse calls it from libpulse's loop, whose lock every pulse method takes): the hook must
// take no lock but the device's hook lock, and never call into the output.
//
// Waits: a library may wait for good on a sound server that takes a connection and never answers.
// Opening and every method but Write and Await wait for the server a few seconds at most
// (kServerAnswerLimit, AudioOutputDrivers.h); past it the open fails, or the output has failed.
//
// Generations: Flush drops everything queued and starts a new generation; Write and Await name
// the generation they work for and fail once it is over, so a stop or seek never waits for the
// decoder. A fresh output stands at generation 0, paused, with nothing queued.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace mci {

// What an output says of itself, in frames of the generation it reports on.
struct TOutputState {
    uint64_t Generation = 0;
    int64_t Written = 0;  // handed to Write since the generation began
    int64_t Queued = 0;   // of those, not yet taken by the sound server or device
    int64_t Delay = 0;    // of those taken, not yet heard: held by the server, the device, the card
    bool Playing = false; // started, not paused, not failed
    bool Failed = false;  // broke for good (its sound server went away): a new output is needed
    uint64_t Changes = 0; // counts the reports that may differ, for Await
};

class TAudioOutput {
public:
    TAudioOutput() = default;
    TAudioOutput(const TAudioOutput&) = delete;
    TAudioOutput& operator=(const TAudioOutput&) = delete;
    // Stops the sound and closes at once, without playing out what is queued.
    virtual ~TAudioOutput() = default;

    // Decoder thread: queues all of data (whole PCM frames) for generation, waiting while the
    // output is full. False when the generation ended or the output failed first.
    virtual bool Write(const uint8_t* data, std::size_t bytes, uint64_t generation) = 0;
    // Decoder thread, once it has written its generation to the end: waits until State may say
    // more than `seen` said, at most `most` (without it, until the report changes). False when
    // seen's generation ended or the output failed first.
    virtual bool Await(const TOutputState& seen, std::optional<std::chrono::nanoseconds> most) = 0;

    // Sounds what is queued and what comes.
    virtual void Start() = 0;
    // Returns once the sound has stopped. What is queued and not yet heard stays for Start.
    virtual void Pause() = 0;
    // Drops what is queued, heard or not; returns the new generation. Leaves the output paused or
    // playing as it was.
    virtual uint64_t Flush() = 0;
    // The report on the current generation.
    virtual TOutputState State() = 0;

    // The stream's own volume, 0..1, where the driver has one; others play at 1 and ignore writes.
    virtual double Volume() { return 1.0; }
    virtual void SetVolume(double) {}
};

struct TOutputFormat {
    long Rate = 0;
    int Channels = 0;
    double Volume = -1;  // 0..1 to start at; below 0: the driver's or the server's own choice
    // Called from the driver's own thread when the volume changes from outside (a desktop
    // mixer); it must not call into the output.
    std::function<void(double)> VolumeHook;
};

// Opens an output for signed 16-bit samples in format, or says why not (0 or meNoAudioOutput).
// `report`: one line on stderr names the library's reason for a failure.
using TOutputFactory = int (*)(const TOutputFormat& format, bool report, std::unique_ptr<TAudioOutput>& output);

// The environment variable that names the one driver to use: pulse or sdl.
constexpr const char* kAudioOutputVariable = "QUILLO_AUDIO";

// The user's choice, read once when called: the driver QUILLO_AUDIO names; else sdl when
// SDL_AUDIODRIVER names one of SDL's own outputs; else the program's drivers tried in turn. A
// name that names no driver is said on stderr once, and every open then fails.
TOutputFactory AudioOutputFromEnvironment();
// The driver of that name, or nullptr.
TOutputFactory AudioOutputNamed(std::string_view name);

// The factory every device opens its outputs with from now on; nullptr: the user's choice, read
// from the environment the first time it is needed. Called at start-up, or by a test before it
// opens a device; not while a device opens.
void SetAudioOutput(TOutputFactory factory);

// Opens an output with the factory chosen. 0 or meNoAudioOutput.
int OpenAudioOutput(const TOutputFormat& format, std::unique_ptr<TAudioOutput>& output);

} // namespace mci
