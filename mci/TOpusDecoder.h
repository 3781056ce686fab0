// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Opus decoder: libopusfile reading an Ogg Opus file through a TBufferedReader, always at
// 48 kHz as Opus decodes (see TDecoder.h). The library drops the pre-skip and trims the end to the
// last page's granule position, so the timeline is gapless and its length exact from the start.
// More than two channels, in the Vorbis order of mapping family 1, are mixed to stereo
// (TDownmix.h), as are the links of a chained file whose links differ in their counts. The
// library opens no other family of more channels: family 255 names no layout.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "TBufferedReader.h"
#include "TDecoder.h"
#include "TDownmix.h"
#include "TPcmBlock.h"

struct OggOpusFile;

namespace mci {

class TOpusDecoder final : public TDecoder {
public:
    explicit TOpusDecoder(int fd);
    ~TOpusDecoder() override;

    // Reads the headers of every link and decodes a packet to prove the file is Ogg Opus.
    int Open() override;

    long Rate() const override { return 48000; }
    int Channels() const override { return FChannels; }

    bool LengthExact() override { return true; }
    int Scan() override { return 0; }
    int64_t Length() override { return FLength; }

    // op_pcm_seek lands on the sample; seeking 2 s earlier and decoding up to it gives the sound a
    // decode from the start gives.
    int Seek(int64_t frame) override;

    TReadResult Read(uint8_t* out, std::size_t size, std::size_t& done) override;
    int64_t Tell() const override { return FNext; }

private:
    int Failure(int result) const;
    TReadResult ReadMixed(uint8_t* out, std::size_t size, std::size_t& done);

    TBufferedReader FReader;
    OggOpusFile* FFile = nullptr;
    int FChannels = 0;
    bool FMixed = false;  // links of more than two channels, or of differing counts
    std::optional<TDownmix> FDownmix;  // for the link read last
    std::vector<int16_t> FDecoded;     // a packet of it
    TPcmBlock FPending;                // the packet mixed, from FNext on
    int64_t FLength = 0;
    int64_t FNext = 0;
};

} // namespace mci
