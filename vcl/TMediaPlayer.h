// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media player component: the window's face of the player (TPlayer.h), which it owns. It keeps
// what the component adds to the player: the file name the next Open opens (set before the open is
// tried, so after a failed one it names the file that failed) and the buttons it would show. Every
// call comes from the user-interface thread.

#include <cstdint>

#include "SysUtils.h"
#include "TControl.h"
#include "TPlayer.h"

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

    TPlayer& Player() { return FPlayer; }

    const String& FileName() const { return FFileName; }
    // Only stored: an open device stays open and goes on playing.
    void SetFileName(const String& value) { FFileName = value; }

    // The player's commands (TPlayer.h), Open with FileName.
    void Open() { FPlayer.Open(FFileName); }
    void Play() { FPlayer.Play(); }
    void Stop() { FPlayer.Stop(); }
    void Close() { FPlayer.Close(); }
    void CheckOpen() const { FPlayer.CheckOpen(); }
    std::int32_t Position() { return FPlayer.Position(); }
    std::int32_t Length() { return FPlayer.Length(); }
    void SetStartPos(std::int32_t value) { FPlayer.SetStartPos(value); }
    int Error() const { return FPlayer.Error(); }

    TButtonSet VisibleButtons() const { return FVisibleButtons; }
    // The player is never shown in this program; the set is kept for what callers read.
    void SetVisibleButtons(TButtonSet value) { FVisibleButtons = value; }

    // mpNotReady when nothing is open, else the player's state: mpPlaying, mpPaused or mpStopped
    // (also at the end).
    TMPModes Mode() const;

private:
    TPlayer FPlayer;
    String FFileName;
    TButtonSet FVisibleButtons = 0x1FF;
};
