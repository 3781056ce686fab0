// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player: one media file open on its device, and whether it plays. The window's media player
// component drives it (MediaControl.h), the listener's commands (TCommands.h) too, and every face
// hears its signals; no face calls another.
//
// Threads: every call comes from the user-interface thread. Open, Pause, Stop, Seek and the rewind
// wait for the device, Play returns at once. Every signal comes on this thread after the change it
// tells of, so a listener reads State(), FileName() and Position() as they now are: from inside
// the command that caused it, or, for what the device tells from its own threads (a play that
// ended by itself, a volume a mixer set), from this thread's loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "MediaControl.h"
#include "SysUtils.h"

namespace mci {
class TMciDevice;
}

class TPlayer : public QObject, public TMediaControl {
    Q_OBJECT

public:
    enum TPlayState {
        psClosed,   // nothing open
        psStopped,  // standing where it was opened, stopped or moved to
        psPaused,   // standing where Pause found it
        psPlaying,
        psEnded,    // standing at the end: a play ran there, or a move went there
    };
    Q_ENUM(TPlayState)

    // Opens a file on a device as mci::Open does, standing where startAt says (mci::TStartAt);
    // tests hand in devices of their own.
    using TStartAt = std::function<std::int64_t(long rate, std::int64_t length)>;
    using TOpenDevice = std::function<int(const String& fileName, std::unique_ptr<mci::TMciDevice>& device,
                                          const TStartAt& startAt)>;

    // What Open checks before it closes anything: mci::Check, 0 or an error code.
    using TCheckFile = std::function<int(const String& fileName)>;

    explicit TPlayer(QObject* parent = nullptr, TOpenDevice openDevice = {}, TCheckFile checkFile = {});
    ~TPlayer() override;
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    // Closes the file open (a failed close is not reported), then opens fileName on the device its
    // extension names, stopped at its start, or at a pending start position, which stays pending:
    // the device's decoder starts there. Raises EMCIDeviceError with the layer's text; nothing is
    // open then.
    void Open(const String& fileName) override;
    // Raises what Open would for fileName, as far as it can be known without opening an output;
    // the file open, if any, is not touched.
    void Check(const String& fileName) const;
    // Open, then Play from ms. A failed open leaves ms pending for the next Play.
    void Resume(const String& fileName, std::int32_t ms);
    // From the pending start position (0 for one below), or from where the device stands (rewound
    // first when it stands at the end). Raises "No MCI device open"; a refused play is silent and changes nothing.
    void Play() override;
    // Playing: stands still where the sound is, and Play goes on from there. Otherwise nothing.
    // Raises "No MCI device open".
    void Pause();
    // Stands still where the sound is, as Pause does; at the end it stays there. Raises "No MCI
    // device open"; a refused stop is silent.
    void Stop() override;
    // Moves to ms (the length at most, frame-exact as a start position); a play goes on from there.
    // Raises "No MCI device open"; a refused move (below 0) is silent and changes nothing.
    void Seek(std::int32_t ms);
    // Closes the file open, waiting until it is; nothing when none is.
    void Close() override;
    // Pending until the next Play that finds a file open.
    void SetStartPos(std::int32_t ms) override;
    // Play's check: raises "No MCI device open" when nothing is.
    void CheckOpen() const override;

    TPlayState State() const { return FState; }
    bool IsOpen() const override { return FDevice != nullptr; }
    bool IsPlaying() const override { return FState == psPlaying; }
    bool IsPaused() const override { return FState == psPaused; }
    // The file open; empty when none is.
    const String& FileName() const { return FFileName; }
    // In milliseconds, made here of the device's PCM frames; 0 when nothing is open or the device
    // gives no answer.
    std::int32_t Position() override;
    std::int32_t Length() override;
    // The last device command's result code.
    int Error() const override { return FError; }
    // Raises the last device command's failure, as a refused Play or Stop itself does not.
    void RaiseError() const;

    // Fades the sound to silence over lengthMs of the media, from fromMs or, when the sound there
    // is on its way to the listener already, from the first that is not (TMciDevice::StartFade):
    // where it begins, in ms; none when nothing is open. The sound stays silent past the fade.
    std::optional<std::int32_t> StartFade(std::int32_t fromMs, std::int32_t lengthMs);
    // Full sound again at once.
    void CancelFade();

    // The sound's own volume, 0..1: the open device's stream (a desktop mixer may change it), else
    // the last one set or heard, which the next Open applies. 1 until one is known; outputs
    // without a volume of their own stay at 1.
    double Volume();
    void SetVolume(double value);

    // Frames of the book per frame heard, the pitch kept: kMinSpeed..kMaxSpeed, in hundredths.
    // Kept across opens and applied by the next; positions stay in the book's time.
    static constexpr double kMinSpeed = 0.5;
    static constexpr double kMaxSpeed = 3.0;
    double Speed() const { return FSpeed; }
    void SetSpeed(double speed);

signals:
    // The open file's state changed. Opening (to psStopped) and closing (to psClosed) are told by
    // FileChanged alone.
    void StateChanged(TPlayState state);
    // A file was opened, or the one open was closed. When one closes, the state has become
    // psStopped just before, while the file could still tell its name and position.
    void FileChanged();
    // The position moved other than by playing on, to ms: Seek, a pending start position, the
    // rewind. Carried, since the sound may move on before a reader of Position() runs.
    void Jumped(std::int32_t ms);
    // The volume changed from outside the program.
    void VolumeChanged(double volume);
    // The speed changed (SetSpeed with another value).
    void SpeedChanged(double speed);

private:
    void SetState(TPlayState state);
    bool DevicePlaying();
    void PlayEnded(unsigned opened, bool successful);
    // The open device's length in frames; 0 when it gives no answer.
    std::int64_t LengthFrames();
    std::int64_t ToFrames(std::int32_t ms);

    TOpenDevice FOpenDevice;
    TCheckFile FCheckFile;
    std::unique_ptr<mci::TMciDevice> FDevice;
    unsigned FOpened = 0;  // counts the opens, so a late report of a closed device is known
    unsigned FReportsDue = 0;  // plays the open device took and has not yet reported
    String FFileName;
    TPlayState FState = psClosed;
    std::int32_t FStartPos = 0;
    bool FStartPending = false;
    bool FStartCued = false;  // Open stood the device at the pending start, which Play has not used
    int FError = 0;
    double FVolume = -1;  // below 0 until set or heard
    double FSpeed = 1.0;
};
