// Plays generated MP3s through SDL's disk driver and compares what the device wrote with a direct
// decode, sample for sample. The disk driver also writes silence while the device is paused, and
// silence pads an underrun, so both sides are compared without their all-zero sample frames (the
// test signal has none of its own): a gap, a repeat or a start one sample off still shows.
// After a seek, libmpg123 decodes MPEG-2 (the 22.05 kHz file) within one unit of a decode from
// the start, not always to the bit, so that file's rows allow that much; MPEG-1 must be exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Mci.h"
#include "TSdlOutput.h"
#include "TestMedia.h"
#include "TestSound.h"

using namespace mci;
using namespace mcitest;
using namespace std::chrono_literals;

namespace {

// The reports of the notify hook, to wait on.
class TNotifyLog {
public:
    std::function<void(TNotify)> Hook()
    {
        return [this](TNotify how) {
            {
                std::lock_guard lock(FMutex);
                FSeen.push_back(how);
            }
            FChanged.notify_all();
        };
    }
    bool WaitFor(TNotify how)
    {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, 20s, [&] { return std::find(FSeen.begin(), FSeen.end(), how) != FSeen.end(); });
    }
    void Clear()
    {
        std::lock_guard lock(FMutex);
        FSeen.clear();
    }
    std::vector<TNotify> Seen()
    {
        std::lock_guard lock(FMutex);
        return FSeen;
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<TNotify> FSeen;
};

struct TFileCase {
    const char* Name;
    TMp3Format Format;
    int Tolerance;  // in sample units
};

// Long enough that a seek lands past the decoder's pre-roll.
const TFileCase kFiles[] = {
    {"VbrWithXing", {44100, 2, 3.0, true, true}, 0},
    {"VbrWithoutXing", {44100, 2, 3.0, true, false}, 0},
    {"Mono22kHz", {22050, 1, 3.0, false, true}, 1},
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const TFileCase& row, std::ostream* out)
{
    *out << row.Name;
}

class TPlayback : public ::testing::TestWithParam<TFileCase> {
protected:
    void SetUp() override
    {
        FMp3 = FDir / "sound.mp3";
        WriteFile(FMp3, EncodeMp3(GetParam().Format));
        FReference = DecodeReference(FMp3);
        ASSERT_GT(FReference.Frames(), 0);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (FDir / "out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);  // ms per buffer: much faster than real time
    }

    void OpenDevice()
    {
        ASSERT_EQ(Open(FMp3.string(), FDevice), meNone);
        FDevice->SetNotify(FLog.Hook());
    }

    // Closes the device and returns the sound it wrote.
    std::vector<int16_t> Written()
    {
        EXPECT_EQ(FDevice->Close(), meNone);
        return WrittenSound(FDir / "out.raw", FReference.Channels);
    }

    void ExpectWritten(const std::vector<int16_t>& expected) { ExpectSameSound(Written(), expected, GetParam().Tolerance); }

    std::vector<int16_t> ReferenceFrom(int64_t frame) const { return mcitest::ReferenceFrom(FReference, frame); }

    int32_t ReferenceMs() const { return int32_t((FReference.Frames() * 1000 + FReference.Rate / 2) / FReference.Rate); }

    void ExpectPosition(int32_t expected)
    {
        int32_t ms = -1;
        EXPECT_EQ(FDevice->Position(ms), meNone);
        EXPECT_EQ(ms, expected);
    }

    TScratchDir FDir;
    std::filesystem::path FMp3;
    TPcm FReference;
    std::unique_ptr<TMciDevice> FDevice;
    TNotifyLog FLog;
};

TEST_P(TPlayback, PlaysToTheEndSampleForSampleAndStandsAtTheLength)
{
    OpenDevice();
    int32_t length = -1;
    ASSERT_EQ(FDevice->Length(length), meNone);
    EXPECT_EQ(length, ReferenceMs());  // exact before anything played, Xing table or not
    ExpectPosition(0);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
    ExpectPosition(length);
    ASSERT_EQ(FDevice->Length(length), meNone);
    EXPECT_EQ(length, ReferenceMs());
    // At the end a Play without a start position plays nothing and ends at once.
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    EXPECT_EQ(FLog.Seen(), (std::vector{nfSuccessful, nfSuccessful}));
    ExpectPosition(length);
    ExpectWritten(ReferenceFrom(0));
}

TEST_P(TPlayback, StartsAtTheSampleOfTheStartPosition)
{
    struct TStart {
        const char* Name;
        int32_t FromEnd;   // ms before the length, or
        int32_t FromStart; // ms after the start, when FromEnd < 0
        bool ViaSeek;
    };
    const TStart starts[] = {
        {"750 ms", -1, 750, false}, {"seek to 1750 ms, then play", -1, 1750, true}, {"2 s", -1, 2000, false},
        {"1 ms before the end", 1, 0, false},
        {"the end", 0, 0, false},   {"past the end", -5000, 0, false},
    };
    for (const TStart& start : starts) {
        SCOPED_TRACE(start.Name);
        FLog.Clear();
        OpenDevice();
        const int32_t from = start.FromEnd == -1 ? start.FromStart : ReferenceMs() - start.FromEnd;
        if (start.ViaSeek) {
            ASSERT_EQ(FDevice->Seek(from), meNone);
            ExpectPosition(from);
            ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
        } else {
            ASSERT_EQ(FDevice->Play(from), meNone);
        }
        ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
        ExpectPosition(ReferenceMs());
        const int64_t frame = (int64_t(from) * FReference.Rate + 500) / 1000;
        ExpectWritten(from >= ReferenceMs() ? std::vector<int16_t>{} : ReferenceFrom(frame));
    }
}

TEST_P(TPlayback, StopThenPlayGoesOnWithoutGapOrRepeat)
{
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    for (const int32_t stopAfter : {300, 1900}) {
        int32_t ms = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (FDevice->Position(ms) == meNone && ms < stopAfter && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(ms, stopAfter);
        ASSERT_EQ(FDevice->Stop(), meNone);
        int32_t stoppedAt = -1;
        ASSERT_EQ(FDevice->Position(stoppedAt), meNone);
        EXPECT_GE(stoppedAt, ms);
        EXPECT_LT(stoppedAt, ReferenceMs());
        ASSERT_EQ(FDevice->Stop(), meNone);  // a second stop changes nothing
        std::this_thread::sleep_for(20ms);   // the disk driver writes silence meanwhile
        ExpectPosition(stoppedAt);
        ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    }
    ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
    EXPECT_EQ(FLog.Seen(), (std::vector{nfAborted, nfAborted, nfSuccessful}));
    ExpectPosition(ReferenceMs());
    ExpectWritten(ReferenceFrom(0));
}

TEST_P(TPlayback, RefusesPositionsBeforeTheStartWithoutSound)
{
    OpenDevice();
    EXPECT_EQ(FDevice->Play(-1), meBadPosition);
    EXPECT_EQ(FDevice->Seek(-1), meBadPosition);
    ExpectPosition(0);
    EXPECT_TRUE(FLog.Seen().empty());
    ExpectWritten({});
}

TEST_P(TPlayback, ReportsEachPlayOnceAndRefusesCommandsAfterClose)
{
    // Real time, so no play ends on its own here.
    const long realTimeMs = TSdlOutput::CallbackFrames(FReference.Rate) * 1000L / FReference.Rate;
    setenv("SDL_DISKAUDIODELAY", std::to_string(realTimeMs).c_str(), 1);
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);  // goes on, the first play is superseded
    ASSERT_EQ(FDevice->Play(500), meNone);
    ASSERT_EQ(FDevice->Seek(100), meNone);
    EXPECT_EQ(FLog.Seen(), (std::vector{nfSuperseded, nfSuperseded, nfAborted}));
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    ASSERT_EQ(FDevice->Close(), meNone);
    EXPECT_EQ(FLog.Seen(), (std::vector{nfSuperseded, nfSuperseded, nfAborted, nfAborted}));
    int32_t ms = 0;
    EXPECT_EQ(FDevice->Play(std::nullopt), meNotOpen);
    EXPECT_EQ(FDevice->Stop(), meNotOpen);
    EXPECT_EQ(FDevice->Position(ms), meNotOpen);
    EXPECT_EQ(FDevice->Length(ms), meNotOpen);
    EXPECT_EQ(FDevice->Close(), meNone);
}

// The first layer III frame header at or after `from`: sync, a bit rate and a sample rate.
std::size_t FrameHeaderFrom(const std::vector<uint8_t>& mp3, std::size_t from)
{
    for (std::size_t i = from; i + 2 < mp3.size(); ++i)
        if (mp3[i] == 0xFF && (mp3[i + 1] & 0xE6) == 0xE2 && (mp3[i + 2] >> 4) != 0 && (mp3[i + 2] >> 4) != 15 &&
            ((mp3[i + 2] >> 2) & 3) != 3)
            return i;
    return mp3.size();
}

TEST_P(TPlayback, DamagedFilePlaysWhatDecodesAndEndsAtItsLength)
{
    const struct {
        const char* Name;
        void (*Damage)(std::vector<uint8_t>& mp3);
    } damages[] = {
        {"truncated mid-frame", [](std::vector<uint8_t>& mp3) { mp3.resize(mp3.size() * 2 / 3 + 51); }},
        // The frame is dropped: the length and the position at the end must count without it.
        {"a broken frame header",
         [](std::vector<uint8_t>& mp3) {
             const std::size_t at = FrameHeaderFrom(mp3, mp3.size() / 2);
             ASSERT_LT(at + 4, mp3.size());
             std::fill_n(mp3.begin() + std::ptrdiff_t(at), 4, 0);
         }},
    };
    const std::vector<uint8_t> intact = ReadFile(FMp3);
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.Name);
        FLog.Clear();
        std::vector<uint8_t> mp3 = intact;
        damage.Damage(mp3);
        WriteFile(FMp3, mp3);
        FReference = DecodeReference(FMp3);
        OpenDevice();
        ASSERT_EQ(FDevice->Play(0), meNone);
        ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
        int32_t length = -1;
        ASSERT_EQ(FDevice->Length(length), meNone);
        EXPECT_EQ(length, ReferenceMs());
        ExpectPosition(length);
        ExpectWritten(ReferenceFrom(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TPlayback, ::testing::ValuesIn(kFiles),
                         [](const auto& row) { return std::string(row.param.Name); });

} // namespace
