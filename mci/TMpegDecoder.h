// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One libmpg123 handle reading one file through a TBufferedReader, decoding gaplessly to signed
// 16-bit samples in the file's own rate and channel count. Used by one thread at a time.
// Sample positions count frames of samples (one per channel) from the music's first.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "TBufferedReader.h"

struct mpg123_handle_struct;

namespace mci {

class TMpegDecoder {
public:
    explicit TMpegDecoder(int fd);
    TMpegDecoder(const TMpegDecoder&) = delete;
    TMpegDecoder& operator=(const TMpegDecoder&) = delete;
    ~TMpegDecoder();

    // Opens the stream, fixes the output format and decodes one frame to prove the file is MPEG
    // audio, then stands at 0. 0 or a TMciError.
    int Open();

    long Rate() const { return FRate; }
    int Channels() const { return FChannels; }
    std::size_t FrameBytes() const { return std::size_t(FChannels) * 2; }

    // True when Length() is exact: the file's LAME tag counts its frames (believed, as libmpg123
    // believes it), or Scan() has run.
    bool LengthExact();
    // Reads every frame header once so the length is exact and seeks find their frame at once.
    // Keeps the position and the gapless timeline the headers gave, whatever count they hold.
    int Scan();
    int64_t Length();

    // Sample-exact: decoding on from here gives what decoding from 0 gives at that sample. The
    // first seek past the start scans the file, so later ones find their frame at once.
    int Seek(int64_t sample);

    enum TReadResult { rrData, rrEnd, rrError };
    // Decodes up to size bytes (whole sample frames) into out; done says how many came.
    TReadResult Read(uint8_t* out, std::size_t size, std::size_t& done);
    // The sample the next Read starts at: where the last seek landed plus what Read gave since.
    int64_t Tell() const { return FNext; }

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
