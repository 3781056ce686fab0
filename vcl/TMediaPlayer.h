// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media player component: the window's face of the player, which it is given (MediaControl.h).
// It keeps what the component adds to the player: the file name the next Open opens (set before the
// open is tried, so after a failed one it names the file that failed) and the buttons it would show.
// Every call comes from the user-interface thread.

#include <cstdint>

#include "MediaControl.h"
#include "SysUtils.h"
#include "TControl.h"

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

    // The player the commands go to; set before the first, and outliving the component's use.
    void SetControl(TMediaControl& control) { FControl = &control; }

    const String& FileName() const { return FFileName; }
    // Only stored: an open device stays open and goes on playing.
    void SetFileName(const String& value) { FFileName = value; }

    // The player's commands, Open with FileName.
    void Open() { FControl->Open(FFileName); }
    void Play() { FControl->Play(); }
    void Stop() { FControl->Stop(); }
    void Close() { FControl->Close(); }
    void CheckOpen() const { FControl->CheckOpen(); }
    std::int32_t Position() { return FControl->Position(); }
    std::int32_t Length() { return FControl->Length(); }
    void SetStartPos(std::int32_t value) { FControl->SetStartPos(value); }
    int Error() const { return FControl->Error(); }

    TButtonSet VisibleButtons() const { return FVisibleButtons; }
    // The player is never shown in this program; the set is kept for what callers read.
    void SetVisibleButtons(TButtonSet value) { FVisibleButtons = value; }

    // mpNotReady when nothing is open, else the player's state: mpPlaying, mpPaused or mpStopped
    // (also at the end).
    TMPModes Mode() const;

private:
    TMediaControl* FControl = nullptr;
    String FFileName;
    TButtonSet FVisibleButtons = 0x1FF;
};
