// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media player component over the media layer (mci/). It keeps the file name,
// the open device, the pending start position and the last error code; the program
// keeps no playback state of its own. Every call comes from the user-interface
// thread; Open, Stop and the rewind's seek wait for the device, Play returns at once.
// Its signals come on that thread too, after the command that caused them.

#include <cstdint>
#include <memory>

#include "SysUtils.h"
#include "TControl.h"

namespace mci {
class TMciDevice;
}

class TMediaPlayer : public TControl {
    Q_OBJECT
    Q_PROPERTY(String FileName READ FileName WRITE SetFileName)

public:
    enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };
    Q_ENUM(TMPBtnType)
    enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
    Q_ENUM(TMPModes)
    using TButtonSet = std::uint16_t;  // bit (1 << TMPBtnType) each

    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    const String& FileName() const { return FFileName; }
    // Only stored: an open device stays open and goes on playing.
    void SetFileName(const String& value) { FFileName = value; }

    // Closes any open device (a failed close is not reported), then opens FileName on
    // the device its extension names. Raises EMCIDeviceError with the layer's text.
    void Open();
    // From the pending start position, or from where the device stands (rewound first
    // when it stands at the end). Raises "No MCI device open"; a refused play is silent.
    void Play();
    // Raises "No MCI device open"; a refused stop is silent.
    void Stop();
    // Closes an open device, waiting until it is closed; nothing when none is open.
    void Close();
    // Play's and Stop's check: raises "No MCI device open" when none is.
    void CheckOpen() const;

    // The device's position in milliseconds; 0 when nothing is open or it gives no answer.
    std::int32_t Position();
    // Moves the device to value (clamped to the length, sample-exact as a start position);
    // a play running goes on from there. Raises "No MCI device open"; a refused move is silent.
    void SetPosition(std::int32_t value);
    // The open media's length in milliseconds; 0 when nothing is open.
    std::int32_t Length();
    // Pending until the next Play that finds a device open.
    void SetStartPos(std::int32_t value);

    TButtonSet VisibleButtons() const { return FVisibleButtons; }
    // The player is never shown in this program; the set is kept for what callers read.
    void SetVisibleButtons(TButtonSet value) { FVisibleButtons = value; }

    // mpNotReady when nothing is open, else mpPlaying or mpStopped.
    TMPModes Mode();

    int Error() const { return FError; }

    // The sound's own volume, 0..1: the open device's stream (a desktop mixer may change it), else
    // the last one set or heard, which the next Open applies. 1 until one is known; outputs
    // without a volume of their own stay at 1.
    double Volume();
    void SetVolume(double value);

    bool SetEvent(std::string_view name, TNotifyEvent handler) override;

signals:
    // Each Open that succeeded.
    void Opened();
    // An open device is about to close, by Open or Close: Position() is still its own. FileName()
    // may already name the next file.
    void Closing();
    // Open, Close, Play, Stop or SetPosition ran, or a play ended by itself: mode, position
    // or length may differ.
    void Changed();
    // The position moved other than by playing on, to position (ms): SetPosition, a pending
    // start position, the rewind rule. Carried, since the sound may move on before a reader
    // of Position() runs.
    void Jumped(std::int32_t position);
    // On this thread, when the volume changed from outside the program.
    void VolumeChanged(double volume);

private:
    // Whether a device was open.
    bool CloseDevice();

    String FFileName;
    std::unique_ptr<mci::TMciDevice> FDevice;
    std::int32_t FStartPos = 0;
    bool FStartPending = false;
    TButtonSet FVisibleButtons = 0x1FF;
    int FError = 0;
    double FVolume = -1;  // below 0 until set or heard
    TNotifyEvent FOnNotify;
};
