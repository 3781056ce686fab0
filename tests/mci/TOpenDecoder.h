// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A format's decoder on a file of its own, as the device holds it, and reading its sound, for the
// tests of the decoders themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Formats.h"
#include "Mci.h"
#include "TDecoder.h"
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

// Up to `frames` frames from the decoder's position, fewer where the file ends; last is what the
// last Read said.
inline std::vector<int16_t> DecodeFrames(mci::TDecoder& decoder, int64_t frames,
                                         mci::TDecoder::TReadResult* last = nullptr)
{
    std::vector<int16_t> samples;
    uint8_t chunk[12000];
    const auto wanted = std::size_t(frames) * std::size_t(decoder.Channels());
    std::size_t done = 0;
    mci::TDecoder::TReadResult result = mci::TDecoder::rrData;
    while (samples.size() < wanted &&
           (result = decoder.Read(chunk, std::min(sizeof chunk, (wanted - samples.size()) * 2), done)) ==
               mci::TDecoder::rrData) {
        const auto* from = reinterpret_cast<const int16_t*>(chunk);
        samples.insert(samples.end(), from, from + done / 2);
    }
    if (last)
        *last = result;
    return samples;
}

// Everything from the decoder's position to the end; stops at 10 minutes of sound, so a decoder
// that never ends fails instead of hanging.
inline std::vector<int16_t> DecodeRest(mci::TDecoder& decoder, mci::TDecoder::TReadResult* last = nullptr)
{
    return DecodeFrames(decoder, 600 * decoder.Rate(), last);
}

} // namespace mcitest
