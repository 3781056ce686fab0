// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMpegDecoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "Mci.h"
#include "MciDrivers.h"
#include "MpegHandle.h"

namespace mci {

namespace {

// 32 MPEG frames of MPEG-1 layer III: more than a bit reservoir (511 bytes) can reach back even
// at the lowest bit rate, plus the MPEG frames the transforms overlap with.
constexpr int64_t kPrerollFrames = 32 * 1152;

// Tags are of no use here; skipping an ID3v2 tag unparsed is quicker for a huge one.
constexpr long kFlags = MPG123_QUIET | MPG123_SKIP_ID3V2;

} // namespace

TMpegDecoder::TMpegDecoder(int fd) : FFd(fd), FReader(fd) {}

TMpegDecoder::~TMpegDecoder()
{
    if (FHandle) {
        mpg123_close(FHandle);
        mpg123_delete(FHandle);
    }
}

// The one place a libmpg123 failure becomes our code: a file the system could not read is the
// reader's fault, anything else while probing means the bytes are not MPEG audio.
int TMpegDecoder::Failure(int result) const
{
    if (FReader.Error() != 0) {
        ReportFailure("the system", "cannot read the file", std::strerror(FReader.Error()));
        return meCannotRead;
    }
    ReportFailure("libmpg123", "cannot decode", mpg123_plain_strerror(result));
    return result == MPG123_OUT_OF_MEM || result == MPG123_BAD_HANDLE ? meDecoderFailure : meNotDecodable;
}

int TMpegDecoder::Open()
{
    THandle handle;
    int result = OpenHandle(FReader, kFlags | MPG123_GAPLESS, handle);
    FHandle = handle.release();
    if (result != MPG123_OK)
        return Failure(result);
    int encoding = 0;
    if ((result = mpg123_getformat(FHandle, &FRate, &FChannels, &encoding)) != MPG123_OK)
        return Failure(result);
    // One output format for the whole file, so the audio callback never meets a change.
    if (mpg123_format_none(FHandle) != MPG123_OK ||
        mpg123_format(FHandle, FRate, FChannels, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return meDecoderFailure;
    if (!DecodesSome())
        return FReader.Error() != 0 ? meCannotRead : meNotDecodable;
    return Seek(0);
}

// libmpg123 reads the LAME tag's encoder delay only from a tag that also counts the MPEG frames;
// any other file's length is an estimate from its size until it has been scanned.
bool TMpegDecoder::LengthExact()
{
    long encoderDelay = -1;
    return FScanned || (mpg123_getstate(FHandle, MPG123_ENC_DELAY, &encoderDelay, nullptr) == MPG123_OK &&
                        encoderDelay >= 0);
}

int TMpegDecoder::Scan()
{
    const int64_t at = FNext;
    int64_t frames = 0;
    const int result = IndexFrames(frames);
    if (result != meNone)
        return result;
    FScanned = true;
    FLength = DecodedEnd(frames);
    return Seek(at);
}

// mpg123_scan on our own handle would, where the header counts more MPEG frames than the file
// holds (GStreamer's xingmux counts its own Xing frame), switch the start and end trims off and move
// every later position. So a second handle without trims scans the file and lends its index.
int TMpegDecoder::IndexFrames(int64_t& untrimmed)
{
    TBufferedReader reader(FFd);
    THandle scanner;
    int result = OpenHandle(reader, kFlags, scanner);
    if (result == MPG123_OK && (result = mpg123_scan(scanner.get())) == MPG123_OK)
        untrimmed = std::max<int64_t>(0, mpg123_length(scanner.get()));
    off_t* offsets = nullptr;
    off_t step = 0;
    std::size_t fill = 0;
    if (result == MPG123_OK && (result = mpg123_index(scanner.get(), &offsets, &step, &fill)) == MPG123_OK)
        result = mpg123_set_index(FHandle, offsets, step, fill);
    if (result == MPG123_OK)
        return meNone;
    return reader.Error() != 0 ? meCannotRead : Failure(result);
}

// Where our handle's own gapless decode ends, found by decoding the last MPEG frames: the length
// the headers imply is wrong when their count is. Trims only shorten the untrimmed count.
int64_t TMpegDecoder::DecodedEnd(int64_t untrimmed)
{
    const off_t given = mpg123_length(FHandle);
    const int64_t claimed = given < 0 ? untrimmed : std::min<int64_t>(untrimmed, given);
    const int64_t mpegFrame = std::max(1, mpg123_spf(FHandle));  // PCM frames in one
    uint8_t discard[16384];
    for (int64_t back = 4 * mpegFrame;; back *= 4) {
        const int64_t from = std::max<int64_t>(0, claimed - back);
        const off_t landed = mpg123_seek(FHandle, off_t(from), SEEK_SET);
        if (landed < 0)
            return claimed;
        FNext = int64_t(landed);
        std::size_t done = 0;
        while (Read(discard, sizeof discard, done) == rrData) {
        }
        // Nothing came: the count was past the real end, so go further back.
        if (FNext > int64_t(landed) || from == 0)
            return FNext;
    }
}

int64_t TMpegDecoder::Length()
{
    if (FScanned)
        return FLength;
    const off_t length = mpg123_length(FHandle);
    return length < 0 ? 0 : int64_t(length);
}

// libmpg123 lands on the frame, but the first MPEG frames after its seek point can decode a little
// differently (a bit reservoir reaching back further than its pre-frames, the filter bank's
// history). So seek earlier and decode up to the frame: by then the decoder holds exactly the
// state a decode from the start would.
int TMpegDecoder::Seek(int64_t frame)
{
    const int64_t from = std::max<int64_t>(0, frame - kPrerollFrames);
    // Without the scan's index, libmpg123 walks every MPEG frame up to the target on each seek,
    // which is slower than one scan of the whole file. A failed scan only costs that speed.
    if (from > 0 && !FScanned)
        Scan();
    const off_t result = mpg123_seek(FHandle, off_t(from), SEEK_SET);
    if (result < 0)
        return Failure(int(result));
    FNext = int64_t(result);
    DropUntil(frame);
    return meNone;
}

TMpegDecoder::TReadResult TMpegDecoder::Read(uint8_t* out, std::size_t size, std::size_t& done)
{
    done = 0;
    int result;
    do
        result = mpg123_read(FHandle, out, size, &done);
    while (result == MPG123_NEW_FORMAT && done == 0);
    FNext += int64_t(done / FrameBytes());
    if (done > 0 || result == MPG123_OK)
        return rrData;
    if (result == MPG123_DONE)
        return rrEnd;
    Failure(result);
    return rrError;
}

std::unique_ptr<TDecoder> MakeMpegDecoder(int fd)
{
    return std::make_unique<TMpegDecoder>(fd);
}

} // namespace mci
