// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MPEG audio device: the state machine between a TMpegDecoder, run on the device's own decoder
// thread, and a TAudioOutput (any driver: they differ, this does not).
//
// A NOTE ON THREADS AND LOCKS.
// - The command thread (the caller's) runs every public method. It takes FMutex to change state
//   and calls the output's commands (Start, Pause, Flush, HeardFrames, Failed, Volume) under it;
//   it never waits for the decoder, except Length (and a Play or Seek to a position) for the scan
//   at open, and a reconnect, which waits until the decoder has left the broken output.
// - The decoder thread scans the file once if it carries no frame count, then, for one
//   generation at a time, decodes from FBase into the output (Write, WaitHeard) without holding
//   FMutex; it takes FMutex only between generations and at a generation's end, where it ends the
//   play of that generation itself (pausing the output).
// - The output's own threads (SDL's callback, libpulse's loop) never take FMutex; the volume hook
//   they call takes only TMciDevice's hook lock.
// Lock order: FMutex, then the output's lock, then TMciDevice's hook lock. Nothing is called back
// with FMutex held, and the hook is never called with the output's lock held by this thread.
//
// Generations: a command that moves the position flushes the output, which starts a new
// generation and makes the decoder drop what it was writing; it sets FRefill so the decoder starts
// on the new one. Stop only pauses the output: what it holds stays, and Play goes on with it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "TAudioOutput.h"
#include "TMciDevice.h"
#include "TMediaFile.h"
#include "TMpegDecoder.h"

namespace mci {

class TMpegAudioDevice final : public TMciDevice {
public:
    TMpegAudioDevice() = default;
    ~TMpegAudioDevice() override;

    int Open(const std::string& path);

    int Close() override;
    int Play(std::optional<int32_t> fromMs) override;
    int Stop() override;
    int Seek(int32_t ms) override;
    int Position(int32_t& ms) override;
    int Mode(TMode& mode) override;
    int Length(int32_t& ms) override;
    double Volume() override;
    void SetVolume(double volume) override;

private:
    void Run();
    void Fill(int64_t from, uint64_t generation);
    int OpenOutput();

    // These hold FMutex.
    void WaitLength(std::unique_lock<std::mutex>& lock);
    int Reconnect(std::unique_lock<std::mutex>& lock);
    void MoveTo(int64_t sample);
    void MoveToMs(int32_t ms);
    int64_t HeardSample();

    int32_t ToMs(int64_t samples) const;
    int64_t ToSample(int32_t ms) const;

    TMediaFile FFile;
    std::unique_ptr<TMpegDecoder> FDecoder;
    std::unique_ptr<TAudioOutput> FOutput;  // replaced only while the decoder is not filling
    std::thread FThread;

    std::mutex FMutex;
    std::condition_variable FWake;
    bool FOpen = false;
    bool FQuit = false;
    bool FLengthKnown = false;
    int64_t FLength = 0;       // samples; exact once FLengthKnown, the decoded end once played there
    uint64_t FGeneration = 0;  // the output's
    int64_t FBase = 0;         // sample at which the output's generation starts
    bool FRefill = false;      // the decoder has yet to start filling this generation
    bool FFilling = false;     // the decoder is inside Fill, using FOutput
    bool FPlaying = false;
    bool FAtEnd = false;       // a play ran to the end, or a move went to or past it
    bool FOutputLost = false;  // the output failed; the next Play or Open opens a new one
    int64_t FLostAt = 0;       // the sample heard last before it failed
    double FVolume = -1;       // last set or heard; below 0 until known
};

} // namespace mci
