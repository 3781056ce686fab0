// SPDX-License-Identifier: GPL-3.0-or-later
// Files of more than two channels, played as stereo. Each is made here by its format's encoder
// from a WAV of ffmpeg's in which every channel holds a tone of its own near full scale. Decoded,
// each tone stands in each side at the standard downmix's gain for its channel (the centre and the
// surrounds at -3 dB, a back centre at -6 dB, the LFE left out, each side's gains scaled to sum to
// 1) and nothing else does: no clipping, though an unscaled mix would pass full scale twice over.
// The length and every seek are as exact as a stereo file's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Mci.h"
#include "TOpenDecoder.h"
#include "TestMedia.h"
#include "TestSound.h"

using namespace mci;
using namespace mcitest;

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 3;
constexpr double kAmplitude = 0.9;  // of full scale, in every channel

struct TSpeakerGain {
    std::string Name;  // as ffmpeg names it
    double Left;
    double Right;
};

constexpr double kMinus3dB = 0.70710678118654752;

const TSpeakerGain kGains[] = {
    {"FL", 1, 0},         {"FR", 0, 1},         {"FC", kMinus3dB, kMinus3dB}, {"LFE", 0, 0}, {"BL", kMinus3dB, 0},
    {"BR", 0, kMinus3dB}, {"BC", 0.5, 0.5},     {"SL", kMinus3dB, 0},         {"SR", 0, kMinus3dB},
};

struct TLayoutRow {
    const char* Name;
    const char* Extension;
    const char* Layout;    // ffmpeg's name of it
    const char* Speakers;  // the WAV's channels in order, as ffmpeg -layouts lists them
    const char* Encode;    // {in} the WAV, {out} the file made
    double Tolerance;      // of a tone's level and of what is not the tones, of full scale
};

void PrintTo(const TLayoutRow& row, std::ostream* out)
{
    *out << row.Name;
}

// FLAC's orders for three to eight channels; Vorbis's and Opus's, which oggenc and opusenc reorder
// the WAV's channels into; AAC's through FFmpeg.
const TLayoutRow kRows[] = {
    {"Flac30", ".flac", "3.0", "FL+FR+FC", "flac -s -o {out} {in}", 0.001},
    {"FlacQuad", ".flac", "quad", "FL+FR+BL+BR", "flac -s -o {out} {in}", 0.001},
    {"Flac50", ".flac", "5.0", "FL+FR+FC+BL+BR", "flac -s -o {out} {in}", 0.001},
    {"Flac51", ".flac", "5.1", "FL+FR+FC+LFE+BL+BR", "flac -s -o {out} {in}", 0.001},
    {"Flac61", ".flac", "6.1", "FL+FR+FC+LFE+BC+SL+SR", "flac -s -o {out} {in}", 0.001},
    {"Flac71", ".flac", "7.1", "FL+FR+FC+LFE+BL+BR+SL+SR", "flac -s -o {out} {in}", 0.001},
    {"Vorbis30", ".ogg", "3.0", "FL+FR+FC", "oggenc -Q -q 6 -o {out} {in}", 0.01},
    {"Vorbis51", ".ogg", "5.1", "FL+FR+FC+LFE+BL+BR", "oggenc -Q -q 6 -o {out} {in}", 0.01},
    {"Vorbis71", ".ogg", "7.1", "FL+FR+FC+LFE+BL+BR+SL+SR", "oggenc -Q -q 6 -o {out} {in}", 0.01},
    {"Opus51", ".opus", "5.1", "FL+FR+FC+LFE+BL+BR", "opusenc --quiet --bitrate 320 {in} {out}", 0.01},
    {"Opus71", ".opus", "7.1", "FL+FR+FC+LFE+BL+BR+SL+SR", "opusenc --quiet --bitrate 400 {in} {out}", 0.01},
    {"M4a51", ".m4a", "5.1", "FL+FR+FC+LFE+BL+BR", "ffmpeg -v error -i {in} -c:a aac -aac_pns 0 -b:a 768k {out}", 0.01},
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// Each channel's tone: the LFE's low, as encoders keep only that of it; the others apart enough
// for an encoder's bands, each a whole number of cycles a second.
double ToneOf(const std::vector<std::string>& speakers, std::size_t channel)
{
    return speakers[channel] == "LFE" ? 60 : 300 + 200 * double(channel);
}

const TSpeakerGain& GainOf(const std::string& speaker)
{
    return *std::find_if(std::begin(kGains), std::end(kGains),
                         [&](const TSpeakerGain& gain) { return gain.Name == speaker; });
}

// The tone of hz in one side of interleaved stereo, over a second from half a second after frame
// first: its amplitude and phase as a fraction of full scale.
std::complex<double> Tone(const std::vector<int16_t>& stereo, int64_t first, int side, double hz)
{
    std::complex<double> sum;
    for (int64_t n = first + kRate / 2; n < first + kRate / 2 + kRate; ++n)
        sum += double(stereo[std::size_t(2 * n + side)]) * std::polar(1.0, -2 * M_PI * hz * double(n) / kRate);
    return sum * (2.0 / kRate / 32768);
}

// The tools the row needs that are not installed, in words; "" when none.
std::string MissingTool(const TLayoutRow& row)
{
    for (const std::string& tool : {std::string("ffmpeg"), Split(row.Encode, ' ').front()})
        if (std::system(("command -v " + tool + " >/dev/null").c_str()) != 0)
            return tool + " is missing (scripts/setup installs it)";
    return {};
}

// kSeconds of the row's tones as a WAV of ffmpeg's, then encoded by the row's encoder into out.
void MakeTones(const TLayoutRow& row, const std::filesystem::path& out)
{
    const std::vector<std::string> speakers = Split(row.Speakers, '+');
    std::string tones;
    for (std::size_t c = 0; c < speakers.size(); ++c)
        tones += (c ? "|" : "") + std::to_string(kAmplitude) + "*sin(2*PI*" + std::to_string(ToneOf(speakers, c)) +
                 "*t)";
    const std::filesystem::path wav = out.string() + ".wav";
    const std::string make = "ffmpeg -v error -y -f lavfi -i 'aevalsrc=" + tones + ":c=" + row.Layout + ":s=" +
                             std::to_string(kRate) + ":d=" + std::to_string(kSeconds) + "' -c:a pcm_s16le '" +
                             wav.string() + "' && " + Command(row.Encode, wav, out) + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
}

// The row's tones in decoded stereo from frame first: each at its channel's gain in each side,
// nothing else beside them; what was measured, in words.
std::string ExpectLevels(const TLayoutRow& row, const std::vector<int16_t>& stereo, int64_t first)
{
    const std::vector<std::string> speakers = Split(row.Speakers, '+');
    std::ostringstream figures;
    for (int side = 0; side < 2; ++side) {
        double sum = 0;
        for (const std::string& speaker : speakers)
            sum += side ? GainOf(speaker).Right : GainOf(speaker).Left;
        std::vector<std::complex<double>> tones;
        for (std::size_t c = 0; c < speakers.size(); ++c) {
            SCOPED_TRACE(speakers[c] + (side ? " in the right" : " in the left"));
            const TSpeakerGain& gain = GainOf(speakers[c]);
            tones.push_back(Tone(stereo, first, side, ToneOf(speakers, c)));
            EXPECT_NEAR(std::abs(tones.back()) / kAmplitude, (side ? gain.Right : gain.Left) / sum, row.Tolerance);
            figures << (side ? "R " : "L ") << speakers[c] << " " << std::abs(tones.back()) / kAmplitude << "; ";
        }
        // Take the tones away: what is left is the codec's noise, or the clipping's distortion.
        double residue = 0;
        for (int64_t n = first + kRate / 2; n < first + kRate / 2 + kRate; ++n) {
            double sample = stereo[std::size_t(2 * n + side)] / 32768.0;
            for (std::size_t c = 0; c < speakers.size(); ++c)
                sample -= std::real(tones[c] * std::polar(1.0, 2 * M_PI * ToneOf(speakers, c) * double(n) / kRate));
            residue += sample * sample;
        }
        residue = std::sqrt(residue / kRate);
        EXPECT_LT(residue, row.Tolerance) << (side ? "right" : "left");
        figures << (side ? "R" : "L") << " rest " << residue << "; ";
    }
    return figures.str();
}

class TDownmixFile : public ::testing::TestWithParam<TLayoutRow> {
protected:
    void SetUp() override
    {
        if (const std::string missing = MissingTool(GetParam()); !missing.empty())
            GTEST_SKIP() << missing;
        MakeTones(GetParam(), FMedia);
    }

    TScratchDir FDir;
    std::filesystem::path FMedia = FDir / (std::string("surround") + GetParam().Extension);
};

TEST_P(TDownmixFile, EachChannelsToneStandsAtItsGainInEachSideAndNothingElse)
{
    TOpenDecoder open(FMedia);
    ASSERT_EQ(open.Decoder->Open(), meNone);
    ASSERT_EQ(open.Decoder->Channels(), 2);
    const std::vector<int16_t> stereo = DecodeRest(*open.Decoder);
    ASSERT_GE(stereo.size(), std::size_t(2 * kRate * kSeconds));
    RecordProperty("levels", ExpectLevels(GetParam(), stereo, 0));
}

// As the stereo rows: the signal's length, and each seek alone the
// decode from the start's samples from its frame, forwards and back.
TEST_P(TDownmixFile, LengthAndSeeksAreExactAsAStereoFilesAre)
{
    TOpenDecoder open(FMedia);
    TDecoder& decoder = *open.Decoder;
    ASSERT_EQ(decoder.Open(), meNone);
    EXPECT_EQ(decoder.Rate(), kRate);
    EXPECT_TRUE(decoder.LengthExact());
    const int64_t length = int64_t(kRate) * kSeconds;
    EXPECT_EQ(decoder.Length(), length);
    const std::vector<int16_t> whole = DecodeRest(decoder);
    EXPECT_EQ(int64_t(whole.size()) / 2, length);
    EXPECT_EQ(decoder.Tell(), length);
    const int64_t places[] = {1, kRate / 3, length / 2 + 17, length - kRate / 10, length - 1, length, length * 3 / 4,
                              kRate * 3 / 2 + 1, 0};
    for (const int64_t place : places) {
        SCOPED_TRACE("frame " + std::to_string(place));
        ASSERT_EQ(decoder.Seek(place), meNone);
        EXPECT_EQ(decoder.Tell(), place);
        ExpectSameSound(DecodeRest(decoder), {whole.begin() + std::ptrdiff_t(2 * place), whole.end()});
        EXPECT_EQ(decoder.Tell(), length);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TDownmixFile, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.Name); });

// Links that differ in their channels, as a tool joining episodes leaves them: one stereo stream,
// the mono link's tone at full gain in both sides, the 5.1 link's tones at their gains, the
// length both links', and every seek exact, across the join too.
TEST(TDownmixChain, MonoThenSurroundOpusLinksPlayAsOneStereoStream)
{
    const TLayoutRow mono = {"OpusMono", ".opus", "mono", "FC", "opusenc --quiet --bitrate 64 {in} {out}", 0.01};
    const TLayoutRow& surround = *std::find_if(std::begin(kRows), std::end(kRows), [](const TLayoutRow& row) {
        return std::string(row.Name) == "Opus51";
    });
    if (const std::string missing = MissingTool(surround); !missing.empty())
        GTEST_SKIP() << missing;
    TScratchDir dir;
    MakeTones(mono, dir / "mono.opus");
    MakeTones(surround, dir / "surround.opus");
    std::vector<uint8_t> chained = ReadFile(dir / "mono.opus");
    const std::vector<uint8_t> second = ReadFile(dir / "surround.opus");
    chained.insert(chained.end(), second.begin(), second.end());
    WriteFile(dir / "chained.opus", chained);

    TOpenDecoder open(dir / "chained.opus");
    TDecoder& decoder = *open.Decoder;
    ASSERT_EQ(decoder.Open(), meNone);
    ASSERT_EQ(decoder.Channels(), 2);
    const int64_t join = int64_t(kRate) * kSeconds;
    EXPECT_EQ(decoder.Length(), 2 * join);
    const std::vector<int16_t> whole = DecodeRest(decoder);
    ASSERT_EQ(int64_t(whole.size()) / 2, 2 * join);
    ExpectLevels(mono, whole, 0);
    ExpectLevels(surround, whole, join);
    for (const int64_t place : {join - 1, join, join + 17, join / 2, 2 * join - 1000, int64_t(0)}) {
        SCOPED_TRACE("frame " + std::to_string(place));
        ASSERT_EQ(decoder.Seek(place), meNone);
        ExpectSameSound(DecodeRest(decoder), {whole.begin() + std::ptrdiff_t(2 * place), whole.end()});
    }
}

} // namespace
