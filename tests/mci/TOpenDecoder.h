// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A format's decoder on a file of its own, as the device holds it, and reading it to the end, for
// the tests of the decoders themselves.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "Formats.h"
#include "Mci.h"
#include "TMediaFile.h"

namespace mcitest {

// The row's decoder on a file of its own, as the device holds it.
struct TOpenDecoder {
    explicit TOpenDecoder(const std::filesystem::path& path)
    {
        EXPECT_EQ(File.Open(path.string()), mci::meNone);
        const mci::TFormat* format = mci::FormatOf(path.string());
        EXPECT_NE(format, nullptr);
        if (format)
            Decoder = format->Decoder(File.Fd());
    }
    mci::TMediaFile File;
    std::unique_ptr<mci::TDecoder> Decoder;
};

// Everything from the decoder's position to the end; stops at 10 minutes of sound, so a decoder
// that never ends fails instead of hanging.
inline std::vector<int16_t> DecodeRest(mci::TDecoder& decoder, mci::TDecoder::TReadResult* last = nullptr)
{
    std::vector<int16_t> samples;
    uint8_t chunk[12000];
    std::size_t done = 0;
    mci::TDecoder::TReadResult result;
    while ((result = decoder.Read(chunk, sizeof chunk, done)) == mci::TDecoder::rrData &&
           samples.size() < std::size_t(600 * decoder.Rate() * decoder.Channels())) {
        const auto* from = reinterpret_cast<const int16_t*>(chunk);
        samples.insert(samples.end(), from, from + done / 2);
    }
    if (last)
        *last = result;
    return samples;
}

} // namespace mcitest
