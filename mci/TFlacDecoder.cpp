// SPDX-License-Identifier: GPL-3.0-or-later
#include "TFlacDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <unistd.h>

#include "Mci.h"
#include "MciDrivers.h"

namespace mci {

namespace {

FLAC__StreamDecoderWriteStatus WriteBlock(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* decoder)
{
    static_cast<TFlacDecoder*>(decoder)->Block(*frame, buffer);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void ReadMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* decoder)
{
    static_cast<TFlacDecoder*>(decoder)->Metadata(*metadata);
}

// libFLAC resyncs after a lost sync or a bad frame and goes on, as the other decoders do.
void IgnoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

} // namespace

TFlacDecoder::TFlacDecoder(int fd) : FFd(fd) {}

TFlacDecoder::~TFlacDecoder()
{
    if (FDecoder)
        FLAC__stream_decoder_delete(FDecoder);  // finishes it, closing its stream
}

int TFlacDecoder::Failure(const char* reason) const
{
    ReportFailure("libFLAC", "cannot decode", reason);
    return meNotFlac;
}

void TFlacDecoder::Metadata(const FLAC__StreamMetadata& metadata)
{
    if (metadata.type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    FRate = long(metadata.data.stream_info.sample_rate);
    FFileChannels = int(metadata.data.stream_info.channels);
    FBits = metadata.data.stream_info.bits_per_sample;
    FLength = int64_t(metadata.data.stream_info.total_samples);
}

// A block whose channels or sample size differ from STREAMINFO's is not the stream's: dropped.
void TFlacDecoder::Block(const FLAC__Frame& frame, const int32_t* const* channels)
{
    if (int(frame.header.channels) != FFileChannels || frame.header.bits_per_sample != FBits)
        return;
    std::vector<int16_t>& samples = FDownmix ? FDecoded : FPending.Refill();
    samples.clear();
    for (std::size_t i = 0; i < frame.header.blocksize; ++i)
        for (int c = 0; c < FFileChannels; ++c) {
            const int32_t sample = channels[c][i];
            samples.push_back(int16_t(FBits > 16 ? sample >> (FBits - 16) : sample * (1 << (16 - FBits))));
        }
    if (FDownmix) {
        std::vector<int16_t>& mixed = FPending.Refill();
        mixed.resize(std::size_t(frame.header.blocksize) * 2);
        FDownmix->Mix(FDecoded.data(), frame.header.blocksize, mixed.data());
    }
}

int TFlacDecoder::Open()
{
    const int copy = dup(FFd);
    FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
    if (!stream) {
        if (copy >= 0)
            close(copy);
        return meDecoderFailure;
    }
    if (!(FDecoder = FLAC__stream_decoder_new())) {
        fclose(stream);
        return meDecoderFailure;
    }
    if (FLAC__stream_decoder_init_FILE(FDecoder, stream, WriteBlock, ReadMetadata, IgnoreError, this) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return meDecoderFailure;  // libFLAC closed the stream
    if (!FLAC__stream_decoder_process_until_end_of_metadata(FDecoder) || FFileChannels == 0)
        return Failure("no stream information");
    // FLAC names at most eight channels, each count in one order.
    FChannels = std::min(FFileChannels, 2);
    if (FFileChannels > 2)
        FDownmix.emplace(FFileChannels, coWave);
    if (FBits < 4 || FBits > 32 || FRate < kLowestRate || FRate > kHighestRate)
        return Failure("an unplayable sample format");
    if (!Refill())
        return Failure("not one frame decodes");
    return Seek(0);
}

// Decodes the next block into FPending; false at the end of the file or when nothing decodes.
bool TFlacDecoder::Refill()
{
    FPending.Clear();
    while (FPending.Empty()) {
        if (FLAC__stream_decoder_get_state(FDecoder) == FLAC__STREAM_DECODER_END_OF_STREAM ||
            !FLAC__stream_decoder_process_single(FDecoder))
            return false;
    }
    return true;
}

int TFlacDecoder::Scan()
{
    const int64_t at = FNext;
    if (Seek(0) != meNone)
        return meNotFlac;
    int64_t frames = 0;
    while (Refill())
        frames += int64_t(FPending.Samples()) / FChannels;
    FLength = frames;
    return Seek(at);
}

int TFlacDecoder::Seek(int64_t frame)
{
    FPending.Clear();
    // At or past the end (once known), the next Read says so.
    if (FLength > 0 && frame >= FLength) {
        FNext = FLength;
        return meNone;
    }
    // A failed seek leaves libFLAC needing a flush before it decodes again.
    if (!FLAC__stream_decoder_seek_absolute(FDecoder, FLAC__uint64(frame))) {
        if (FLAC__stream_decoder_get_state(FDecoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
            FLAC__stream_decoder_flush(FDecoder);
        return Failure("cannot seek");
    }
    FNext = frame;
    return meNone;
}

TFlacDecoder::TReadResult TFlacDecoder::Read(uint8_t* out, std::size_t size, std::size_t& done)
{
    done = 0;
    if (FLength > 0 && FNext >= FLength)
        return rrEnd;
    if (FPending.Empty() && !Refill())
        return FLAC__stream_decoder_get_state(FDecoder) == FLAC__STREAM_DECODER_END_OF_STREAM ? rrEnd : rrError;
    const int64_t frames = FPending.Take(out, size, FChannels, FLength > 0 ? FLength - FNext : INT64_MAX);
    done = std::size_t(frames) * FrameBytes();
    FNext += frames;
    return rrData;
}

std::unique_ptr<TDecoder> MakeFlacDecoder(int fd)
{
    return std::make_unique<TFlacDecoder>(fd);
}

} // namespace mci
