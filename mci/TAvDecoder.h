// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MPEG-4 audio decoder: libavformat demuxing an MP4 (M4A, M4B) or ADTS (AAC) file that it reads
// through a TBufferedReader, libavcodec decoding its audio track, libswresample making signed
// 16 bits of it (and stereo of more than two channels); see TDecoder.h.
//
// The timeline is libavformat's: an MP4's edit list names the encoder's priming, which libavcodec
// drops, and the end, past which Read hands out nothing; an ADTS file has neither and plays whole.
// Positions come from the frames' timestamps, so a seek lands on the sample whatever the packets'
// sizes.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "TBufferedReader.h"
#include "TDecoder.h"
#include "TPcmBlock.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

namespace mci {

struct TAvFree {
    void operator()(AVIOContext* io) const;
    void operator()(AVFormatContext* format) const;
    void operator()(AVCodecContext* codec) const;
    void operator()(AVPacket* packet) const;
    void operator()(AVFrame* frame) const;
    void operator()(SwrContext* resampler) const;
};

class TAvDecoder final : public TDecoder {
public:
    explicit TAvDecoder(int fd);
    ~TAvDecoder() override;

    // Opens the container, finds its audio track (refusing a file with video) and decodes a
    // frame, whose format is the output's.
    int Open() override;

    long Rate() const override { return FRate; }
    int Channels() const override { return FChannels; }

    // True for an MP4, whose index gives the length; an ADTS file is counted by Scan.
    bool LengthExact() override { return FLengthExact; }
    // Reads every packet's header, not decoding: each gives its count of samples.
    int Scan() override;
    int64_t Length() override { return FLength; }

    // Seeks to a packet well before the frame; Read decodes from there and drops what comes
    // before the frame by the frames' timestamps.
    int Seek(int64_t frame) override;

    TReadResult Read(uint8_t* out, std::size_t size, std::size_t& done) override;
    int64_t Tell() const override { return FNext; }

private:
    enum TDecoded { dcFrame, dcEnd, dcError };
    int Failure(int result, const char* what) const;
    int OpenCodec();
    // Puts the container at a packet at or before frame, or at its first.
    int Rewind(int64_t frame);
    TDecoded Decode();
    TDecoded Convert();
    int64_t SamplesOf(int64_t timestamp) const;

    TBufferedReader FReader;
    std::unique_ptr<AVIOContext, TAvFree> FIo;
    std::unique_ptr<AVFormatContext, TAvFree> FFormat;
    std::unique_ptr<AVCodecContext, TAvFree> FCodec;
    std::unique_ptr<AVPacket, TAvFree> FPacket;
    std::unique_ptr<AVFrame, TAvFree> FFrame;
    std::unique_ptr<SwrContext, TAvFree> FResampler;
    int FStream = -1;
    long FRate = 0;
    int FChannels = 0;
    int64_t FOrigin = 0;        // the first sample's timestamp, in samples
    int64_t FLength = 0;
    bool FLengthExact = false;
    int64_t FNext = 0;
    TPcmBlock FPending;  // the last frame decoded, from FNext on
};

} // namespace mci
