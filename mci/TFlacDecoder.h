// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FLAC decoder: libFLAC's stream decoder reading the file through its own stdio stream on a
// duplicate of the descriptor (see TDecoder.h). libFLAC pushes whole blocks; what Read has not
// handed out yet waits in FPending. Samples of more than 16 bits are cut to 16, fewer are scaled
// up; more than two channels are mixed to stereo in FLAC's order of them (TDownmix.h).
//
// The length is STREAMINFO's sample count; a file whose STREAMINFO leaves it out (a stream
// encoded on the fly) is counted by Scan.

#include <FLAC/stream_decoder.h>  // its types are unnamed structs, which cannot be declared ahead

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "TDecoder.h"
#include "TDownmix.h"
#include "TPcmBlock.h"

namespace mci {

class TFlacDecoder final : public TDecoder {
public:
    explicit TFlacDecoder(int fd);
    ~TFlacDecoder() override;

    int Open() override;

    long Rate() const override { return FRate; }
    int Channels() const override { return FChannels; }

    bool LengthExact() override { return FLength > 0; }
    int Scan() override;
    int64_t Length() override { return FLength; }

    // FLAC__stream_decoder_seek_absolute decodes the block holding the frame and starts there.
    int Seek(int64_t frame) override;

    TReadResult Read(uint8_t* out, std::size_t size, std::size_t& done) override;
    int64_t Tell() const override { return FNext; }

    // libFLAC's callbacks, on the thread that called into the decoder.
    void Block(const FLAC__Frame& frame, const int32_t* const* channels);
    void Metadata(const FLAC__StreamMetadata& metadata);

private:
    int Failure(const char* reason) const;
    bool Refill();

    int FFd;
    FLAC__StreamDecoder* FDecoder = nullptr;
    long FRate = 0;
    int FFileChannels = 0;  // STREAMINFO's
    int FChannels = 0;
    std::optional<TDownmix> FDownmix;  // with FDecoded, for more than two channels
    std::vector<int16_t> FDecoded;
    unsigned FBits = 0;
    int64_t FLength = 0;
    int64_t FNext = 0;
    TPcmBlock FPending;  // from FNext on
};

} // namespace mci
