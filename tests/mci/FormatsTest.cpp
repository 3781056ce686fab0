// SPDX-License-Identifier: GPL-3.0-or-later
// The formats other than MP3, each made here by its usual encoder from the test signal and read
// back by its command-line decoder, the reference (TestMedia.h). For each: the length is the
// signal's, the start its first sample (no priming, nothing missing); a seek anywhere, and a
// resume through the whole layer, give the reference's samples from the frame on, to the bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "Formats.h"
#include "Mci.h"
#include "TDeviceRun.h"
#include "TMediaFile.h"
#include "TOpenDecoder.h"
#include "TestMedia.h"
#include "TestSound.h"

using namespace mci;
using namespace mcitest;

namespace {

// Encodes the test signal with one encoder per parameter and holds the decoder to what the
// reference decoder makes of the same file. SetUp fills the reference, the signal and the expected
// length, and the parameterised tests share them: first the decoder alone, read through and then
// sought, then the device with its notifications and written output. Where the length is not exact
// after Open, Scan has to run before the length is compared. The last test stands apart: it builds
// damaged, misnamed and unsupported files in a scratch directory and checks the code that opening
// them returns.
constexpr double kSeconds = 3.5;

// The lag of decoded against the signal, -32..32 frames, where the first channel matches best
// over 0.1 to 0.4 s: 0 when nothing of the start is missing and no priming leads it.
int BestLag(const std::vector<int16_t>& decoded, const std::vector<int16_t>& signal, int rate, int channels)
{
    int best = 0;
    // Negative stands for "no lag tried yet"; a sum of squares cannot be below 0.
    double bestError = -1;
    for (int lag = -32; lag <= 32; ++lag) {
        double error = 0;
        // Starting at 0.1 s keeps i + lag from going below 0: at 8000 Hz i runs from 800 to 3199,
        // so decoded is read from frame 768 to 3231. Both vectors must reach that far.
        for (int i = rate / 10; i < rate * 4 / 10; ++i) {
            const double d = decoded[std::size_t((i + lag) * channels)] - signal[std::size_t(i * channels)];
            error += d * d;
        }
        // A lag of 10 wins when ten extra frames lead the decoded sound, one of -5 when its first
        // five are missing. On equal errors the lowest lag stays.
        if (bestError < 0 || error < bestError)
            bestError = error, best = lag;
    }
    return best;
}

// FLength and FSignal describe what was encoded, FReference what the reference decoder made of it.
// The tests take the file from FMedia, whose name has the row's extension.
class TFormatFile : public ::testing::TestWithParam<TEncoder>, protected TDeviceRun {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() already works
    // here.
    TFormatFile() : TDeviceRun(std::string("book") + GetParam().Extension) {}

    void SetUp() override
    {
        const TEncoder& row = GetParam();
        // Encode returns an empty string on success, otherwise the reason to show. A skip in SetUp
        // also keeps the test body from running.
        if (const std::string missing = Encode(row, FMedia, kSeconds); !missing.empty())
            GTEST_SKIP() << missing;
        FReference = Reference(row, FMedia, kSeconds);
        FSignal = Signal({row.Rate, row.Channels, kSeconds});
        // Samples are interleaved, so the signal's size is divided by the channels to get frames.
        // A row that is not gapless cannot be held to the signal's length and takes the
        // reference's.
        FLength = row.Gapless ? int64_t(FSignal.size()) / row.Channels : FReference.Frames();
        ASSERT_GT(FLength, 0);
    }

    // The reference from a frame to its end, as interleaved samples: frame 100 of a stereo file
    // starts at index 200. The clamp makes a place at or past the end give an empty vector.
    std::vector<int16_t> Samples(int64_t from) const
    {
        const auto at = std::size_t(std::clamp<int64_t>(from, 0, FReference.Frames()) * FReference.Channels);
        return {FReference.Samples.begin() + std::ptrdiff_t(at), FReference.Samples.end()};
    }

    std::vector<int16_t> FSignal;
    // In frames, not samples; 0 until SetUp has run.
    int64_t FLength = 0;
};

TEST_P(TFormatFile, DecodesTheReferenceAtTheSignalsLengthFromItsFirstSample)
{
    TOpenDecoder open(FMedia);
    TDecoder& decoder = *open.Decoder;
    ASSERT_EQ(decoder.Open(), meNone);
    EXPECT_EQ(decoder.Rate(), GetParam().Rate);
    EXPECT_EQ(decoder.Channels(), GetParam().Channels);
    EXPECT_EQ(decoder.LengthExact(), GetParam().Gapless);  // MP4, Ogg and FLAC count their samples
    // The file alone did not give the exact length, so Scan has to find it before Length() is
    // compared below.
    if (!decoder.LengthExact()) {
        ASSERT_EQ(decoder.Scan(), meNone);
    }
    EXPECT_EQ(decoder.Length(), FLength);
    // Also checks that a Scan leaves the position at the start, from where DecodeRest then reads.
    EXPECT_EQ(decoder.Tell(), 0);
    TDecoder::TReadResult last;
    const std::vector<int16_t> decoded = DecodeRest(decoder, &last);
    // Tells a decode that reached the end from one that stopped for another reason.
    EXPECT_EQ(last, TDecoder::rrEnd);
    EXPECT_EQ(decoder.Tell(), FLength);
    ExpectSameSound(decoded, FReference.Samples);
    // Only gapless rows promise that the sound begins at the signal's first sample; the others are
    // compared with the reference alone.
    if (GetParam().Gapless) {
        EXPECT_EQ(BestLag(decoded, FSignal, GetParam().Rate, GetParam().Channels), 0);
    }
}

// Forwards, then back: each seek alone must give what the decode from the start gives there.
TEST_P(TFormatFile, EverySeekPlaysTheReferenceFromItsFrame)
{
    TOpenDecoder open(FMedia);
    TDecoder& decoder = *open.Decoder;
    ASSERT_EQ(decoder.Open(), meNone);
    if (!decoder.LengthExact()) {
        ASSERT_EQ(decoder.Scan(), meNone);
    }
    const int64_t rate = GetParam().Rate;
    // With 168000 frames at 48000 Hz these are 1, 16000, 84017, 163200, 167999 and 168000, then
    // back to 126000, 72001 and 0. The odd offsets avoid round positions, and FLength itself must
    // be accepted and leave nothing to play.
    const int64_t places[] = {1,       rate / 3,           FLength / 2 + 17, FLength - rate / 10,
                              FLength - 1, FLength,        FLength * 3 / 4,  rate * 3 / 2 + 1,
                              0};
    for (const int64_t place : places) {
        SCOPED_TRACE("frame " + std::to_string(place));
        ASSERT_EQ(decoder.Seek(place), meNone);
        EXPECT_EQ(decoder.Tell(), place);
        // Reading to the end leaves the one decoder at FLength, so the next seek starts from there
        // and not from a fresh state.
        ExpectSameSound(DecodeRest(decoder), Samples(place));
        EXPECT_EQ(decoder.Tell(), FLength);
    }
}

// Open MP3's start and Open BookMark's resume, through the device and the output.
TEST_P(TFormatFile, PlaysThroughTheLayerFromTheStartAndFromAResume)
{
    for (const int64_t start : {int64_t(0), FLength * 2 / 3}) {
        SCOPED_TRACE("from frame " + std::to_string(start));
        // Without this the second round's WaitFor could be met by the first round's nfSuccessful.
        FLog.Clear();
        // The callback gets the rate and length found on opening and returns the frame to start
        // from, as a caller does who looks up a bookmark.
        ASSERT_EQ(Open(FMedia.string(), FDevice, [&](long rate, int64_t length) {
                      EXPECT_EQ(rate, GetParam().Rate);
                      EXPECT_EQ(length, FLength);
                      return start;
                  }),
                  meNone);
        // Open has just made a new device, so the hook is set anew in each round, and before Play
        // so that no notification is missed.
        FDevice->SetNotify(FLog.Hook());
        ASSERT_EQ(FDevice->Play(std::nullopt), meNone);
        // Playing goes on after Play returns; the position and the written samples are complete
        // only once this has arrived.
        ASSERT_TRUE(FLog.WaitFor(nfSuccessful));
        ExpectPosition(FLength);
        ExpectSameSound(Written(), ReferenceFrom(start));
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Encoders, TFormatFile, ::testing::ValuesIn(kEncoders),
                         [](const auto& row) { return std::string(row.param.Name); });

// The name must be one of kEncoders' rows, as the iterator found is dereferenced directly. The
// reference points into that table.
const TEncoder& EncoderNamed(const std::string& name)
{
    return *std::find_if(std::begin(kEncoders), std::end(kEncoders), [&](const TEncoder& e) { return e.Name == name; });
}

// Bad input of each format: each gives its own row's code (MP3's text as it always was), or opens
// and plays what decodes; none hangs.
TEST(TFormatErrors, EachBadFileGivesItsRowsCodeOrPlaysWhatDecodes)
{
    // SDL's dummy driver needs no sound hardware. It is set before the first Open, as SDL reads
    // the variable when it starts its audio.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TScratchDir dir;
    // Encodes on first use and reads the same file again later. The file is named by extension
    // only, so encoders used here must not share one. An empty result means the encoding failed.
    const auto made = [&](const char* encoder) {
        const std::filesystem::path path = dir / (std::string("made") + EncoderNamed(encoder).Extension);
        if (!std::filesystem::exists(path) && !Encode(EncoderNamed(encoder), path, 2.0).empty())
            return std::vector<uint8_t>{};
        return ReadFile(path);
    };
    // The minimum keeps a size beyond the data from padding it with zeros.
    const auto cut = [](std::vector<uint8_t> bytes, std::size_t size) {
        bytes.resize(std::min(size, bytes.size()));
        return bytes;
    };
    // Keeps the first bytes and the file's size, and overwrites the rest from a xorshift
    // generator. The fixed seed gives the same garbage in every run; it must not be 0, which
    // xorshift never leaves.
    const auto withGarbage = [](std::vector<uint8_t> bytes, std::size_t keep) {
        uint32_t x = 2463534242u;
        for (std::size_t i = keep; i < bytes.size(); ++i)
            x ^= x << 13, x ^= x >> 17, x ^= x << 5, bytes[i] = uint8_t(x);
        return bytes;
    };
    // The MP4 format is named outright, so it does not depend on the file's extension.
    const auto ffmpeg = [&](const char* name, const char* arguments) {
        const std::string command = std::string("ffmpeg -v error -y ") + arguments + " -f mp4 '" + (dir / name).string() + "'";
        return std::system(command.c_str()) == 0 ? ReadFile(dir / name) : std::vector<uint8_t>{};
    };
    // A second of a tone in each of count channels (in ffmpeg's layout, if one is named) as a WAV,
    // then encoded by command ({in} the WAV, {out} the file).
    const auto tones = [&](int count, const char* layout, const char* name, const char* command) {
        std::string exprs;
        // One expression per channel, parted by "|", at 300, 400, 500 Hz and so on, so that no two
        // channels are alike.
        for (int c = 0; c < count; ++c)
            exprs += (c ? "|0.5*sin(2*PI*" : "0.5*sin(2*PI*") + std::to_string(300 + 100 * c) + "*t)";
        const auto wav = dir / (std::string(name) + ".wav");
        const std::string source = "aevalsrc=" + exprs + (layout ? std::string(":c=") + layout : "") + ":s=48000:d=1";
        // The single quotes keep the shell from reading the "|" and brackets in the source, and
        // "&&" runs the encoder only if the WAV was made.
        const std::string make = "ffmpeg -v error -y -f lavfi -i '" + source + "' '" + wav.string() + "' && " +
                                 Command(command, wav, dir / name) + " 2>/dev/null";
        return std::system(make.c_str()) == 0 ? ReadFile(dir / name) : std::vector<uint8_t>{};
    };
    const struct {
        const char* Name;
        const char* File;
        // A function, so a row's file is made only when its turn comes.
        std::function<std::vector<uint8_t>()> Bytes;
        int Expected;
    } rows[] = {
        {"0 bytes", "empty.opus", [] { return std::vector<uint8_t>{}; }, meNotOggAudio},
        {"0 bytes", "empty.ogg", [] { return std::vector<uint8_t>{}; }, meNotOggAudio},
        {"0 bytes", "empty.flac", [] { return std::vector<uint8_t>{}; }, meNotFlac},
        {"0 bytes", "empty.m4b", [] { return std::vector<uint8_t>{}; }, meNotMp4Audio},
        {"0 bytes", "empty.aac", [] { return std::vector<uint8_t>{}; }, meNotMp4Audio},
        {"Opus headers, then garbage", "garbage.opus", [&] { return withGarbage(made("Opus"), 600); }, meNotOggAudio},
        {"Vorbis headers, then garbage", "garbage.ogg", [&] { return withGarbage(made("Vorbis"), 4200); }, meNotOggAudio},
        {"FLAC's stream information, then garbage", "garbage.flac", [&] { return withGarbage(made("Flac"), 8300); },
         meNotFlac},
        {"an MP4's start, then garbage", "garbage.m4b", [&] { return withGarbage(made("M4b"), 1000); }, meNotMp4Audio},
        {"Opus cut in half", "half.opus", [&] { auto b = made("Opus"); return cut(b, b.size() / 2); }, meNone},
        {"Vorbis cut in half", "half.ogg", [&] { auto b = made("Vorbis"); return cut(b, b.size() / 2); }, meNone},
        {"FLAC cut in half", "half.flac", [&] { auto b = made("Flac"); return cut(b, b.size() / 2); }, meNone},
        {"ADTS cut in half", "half.aac", [&] { auto b = made("AdtsMono"); return cut(b, b.size() / 2 + 3); }, meNone},
        {"Opus named FLAC", "opus.flac", [&] { return made("Opus"); }, meNotFlac},
        {"FLAC named M4A", "flac.m4a", [&] { return made("Flac"); }, meNotMp4Audio},
        {"M4B named Opus", "m4b.opus", [&] { return made("M4b"); }, meNotOggAudio},
        {"MP3 named M4B", "mp3.m4b", [] { return EncodeMp3({44100, 2, 1.0}); }, meNotMp4Audio},
        {"FLAC named MP3", "flac.mp3", [&] { return made("Flac"); }, meNotDecodable},
        {"Vorbis of nine channels, more than a layout names", "nine.ogg",
         [&] { return tones(9, nullptr, "nine.ogg", "oggenc -Q -o {out} {in}"); }, meNotOggAudio},
        {"Opus of nine channels, in no layout (mapping family 255)", "nine.opus",
         [&] { return tones(9, nullptr, "nine.opus", "opusenc --quiet {in} {out}"); }, meNotOggAudio},
        {"Opus of three channels in no layout", "unnamed.opus",
         [&] {
             // Three channels would fit a named layout, so family 255 has to be asked for
             // explicitly.
             return tones(3, nullptr, "unnamed.opus", "ffmpeg -v error -i {in} -c:a libopus -mapping_family 255 {out}");
         },
         meNotOggAudio},
        {"FLAC of six channels, mixed to stereo", "six.flac",
         [&] { return tones(6, "5.1", "six.flac", "flac -s -o {out} {in}"); }, meNone},
        {"an MP4 without an audio track", "silent.m4a",
         [&] { return ffmpeg("silent.mp4", "-f lavfi -i color=c=red:s=32x32:d=1 -c:v mpeg4"); }, meNotMp4Audio},
        {"a video with sound", "film.m4b",
         [&] {
             // Two inputs, a picture and a sine: the file does hold AAC sound, yet the video track
             // makes the expected result a refusal.
             return ffmpeg("film.mp4", "-f lavfi -i color=c=red:s=32x32:d=1 -f lavfi -i sine=d=1 -c:v mpeg4 -c:a aac");
         },
         meNotMp4Audio},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Name) + " as " + row.File);
        const std::vector<uint8_t> bytes = row.Bytes();
        // A missing tool must not pass for a bad file: without opusenc the garbage row would write
        // an empty file and still get the meNotOggAudio it expects.
        ASSERT_TRUE(!bytes.empty() || std::string(row.Name) == "0 bytes") << "the tools made nothing";
        WriteFile(dir / row.File, bytes);
        std::unique_ptr<TMciDevice> device;
        const int result = Open((dir / row.File).string(), device);
        EXPECT_EQ(result, row.Expected) << ErrorText(result);
        if (result != meNone) {
            // A failed Open must leave no device behind and have a text to show.
            EXPECT_EQ(device, nullptr);
            EXPECT_FALSE(ErrorText(result).empty());
            continue;
        }
        TOpenDecoder open(dir / row.File);
        ASSERT_EQ(open.Decoder->Open(), meNone);
        if (!open.Decoder->LengthExact()) {
            EXPECT_EQ(open.Decoder->Scan(), meNone);
        }
        DecodeRest(*open.Decoder);
        // Half a file has no reference here, so it is enough that something decodes and that the
        // reading ends.
        EXPECT_GT(open.Decoder->Tell(), 0);
    }
    EXPECT_EQ(ErrorText(meNotDecodable), "The file is not an MPEG audio file");
}

} // namespace
