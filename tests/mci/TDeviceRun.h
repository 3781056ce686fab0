// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A device playing FMedia into SDL's disk driver's file, and a reference decode of FMedia to hold
// against what it wrote, for the tests that play files through the whole layer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Mci.h"
#include "NotifyLog.h"
#include "TestMedia.h"
#include "TestSound.h"

namespace mcitest {

class TDeviceRun {
protected:
    explicit TDeviceRun(const std::string& name = "sound.mp3") : FMedia(FDir / name)
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (FDir / "out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);  // ms per buffer: much faster than real time
    }

    void OpenDevice()
    {
        ASSERT_EQ(mci::Open(FMedia.string(), FDevice), mci::meNone);
        FDevice->SetNotify(FLog.Hook());
    }

    // Closes the device and returns the sound it wrote.
    std::vector<int16_t> Written()
    {
        EXPECT_EQ(FDevice->Close(), mci::meNone);
        return WrittenSound(FDir / "out.raw", FReference.Channels);
    }

    std::vector<int16_t> ReferenceFrom(int64_t frame) const { return mcitest::ReferenceFrom(FReference, frame); }

    int64_t ReferenceFrame(int32_t ms) const { return (int64_t(ms) * FReference.Rate + 500) / 1000; }

    void ExpectPosition(int64_t expected)
    {
        int64_t frame = -1;
        EXPECT_EQ(FDevice->Position(frame), mci::meNone);
        EXPECT_EQ(frame, expected);
    }

    TScratchDir FDir;
    std::filesystem::path FMedia;
    TPcm FReference;
    std::unique_ptr<mci::TMciDevice> FDevice;
    TNotifyLog FLog;
};

} // namespace mcitest
