// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player: one media file open on its device, and whether it plays. The window (through its
// media player component) and the desktop's media controls both call these commands and hear
// StateChanged; neither calls the other.
//
// Threads: every call comes from the user-interface thread. Open, Pause, Stop, Seek and the rewind
// wait for the device, Play returns at once; the device tells of a play that ended by itself from
// its own thread, and that is taken up on this thread's loop. Every signal comes on this thread
// after the change it tells of, inside the command that caused it, so a listener reads State(),
// FileName() and Position() as they now are.

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>

#include "SysUtils.h"

namespace mci {
class TMciDevice;
}

class TPlayer : public QObject {
    Q_OBJECT

public:
    enum TPlayState {
        psStopped,  // nothing open; or standing where it was opened, stopped or moved to
        psPaused,   // standing where Pause found it
        psPlaying,
        psEnded,    // standing at the end: a play ran there, or a move went there
    };
    Q_ENUM(TPlayState)

    // Opens a file on a device as mci::Open does; tests hand in devices of their own.
    using TOpenDevice = std::function<int(const String& fileName, std::unique_ptr<mci::TMciDevice>& device)>;

    explicit TPlayer(QObject* parent = nullptr, TOpenDevice openDevice = {});
    ~TPlayer() override;
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    // Closes the file open (a failed close is not reported), then opens fileName on the device its
    // extension names, stopped at its start. Raises EMCIDeviceError with the layer's text; nothing is
    // open then. A pending start position stays pending.
    void Open(const String& fileName);
    // Open, then Play from ms. A failed open leaves ms pending for the next Play.
    void Resume(const String& fileName, std::int32_t ms);
    // From the pending start position (0 for one below), or from where the device stands (rewound
    // first when it stands at the end). Raises "No MCI device open"; a refused play is silent and changes nothing.
    void Play();
    // Playing: stands still where the sound is, and Play goes on from there. Otherwise nothing.
    // Raises "No MCI device open".
    void Pause();
    // Stands still where the sound is, as Pause does; at the end it stays there. Raises "No MCI
    // device open"; a refused stop is silent.
    void Stop();
    // Moves to ms (the length at most, sample-exact as a start position); a play goes on from there.
    // Raises "No MCI device open"; a refused move (below 0) is silent and changes nothing.
    void Seek(std::int32_t ms);
    // Closes the file open, waiting until it is; nothing when none is.
    void Close();
    // Pending until the next Play that finds a file open.
    void SetStartPos(std::int32_t ms);
    // Play's check: raises "No MCI device open" when nothing is.
    void CheckOpen() const;

    TPlayState State() const { return FState; }
    bool IsOpen() const { return FDevice != nullptr; }
    // The file open; empty when none is.
    const String& FileName() const { return FFileName; }
    // In milliseconds; 0 when nothing is open or the device gives no answer.
    std::int32_t Position();
    std::int32_t Length();
    // The last device command's result code.
    int Error() const { return FError; }

    // The sound's own volume, 0..1: the open device's stream (a desktop mixer may change it), else
    // the last one set or heard, which the next Open applies. 1 until one is known; outputs
    // without a volume of their own stay at 1.
    double Volume();
    void SetVolume(double value);

signals:
    void StateChanged(TPlayState state);
    // A file was opened, or the one open was closed. When one closes, the state has become
    // psStopped just before, while the file could still tell its name and position.
    void FileChanged();
    // The position moved other than by playing on, to ms: Seek, a pending start position, the
    // rewind. Carried, since the sound may move on before a reader of Position() runs.
    void Jumped(std::int32_t ms);
    // The volume changed from outside the program.
    void VolumeChanged(double volume);

private:
    void SetState(TPlayState state);
    bool DevicePlaying();
    void PlayEnded(unsigned opened, bool successful);

    TOpenDevice FOpenDevice;
    std::unique_ptr<mci::TMciDevice> FDevice;
    unsigned FOpened = 0;  // counts the opens, so a late report of a closed device is known
    unsigned FReportsDue = 0;  // plays the open device took and has not yet reported
    String FFileName;
    TPlayState FState = psStopped;
    std::int32_t FStartPos = 0;
    bool FStartPending = false;
    int FError = 0;
    double FVolume = -1;  // below 0 until set or heard
};
