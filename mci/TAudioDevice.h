// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio device: the state machine between a TDecoder (any format), run on the device's own
// decoder thread, and a TAudioOutput (any driver). It knows neither the format nor the driver.
//
// A NOTE ON THREADS AND LOCKS.
// - The command thread (the caller's) runs every public method. It takes FMutex to change state
//   and calls the output's commands (Start, Pause, Flush, State, Volume) under it;
//   it never waits for the decoder, except for the scan at open (Length, a Play or Seek to a
//   frame, an Open with a start), and a reconnect, which waits until the decoder has left the
//   broken output.
// - The decoder thread scans the file once if its length is not exact, then, for one generation
//   at a time, decodes from FStartFrame into the output (Write, then State and Await until all is
//   heard) without holding FMutex; it takes FMutex only between generations and at a generation's
//   end, where it ends the play of that generation itself (pausing the output).
// - The output's own threads (SDL's callback, libpulse's loop) never take FMutex; the volume hook
//   they call takes only TMciDevice's hook lock.
// - The fade's ramp (TGainRamp.h) is set under FMutex and applied by the decoder thread alone,
//   by the file's frame before the time stretch (TStretch.h), which that thread alone owns.
// Lock order: FMutex, then the output's lock, then TMciDevice's hook lock; the ramp's lock is
// taken last. Nothing is called back
// with FMutex held, and the hook is never called with the output's lock held by this thread.
//
// Generations: a command that moves the position flushes the output, which starts a new
// generation and makes the decoder drop what it was writing; the decoder then starts on the new
// one. Stop only pauses the output: what it holds stays, and Play goes on with it.
//
// One clock, in the file's frames: the output only reports what it was handed and what it still
// holds (TOutputState), and HeardInFile alone turns that into the frame the listener hears, for
// the position and for the end of a play alike.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Mci.h"
#include "TAudioOutput.h"
#include "TDecoder.h"
#include "TGainRamp.h"
#include "TMciDevice.h"
#include "TMediaFile.h"

namespace mci {

class TAudioDevice final : public TMciDevice {
public:
    TAudioDevice() = default;
    ~TAudioDevice() override;

    // Opens path with the decoder the factory makes; see mci::Open.
    int Open(const std::string& path, TDecoderFactory factory, const TStartAt& startAt);
    // The same over a decoder made elsewhere (not yet opened), reading a file it owns itself.
    int Open(std::unique_ptr<TDecoder> decoder, const TStartAt& startAt);

    int Close() override;
    long Rate() override;
    int Play(std::optional<int64_t> from) override;
    int Stop() override;
    int Seek(int64_t frame) override;
    int Position(int64_t& frame) override;
    int Mode(TMode& mode) override;
    int Length(int64_t& frames) override;
    double Volume() override;
    void SetVolume(double volume) override;
    int StartFade(int64_t from, int64_t frames, int64_t& start) override;
    int CancelFade() override;
    int SetSpeed(double speed) override;

    // The file's frame the listener hears: `start` is where the output's generation began in the
    // file, `lastHeard` the frame last reckoned so in it (the place never goes back within one),
    // `output` the output's report on that generation, `speed` the generation's (each frame the
    // output sounds stands for that many of the file).
    static int64_t HeardInFile(int64_t start, int64_t lastHeard, const TOutputState& output,
                               double speed = 1.0);

    enum TState {
        stOpening,  // Open has not placed the decoder yet: it waits
        stStopped,  // standing at FStartFrame plus what the output has heard, the output paused
        stPlaying,  // from Play until that play ends
        stAtEnd,    // standing at FLength: a play ran to the end, or a move went to or past it
        stLost,     // the output failed, standing at FStartFrame; the next Play opens a new one
        stClosed,   // the decoder thread quits
    };
    enum TTask {
        tkScan,  // the decoder thread is scanning for the exact length
        tkWait,  // it waits for a generation to fill
        tkFill,  // it is filling one, using FOutput
    };

private:
    void Run();
    void Fill(int64_t from, uint64_t generation, double speed);
    bool WaitHeard(int64_t from, int64_t end, uint64_t generation, double speed);
    int OpenOutput();

    // These hold FMutex.
    void WaitLength(std::unique_lock<std::mutex>& lock);
    int Reconnect(std::unique_lock<std::mutex>& lock);
    void Lose();
    void Place(int64_t frame);
    void MoveTo(int64_t frame);
    void StartAt(int64_t frame);
    bool Due() const;
    int64_t HeardFrame();

    TMediaFile FFile;
    std::unique_ptr<TDecoder> FDecoder;
    std::unique_ptr<TAudioOutput> FOutput;  // replaced only while the decoder is not filling
    std::thread FThread;

    std::mutex FMutex;
    std::condition_variable FWake;
    TState FState = stOpening;
    TTask FTask = tkScan;
    int64_t FLength = 0;       // exact once the scan is over, the decoded end once played there
    uint64_t FGeneration = 0;  // the output's
    std::optional<uint64_t> FFilled;  // the output's generation the decoder took up last
    int64_t FStartFrame = 0;   // the file's frame at which the output's generation starts
    int64_t FLastHeard = 0;    // the file's frame last reckoned heard in this generation
    double FSpeed = 1.0;       // of the current generation: a change starts a new one
    double FVolume = -1;       // last set or heard; below 0 until known
    TGainRamp FRamp;           // applied to what the decoder hands to the output
};

} // namespace mci
