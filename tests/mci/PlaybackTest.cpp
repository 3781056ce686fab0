// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "NotifyLog.h"
#include "TDeviceRun.h"
#include "TestMedia.h"
#include "TestSound.h"

using namespace mci;
using namespace mcitest;
using namespace std::chrono_literals;

namespace {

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

class TPlayback : public ::testing::TestWithParam<TFileCase>, protected TDeviceRun {
protected:
    void SetUp() override
    {
        WriteFile(FMedia, EncodeMp3(GetParam().Format));
        FReference = DecodeReference(FMedia);
        ASSERT_GT(FReference.Frames(), 0);
    }

    void ExpectWritten(const std::vector<int16_t>& expected) { ExpectSameSound(Written(), expected, GetParam().Tolerance); }
};

TEST_P(TPlayback, PlaysToTheEndSampleForSampleAndStandsAtTheLength)
{
    OpenDevice();
    int64_t length = -1;
    ASSERT_EQ(FDevice->Length(length), meNone);
    EXPECT_EQ(length, FReference.Frames());  // exact before anything played, Xing table or not
    ExpectPosition(0);
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
    ExpectPosition(length);
    ASSERT_EQ(FDevice->Length(length), meNone);
    EXPECT_EQ(length, FReference.Frames());
    // At the end a Play without a start position plays nothing and ends at once.
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    EXPECT_EQ(FLog.Seen(), (std::vector{nfSuccessful, nfSuccessful}));
    ExpectPosition(length);
    ExpectWritten(ReferenceFrom(0));
}

TEST_P(TPlayback, StartsAtTheFrameOfTheStartPosition)
{
    enum THow { hwPlay, hwSeekThenPlay, hwOpen };
    struct TStart {
        const char* Name;
        int32_t FromEnd;   // ms before the length, or
        int32_t FromStart; // ms after the start, when FromEnd < 0
        THow How;
    };
    const TStart starts[] = {
        {"750 ms", -1, 750, hwPlay}, {"seek to 1750 ms, then play", -1, 1750, hwSeekThenPlay},
        {"2 s", -1, 2000, hwPlay},   {"open at 1250 ms, then play", -1, 1250, hwOpen},
        {"1 ms before the end", 1, 0, hwPlay},
        {"the end", 0, 0, hwPlay},   {"past the end", -5000, 0, hwPlay},
        {"open at the end, then play", 0, 0, hwOpen},
    };
    for (const TStart& start : starts) {
        SCOPED_TRACE(start.Name);
        FLog.Clear();
        const int64_t from = start.FromEnd == -1 ? ReferenceFrame(start.FromStart)
                                                 : FReference.Frames() - ReferenceFrame(start.FromEnd);
        if (start.How == hwOpen) {
            ASSERT_EQ(Open(FMedia.string(), FDevice, [&](long rate, int64_t length) {
                          EXPECT_EQ(rate, FReference.Rate);
                          EXPECT_EQ(length, FReference.Frames());
                          return from;
                      }),
                      meNone);
            FDevice->SetNotify(FLog.Hook());
            ExpectPosition(std::min(from, FReference.Frames()));
            ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
        } else {
            OpenDevice();
            if (start.How == hwSeekThenPlay) {
                ASSERT_EQ(FDevice->Seek(from), meNone);
                ExpectPosition(from);
                ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
            } else {
                ASSERT_EQ(FDevice->Play(from), meNone);
            }
        }
        ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
        ExpectPosition(FReference.Frames());
        ExpectWritten(from >= FReference.Frames() ? std::vector<int16_t>{} : ReferenceFrom(from));
    }
}

TEST_P(TPlayback, StopThenPlayGoesOnWithoutGapOrRepeat)
{
    OpenDevice();
    ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    for (const int32_t stopAfter : {300, 1900}) {
        int64_t frame = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (FDevice->Position(frame) == meNone && frame < ReferenceFrame(stopAfter) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(frame, ReferenceFrame(stopAfter));
        ASSERT_EQ(FDevice->Stop(), meNone);
        int64_t stoppedAt = -1;
        ASSERT_EQ(FDevice->Position(stoppedAt), meNone);
        EXPECT_GE(stoppedAt, frame);
        EXPECT_LT(stoppedAt, FReference.Frames());
        ASSERT_EQ(FDevice->Stop(), meNone);  // a second stop changes nothing
        std::this_thread::sleep_for(20ms);   // the disk driver writes silence meanwhile
        ExpectPosition(stoppedAt);
        ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
    }
    ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
    EXPECT_EQ(FLog.Seen(), (std::vector{nfAborted, nfAborted, nfSuccessful}));
    ExpectPosition(FReference.Frames());
    ExpectWritten(ReferenceFrom(0));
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
    const std::vector<uint8_t> intact = ReadFile(FMedia);
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.Name);
        FLog.Clear();
        std::vector<uint8_t> mp3 = intact;
        damage.Damage(mp3);
        WriteFile(FMedia, mp3);
        FReference = DecodeReference(FMedia);
        OpenDevice();
        ASSERT_EQ(FDevice->Play(0), meNone);
        ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
        int64_t length = -1;
        ASSERT_EQ(FDevice->Length(length), meNone);
        EXPECT_EQ(length, FReference.Frames());
        ExpectPosition(length);
        ExpectWritten(ReferenceFrom(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TPlayback, ::testing::ValuesIn(kFiles),
                         [](const auto& row) { return std::string(row.param.Name); });

// Files from other encoders, and lame files whose headers lie, all on libmpg123's own gapless
// timeline: a header counting one frame too many once made the decoder's scan drop the trims.
// Each maker writes the file, or returns why it could not.
struct TEncoderCase {
    const char* Name;
    std::string (*Make)(const TScratchDir& dir, const std::filesystem::path& mp3);
};

void PrintTo(const TEncoderCase& row, std::ostream* out)
{
    *out << row.Name;
}

const TMp3Format kLameV2 = {44100, 2, 4.0, true, true, 128, 2};

std::string LameV2(const TScratchDir&, const std::filesystem::path& mp3)
{
    WriteFile(mp3, EncodeMp3(kLameV2));
    return {};
}

// lame -V2 with its Xing frame count raised by one; without its LAME extension (delay, padding,
// CRC) if asked.
std::string LameV2OneFrameTooMany(const std::filesystem::path& mp3, bool keepLameTag)
{
    std::vector<uint8_t> bytes = EncodeMp3(kLameV2);
    const std::size_t xing = XingAt(bytes);
    if (xing == bytes.size())
        return "lame wrote no Xing frame";
    PutBigEndian(bytes, xing + 8, GetBigEndian(bytes, xing + 8) + 1);
    if (!keepLameTag) {
        const auto end = bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), xing + 400));
        const auto lame = std::search(bytes.begin() + std::ptrdiff_t(xing), end, "LAME", "LAME" + 4);
        if (lame == end)
            return "lame wrote no LAME extension";
        std::fill_n(lame, 36, 0);
    }
    WriteFile(mp3, bytes);
    return {};
}

std::string Gstreamer(const TScratchDir& dir, const std::filesystem::path& mp3)
{
    if (std::system("command -v gst-launch-1.0 >/dev/null && gst-inspect-1.0 lamemp3enc >/dev/null 2>&1 && "
                    "gst-inspect-1.0 xingmux >/dev/null 2>&1") != 0)
        return "gst-launch-1.0 with lamemp3enc and xingmux is missing "
               "(gstreamer1.0-tools, gstreamer1.0-plugins-good)";
    const auto wav = dir / "in.wav";
    WriteWav(wav, kLameV2);
    // The pipeline GNOME's rippers use: the Xing header counts its own frame, no LAME extension.
    const std::string command = "gst-launch-1.0 -q filesrc location='" + wav.string() +
                                "' ! wavparse ! audioconvert ! lamemp3enc target=quality quality=2 ! xingmux ! "
                                "filesink location='" + mp3.string() + "'";
    if (std::system(command.c_str()) != 0)
        return "gst-launch-1.0 failed: " + command;
    return {};
}

const TEncoderCase kEncoders[] = {
    {"LameV2", LameV2},
    {"GstreamerXingmux", Gstreamer},
    {"LameV2NoLameTagCountPlusOne",
     [](const TScratchDir&, const std::filesystem::path& mp3) { return LameV2OneFrameTooMany(mp3, false); }},
    {"LameV2CountPlusOne",
     [](const TScratchDir&, const std::filesystem::path& mp3) { return LameV2OneFrameTooMany(mp3, true); }},
};

class TEncoderTimeline : public ::testing::TestWithParam<TEncoderCase>, protected TDeviceRun {};

TEST_P(TEncoderTimeline, StartResumesAndEndMatchTheGaplessDecode)
{
    const std::string missing = GetParam().Make(FDir, FMedia);
    if (!missing.empty())
        GTEST_SKIP() << missing;
    FReference = DecodeReference(FMedia);
    ASSERT_GT(FReference.Frames(), ReferenceFrame(3000));
    // Open MP3's start, then two Open BookMark resumes past the decoder's pre-roll, each to the end.
    for (const std::optional<int32_t> from : {std::optional<int32_t>(), std::optional<int32_t>(1250), std::optional<int32_t>(3000)}) {
        SCOPED_TRACE(from ? std::to_string(*from) + " ms" : "from the start");
        FLog.Clear();
        OpenDevice();
        ASSERT_EQ(FDevice->Play(from ? std::optional(ReferenceFrame(*from)) : std::nullopt), meNone);
        ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
        int64_t length = -1;
        ASSERT_EQ(FDevice->Length(length), meNone);
        EXPECT_EQ(length, FReference.Frames());
        ExpectPosition(FReference.Frames());
        ExpectSameSound(Written(), ReferenceFrom(ReferenceFrame(from.value_or(0))), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, TEncoderTimeline, ::testing::ValuesIn(kEncoders),
                         [](const auto& row) { return std::string(row.param.Name); });

} // namespace
