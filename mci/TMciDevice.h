// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One open media file on its device. Every method is called from the caller's thread (the one
// that opened it) and returns 0 or a TMciError once its command is done; see Mci.h. Positions
// and lengths are PCM frames (one sample per channel) from the media's first, at Rate().

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace mci {

// How a play ended, one report per Play call.
enum TNotify {
    nfSuccessful,  // the sound ran to the end of the media
    nfSuperseded,  // a later Play took over
    nfAborted,     // Stop, Seek or Close ended it, or the output went from under it
    nfFailure,     // the media could not be read on; what decoded was played
};

enum TMode {
    mdStopped,  // standing still: after open, Stop, Seek, or a play that ended
    mdPlaying,  // from Play until that play ends
};

class TMciDevice {
public:
    TMciDevice() = default;
    TMciDevice(const TMciDevice&) = delete;
    TMciDevice& operator=(const TMciDevice&) = delete;
    virtual ~TMciDevice() = default;

    // Ends any play (nfAborted), stops the device's threads, shuts the output, frees all. Further
    // commands return meNotOpen. The destructor closes too.
    virtual int Close() = 0;

    // Frames per second, fixed at open.
    virtual long Rate() = 0;

    // Starts playing to the end and returns at once. With from, from that frame: below 0 is
    // refused with meBadPosition and no sound; at or beyond the length nothing plays, the position
    // becomes the length and the play reports nfSuccessful. Without it, from the current position
    // (at the end: nothing plays). A play still running is reported nfSuperseded; without from it
    // goes on unbroken.
    virtual int Play(std::optional<int64_t> from) = 0;

    // Waits until the sound has stopped. The position stays at what was heard last; a following
    // Play() goes on from there.
    virtual int Stop() = 0;

    // Ends any play and moves to frame (clamped to the length); below 0 is meBadPosition.
    virtual int Seek(int64_t frame) = 0;

    // What the listener hears now: the frames the output has sounded, not what it still holds.
    virtual int Position(int64_t& frame) = 0;

    // Whether a play is running now.
    virtual int Mode(TMode& mode) = 0;

    // The exact length. For a file that carries no frame count this may wait for a scan of the
    // file, which the device starts at open.
    virtual int Length(int64_t& frames) = 0;

    // Fades the sound to silence over `frames` frames of the media, beginning at frame `from` or,
    // when the output has been handed that frame already, at the first frame it has not; start
    // says where. The sound stays silent past the fade, until CancelFade. A new fade replaces one
    // set before.
    virtual int StartFade(int64_t from, int64_t frames, int64_t& start) = 0;
    // Full gain again at once: what the output holds faded is dropped and decoded again, from
    // what is heard.
    virtual int CancelFade() = 0;

    // Plays `speed` frames of the media per frame heard, the pitch kept (clamped to 0.5..3). A
    // change while playing drops what the output holds and goes on from the frame heard, so it is
    // heard at once; positions stay in the media's frames.
    virtual int SetSpeed(double speed) = 0;

    // The stream's volume, 0..1, where the output has one (else 1, and writes are ignored). The
    // output may change it from outside (a desktop mixer); the volume hook then says so from the
    // output's own thread, under the same rules as the notify hook.
    virtual double Volume() = 0;
    virtual void SetVolume(double volume) = 0;
    void SetVolumeNotify(std::function<void(double)> hook);

    // The hook is called once per Play with how it ended. On the caller's thread, inside the command
    // that ended it: nfSuperseded, nfAborted by Stop, Seek, Close or a Play that finds no output,
    // and nfSuccessful for a Play at the end. On the device's own thread: nfSuccessful when the
    // sound ran out, nfFailure, and nfAborted when the output failed under the play.
    // It must not call back into the device; post a message to the caller's thread instead.
    void SetNotify(std::function<void(TNotify)> hook);

protected:
    void Notify(TNotify how);
    void NotifyVolume(double volume);

private:
    std::mutex FHookMutex;
    std::function<void(TNotify)> FHook;
    std::function<void(double)> FVolumeHook;
};

} // namespace mci
