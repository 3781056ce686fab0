// SPDX-License-Identifier: GPL-3.0-or-later
// Ten-hour books: the length and resumes at 9 h 59 min and mid-file, to the sample. Encoding ten
// hours takes minutes, so the books repeat one encoded piece (LongBooks.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "LongBooks.h"
#include "TOpenDecoder.h"
#include "TestMedia.h"
#include "TestSound.h"

using namespace mci;
using namespace mcitest;

namespace {

constexpr int64_t kTenHours = 10 * 3600;
constexpr int64_t kNineFiftyNine = 9 * 3600 + 59 * 60;

// A ten-hour book at 8 kHz: silence, then the signal at 9 h 59 min. FLAC writes it in about two
// seconds, from a pipe and so without a seek table: libFLAC finds the frame by bisecting the file,
// and it plays the signal to the bit.
TEST(TLongBook, ResumeAtNineHoursFiftyNineMinutesPlaysTheReference)
{
    TScratchDir dir;
    const TMp3Format format{8000, 1, 3.0};
    const int64_t silence = int64_t(format.Rate) * kNineFiftyNine;
    const auto pcm = dir / "end.raw";
    const std::vector<int16_t> signal = Signal(format);
    WriteFile(pcm, {reinterpret_cast<const uint8_t*>(signal.data()),
                    reinterpret_cast<const uint8_t*>(signal.data() + signal.size())});
    const auto book = dir / "book.flac";
    const std::string command = "(head -c " + std::to_string(silence * 2) + " /dev/zero; cat '" + pcm.string() +
                                "') | flac -s -0 --force-raw-format --endian=little --sign=signed --channels=1 "
                                "--bps=16 --sample-rate=8000 -o '" + book.string() + "' -";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    TOpenDecoder open(book);
    ASSERT_EQ(open.Decoder->Open(), meNone);
    EXPECT_EQ(open.Decoder->Length(), silence + int64_t(signal.size()));
    for (const int64_t into : {int64_t(0), int64_t(1), int64_t(12345)}) {
        SCOPED_TRACE(into);
        ASSERT_EQ(open.Decoder->Seek(silence + into), meNone);
        ExpectSameSound(DecodeRest(*open.Decoder), {signal.begin() + into, signal.end()});
    }
}

// The lossy formats: a piece of the signal, encoded once and repeated into a book of ten hours.
struct TBookRow {
    TEncoder Piece;
    const char* Extension;  // the book's
    void (*Repeat)(const std::filesystem::path& piece, const std::filesystem::path& book, int times);
};

void PrintTo(const TBookRow& row, std::ostream* out)
{
    *out << row.Piece.Name;
}

// Mono at low rates keeps the books small: 23 to 73 MB.
const TBookRow kBooks[] = {
    {{"Opus", ".opus", 48000, 1, "opusenc --quiet --bitrate 16 {in} {out}", "opusdec --quiet --no-dither {in} -", true},
     ".opus", WriteRepeatedOgg},
    {{"Vorbis", ".ogg", 8000, 1, "oggenc -Q -q 0 -o {out} {in}", "oggdec -Q --raw -o - {in}", true}, ".ogg",
     WriteRepeatedOgg},
    {{"M4b", ".aac", 8000, 1, "ffmpeg -v error -i {in} -c:a aac -aac_pns 0 -b:a 16k -f adts {out}",
      "ffmpeg -v error -i {in} -f s16le -", false},
     ".m4b", WriteRepeatedAdtsInMp4},
};

std::vector<int16_t> Slice(const TPcm& pcm, int64_t frame, int64_t frames)
{
    const auto at = pcm.Samples.begin() + std::ptrdiff_t(std::clamp<int64_t>(frame, 0, pcm.Frames()) * pcm.Channels);
    const auto end = pcm.Samples.begin() + std::ptrdiff_t(std::min(frame + frames, pcm.Frames()) * pcm.Channels);
    return {at, std::max(at, end)};
}

class TTenHourBook : public ::testing::TestWithParam<TBookRow> {};

// The reference decoders read from the start only, and ten hours take opusdec a minute or more.
// But a decoder's state after a few seconds of a piece no longer holds anything of what came
// before it, so from its second piece on a book of three decodes as the ten-hour book does from
// its second piece on, whole pieces apart: the short book's reference stands for the long one's.
TEST_P(TTenHourBook, LengthAndResumesAreTheReferences)
{
    const TBookRow& row = GetParam();
    TScratchDir dir;
    const auto piece = dir / (std::string("piece") + row.Piece.Extension);
    if (const std::string missing = Encode(row.Piece, piece, 30.0); !missing.empty())
        GTEST_SKIP() << missing;
    const auto book = [&](int times) {
        const auto path = dir / (std::to_string(times) + row.Extension);
        row.Repeat(piece, path, times);
        return path;
    };
    const auto reference = [&](const std::filesystem::path& path) {
        return DecodeWith(Command(row.Piece.Decode, path), row.Piece.Rate, row.Piece.Channels);
    };
    const auto threeBook = book(3);
    const TPcm three = reference(threeBook);
    const int64_t period = three.Frames() - reference(book(2)).Frames();
    ASSERT_GT(period, row.Piece.Rate * 20);
    ASSERT_EQ(SoundDifference(Slice(three, period, period / 2), Slice(three, 2 * period, period / 2)), "")
        << "the reference decodes the second piece and the third alike";
    {
        TOpenDecoder open(threeBook);
        ASSERT_EQ(open.Decoder->Open(), meNone);
        EXPECT_EQ(open.Decoder->Length(), three.Frames());
    }

    const int times = int((kTenHours * row.Piece.Rate + period - 1) / period);
    const int64_t length = three.Frames() + (times - 3) * period;
    TOpenDecoder open(book(times));
    TDecoder& decoder = *open.Decoder;
    ASSERT_EQ(decoder.Open(), meNone);
    EXPECT_TRUE(decoder.LengthExact());
    EXPECT_EQ(decoder.Length(), length);
    const int64_t rate = row.Piece.Rate;
    for (const int64_t place : {kNineFiftyNine * rate, length - rate / 2, length / 2 + 12345}) {
        SCOPED_TRACE("frame " + std::to_string(place));
        ASSERT_EQ(decoder.Seek(place), meNone);
        EXPECT_EQ(decoder.Tell(), place);
        // The same place in the short book: in its second piece, or in its third at the end.
        const int64_t same = place - std::clamp<int64_t>(place / period - 1, 0, times - 3) * period;
        TDecoder::TReadResult last;
        ExpectSameSound(DecodeFrames(decoder, rate, &last), Slice(three, same, rate));
        if (place + rate > length) {
            EXPECT_EQ(last, TDecoder::rrEnd);
            EXPECT_EQ(decoder.Tell(), length);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TTenHourBook, ::testing::ValuesIn(kBooks),
                         [](const auto& row) { return std::string(row.param.Piece.Name); });

} // namespace
