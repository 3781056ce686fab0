#pragma once
// The MPEG audio device: the state machine between a TMpegDecoder, run on the device's own
// decoder thread, and a TSdlOutput.
//
// Threads. Commands come from the caller's thread and take FMutex only to change state; they never
// wait for the decoder, except Length (and a Play or Seek to a position) for the scan at open.
// The decoder thread scans the file once if it carries no frame count, then fills the ring for
// one generation at a time: from FBase, when a command has flushed the ring and set FJob. At the
// end of a generation it waits until the sound has been heard and, if that generation was
// playing, ends the play. SDL's audio thread touches only the ring.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TMciDevice.h"
#include "TMediaFile.h"
#include "TMpegDecoder.h"
#include "TSdlOutput.h"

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

private:
    void Run();
    void Fill(int64_t from, uint64_t generation);

    // These hold FMutex.
    void WaitLength(std::unique_lock<std::mutex>& lock);
    void MoveTo(int64_t sample);
    void MoveToMs(int32_t ms);
    int64_t HeardSample() const;

    int32_t ToMs(int64_t samples) const;
    int64_t ToSample(int32_t ms) const;

    TMediaFile FFile;
    std::unique_ptr<TMpegDecoder> FDecoder;
    std::unique_ptr<TSdlOutput> FOutput;
    std::thread FThread;

    std::mutex FMutex;
    std::condition_variable FWake;
    bool FOpen = false;
    bool FQuit = false;
    bool FLengthKnown = false;
    int64_t FLength = 0;       // samples; exact once FLengthKnown, the decoded end once played there
    uint64_t FGeneration = 0;  // the ring's
    int64_t FBase = 0;         // sample at which the ring's generation starts
    bool FJob = false;         // the decoder has yet to start filling this generation
    bool FPlaying = false;
    bool FAtEnd = false;       // a play ran to the end, or a move went to or past it
};

} // namespace mci
