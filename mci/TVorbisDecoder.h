// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Ogg Vorbis decoder: libvorbisfile reading the file through a TBufferedReader (see
// TDecoder.h). The granule positions give the exact length and a gapless end. More than two
// channels are mixed to stereo (TDownmix.h); files of more than eight, which name no layout, or
// whose chained links differ in rate or channels, are refused.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TBufferedReader.h"
#include "TDecoder.h"
#include "TDownmix.h"

struct OggVorbis_File;

namespace mci {

class TVorbisDecoder final : public TDecoder {
public:
    explicit TVorbisDecoder(int fd);
    ~TVorbisDecoder() override;

    int Open() override;

    long Rate() const override { return FRate; }
    int Channels() const override { return FChannels; }

    bool LengthExact() override { return true; }
    int Scan() override { return 0; }
    int64_t Length() override { return FLength; }

    // ov_pcm_seek lands on the sample, decoding the packet before it for the overlap.
    int Seek(int64_t frame) override;

    TReadResult Read(uint8_t* out, std::size_t size, std::size_t& done) override;
    int64_t Tell() const override { return FNext; }

private:
    int Failure(int result, const char* reason = nullptr) const;

    TBufferedReader FReader;
    std::unique_ptr<OggVorbis_File> FFile;
    bool FOpen = false;
    long FRate = 0;
    int FChannels = 0;
    std::optional<TDownmix> FDownmix;  // with FDecoded, for more than two channels
    std::vector<int16_t> FDecoded;
    int64_t FLength = 0;
    int64_t FNext = 0;
};

} // namespace mci
