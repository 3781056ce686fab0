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
    return *std::find_if(std::begin(kGains), std::end(kGains), [&](const TSpeakerGain& g) { return g.Name == speaker; });
}

// The tone of hz in one side of interleaved stereo, over a second from half a second in: its
// amplitude and phase as a fraction of full scale.
std::complex<double> Tone(const std::vector<int16_t>& stereo, int side, double hz)
{
    std::complex<double> sum;
    for (int n = kRate / 2; n < kRate / 2 + kRate; ++n)
        sum += double(stereo[std::size_t(2 * n + side)]) * std::polar(1.0, -2 * M_PI * hz * n / kRate);
    return sum * (2.0 / kRate / 32768);
}

class TDownmixFile : public ::testing::TestWithParam<TLayoutRow> {
protected:
    void SetUp() override
    {
        const TLayoutRow& row = GetParam();
        for (const std::string& tool : {std::string("ffmpeg"), Split(row.Encode, ' ').front()})
            if (std::system(("command -v " + tool + " >/dev/null").c_str()) != 0)
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        FSpeakers = Split(row.Speakers, '+');
        std::string tones;
        for (std::size_t c = 0; c < FSpeakers.size(); ++c)
            tones += (c ? "|" : "") + std::to_string(kAmplitude) + "*sin(2*PI*" + std::to_string(ToneOf(FSpeakers, c)) + "*t)";
        const auto wav = FDir / "tones.wav";
        const std::string make = "ffmpeg -v error -y -f lavfi -i 'aevalsrc=" + tones + ":c=" + row.Layout + ":s=" +
                                 std::to_string(kRate) + ":d=" + std::to_string(kSeconds) + "' -c:a pcm_s16le '" +
                                 wav.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const std::string encode = Command(row.Encode, wav, FMedia) + " 2>/dev/null";
        ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
    }

    TScratchDir FDir;
    std::filesystem::path FMedia = FDir / (std::string("surround") + GetParam().Extension);
    std::vector<std::string> FSpeakers;
};

TEST_P(TDownmixFile, EachChannelsToneStandsAtItsGainInEachSideAndNothingElse)
{
    TOpenDecoder open(FMedia);
    ASSERT_EQ(open.Decoder->Open(), meNone);
    ASSERT_EQ(open.Decoder->Channels(), 2);
    const std::vector<int16_t> stereo = DecodeRest(*open.Decoder);
    ASSERT_GE(stereo.size(), std::size_t(2 * kRate * kSeconds));
    const double tolerance = GetParam().Tolerance;
    std::ostringstream figures;
    for (int side = 0; side < 2; ++side) {
        double sum = 0;
        for (const std::string& speaker : FSpeakers)
            sum += side ? GainOf(speaker).Right : GainOf(speaker).Left;
        std::vector<std::complex<double>> tones;
        for (std::size_t c = 0; c < FSpeakers.size(); ++c) {
            SCOPED_TRACE(FSpeakers[c] + (side ? " in the right" : " in the left"));
            const TSpeakerGain& gain = GainOf(FSpeakers[c]);
            tones.push_back(Tone(stereo, side, ToneOf(FSpeakers, c)));
            EXPECT_NEAR(std::abs(tones.back()) / kAmplitude, (side ? gain.Right : gain.Left) / sum, tolerance);
            figures << (side ? "R " : "L ") << FSpeakers[c] << " " << std::abs(tones.back()) / kAmplitude << "; ";
        }
        // Take the tones away: what is left is the codec's noise, or the clipping's distortion.
        double residue = 0;
        for (int n = kRate / 2; n < kRate / 2 + kRate; ++n) {
            double sample = stereo[std::size_t(2 * n + side)] / 32768.0;
            for (std::size_t c = 0; c < FSpeakers.size(); ++c)
                sample -= std::real(tones[c] * std::polar(1.0, 2 * M_PI * ToneOf(FSpeakers, c) * n / kRate));
            residue += sample * sample;
        }
        residue = std::sqrt(residue / kRate);
        EXPECT_LT(residue, tolerance) << (side ? "right" : "left");
        figures << (side ? "R" : "L") << " rest " << residue << "; ";
    }
    RecordProperty("levels", figures.str());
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

} // namespace
