// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a file of one row (QUILLO_FUZZ_EXTENSION: ".opus", ".ogg", ".flac", ".m4b"),
// through what the device runs: the file checks, the row's decoder (open and probe, the scan,
// a decode to the end, a seek) and its tag reader. Nothing may crash, leak or hang; what the
// decoder reports must hold together, and these decoders' seeks land on the frame asked for.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Formats.h"
#include "FuzzCheck.h"
#include "FuzzMedia.h"
#include "Mci.h"

namespace {

std::string ScratchFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ScratchFile = ScratchFileNamed(std::string("input") + QUILLO_FUZZ_EXTENSION);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    mci::TMediaFile file;
    OpenInput(ScratchFile, data, size, file);
    const mci::TFormat* format = mci::FormatOf(ScratchFile);
    Require(format != nullptr, "the extension names a row");
    const std::unique_ptr<mci::TDecoder> decoder = format->Decoder(file.Fd());
    const int opened = decoder->Open();
    if (opened != mci::meNone) {
        Require(!mci::ErrorText(opened).empty() || opened == mci::meDecoderFailure, "a refusal has its text");
        return 0;
    }
    Require(decoder->Rate() >= 1000 && decoder->Rate() <= 768000, "a rate a file can have");
    Require(decoder->Channels() == 1 || decoder->Channels() == 2, "one or two channels");
    Require(decoder->Tell() == 0, "an opened decoder stands at 0");
    if (!decoder->LengthExact())
        decoder->Scan();
    Require(decoder->Length() >= 0, "the length is not negative");

    mci::TDecoder::TReadResult result;
    const std::vector<uint8_t> whole = DecodeToEnd(*decoder, result);
    const auto frames = int64_t(whole.size() / decoder->FrameBytes());
    if (result == mci::TDecoder::rrEnd)
        Require(decoder->Tell() == frames, "at the end the decoder stands after every sample it gave");
    if (decoder->Seek(frames / 2) != mci::meNone)
        return 0;  // a damaged file may refuse a seek, as the device then reports
    Require(decoder->Tell() == frames / 2, "a seek lands on its frame");
    const std::vector<uint8_t> rest = DecodeToEnd(*decoder, result);
    if (result == mci::TDecoder::rrEnd)
        Require(decoder->Tell() == frames / 2 + int64_t(rest.size() / decoder->FrameBytes()),
                "after a seek the decoder counts on from its frame");
    return 0;
}
