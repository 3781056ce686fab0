// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an ".mp3", through the pieces the MP3 device opens and the decoder its thread
// runs: the file checks, the decoder's open and probe, the scan, a decode of every frame, a seek;
// and through the tag reader, whose text must be UTF-8 whatever the tag holds.
// Opening and closing an SDL output costs a tenth of a second, so none is opened here.
// Nothing may crash, leak or hang, and what the decoder reports must hold together.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzMedia.h"
#include "Mci.h"
#include "TMpegDecoder.h"

namespace {

std::string ScratchFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ScratchFile = ScratchFileNamed("input.mp3");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    mci::TMediaFile file;
    OpenInput(ScratchFile, data, size, file);
    mci::TMpegDecoder decoder(file.Fd());
    const int opened = decoder.Open();
    if (opened != mci::meNone) {
        Require(opened == mci::meNotDecodable, "bytes that are no MPEG audio say so");
        return 0;
    }
    Require(decoder.Rate() >= 8000 && decoder.Rate() <= 48000, "the rate is one MPEG audio has");
    Require(decoder.Channels() == 1 || decoder.Channels() == 2, "one or two channels");
    // libmpg123 may land a seek to 0 in a damaged file further on; the count goes from there.
    Require(decoder.Tell() >= 0, "an opened decoder stands at 0 or after");
    const int64_t start = decoder.Tell();

    // A failed scan leaves the estimate, as on the device.
    if (!decoder.LengthExact())
        decoder.Scan();
    Require(decoder.Length() >= 0, "the length is not negative");

    mci::TMpegDecoder::TReadResult result;
    const std::vector<uint8_t> whole = DecodeToEnd(decoder, result);
    const auto frames = int64_t(whole.size() / decoder.FrameBytes());
    // The device takes this as the length once a play has reached the end.
    if (result == mci::TMpegDecoder::rrEnd)
        Require(decoder.Tell() == start + frames, "at the end the decoder stands after every sample it gave");

    // In a damaged file libmpg123's seek reckons by frames that may not decode, so a seek may
    // land off its sample; the count must still go on from where it landed.
    const int64_t middle = start + frames / 2;
    Require(decoder.Seek(middle) == mci::meNone, "a seek within what decoded works");
    const int64_t landed = decoder.Tell();
    const std::vector<uint8_t> rest = DecodeToEnd(decoder, result);
    if (result == mci::TMpegDecoder::rrEnd)
        Require(decoder.Tell() == landed + int64_t(rest.size() / decoder.FrameBytes()),
                "after a seek the decoder counts on from where it landed");
    return 0;
}
