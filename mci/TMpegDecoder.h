// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MPEG audio decoder (layers I to III): one libmpg123 handle reading one file through a
// TBufferedReader, decoding gaplessly in the file's own rate and channel count (see TDecoder.h).
// "Frame" alone is a PCM frame; an MPEG frame is named so.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "TBufferedReader.h"
#include "TDecoder.h"

struct mpg123_handle_struct;

namespace mci {

class TMpegDecoder final : public TDecoder {
public:
    explicit TMpegDecoder(int fd);
    ~TMpegDecoder() override;

    // Opens the stream, fixes the output format and decodes an MPEG frame to prove the file is
    // MPEG audio, then stands at 0. 0 or a TMciError.
    int Open() override;

    long Rate() const override { return FRate; }
    int Channels() const override { return FChannels; }

    // True when Length() is exact: the file's LAME tag counts its MPEG frames (believed, as
    // libmpg123 believes it), or Scan() has run.
    bool LengthExact() override;
    // Reads every MPEG frame header once so the length is exact and seeks find their MPEG frame at
    // once. Keeps the position and the gapless timeline the headers gave, whatever count they hold.
    int Scan() override;
    int64_t Length() override;

    // The first seek past the start scans the file, so later ones find their MPEG frame at once.
    int Seek(int64_t frame) override;

    TReadResult Read(uint8_t* out, std::size_t size, std::size_t& done) override;
    // Where the last seek landed plus what Read gave since.
    int64_t Tell() const override { return FNext; }

private:
    int Failure(int result) const;
    int IndexFrames(int64_t& untrimmed);
    int64_t DecodedEnd(int64_t untrimmed);

    int FFd;
    TBufferedReader FReader;
    mpg123_handle_struct* FHandle = nullptr;
    long FRate = 0;
    int FChannels = 0;
    bool FScanned = false;
    int64_t FLength = 0;  // once scanned
    // Counted here: libmpg123's own count goes on over a frame it drops for a broken header,
    // so it would run ahead of the sound.
    int64_t FNext = 0;
};

} // namespace mci
