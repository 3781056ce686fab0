// SPDX-License-Identifier: GPL-3.0-or-later
#include "TAvDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Mci.h"
#include "MciDrivers.h"

namespace mci {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// Decoded before a seek's frame and dropped, so that the decoder holds what a decode from the
// start holds there: AAC overlaps each frame with the one before, HE-AAC's band replication
// reaches back further. Eight HE-AAC frames.
constexpr int64_t kPrerollFrames = 8 * 2048;

int ReadBytes(void* reader, uint8_t* out, int count)
{
    const ssize_t got = static_cast<TBufferedReader*>(reader)->Read(out, std::size_t(count));
    return got == 0 ? AVERROR_EOF : got < 0 ? AVERROR(EIO) : int(got);
}

int64_t SeekBytes(void* reader, int64_t offset, int whence)
{
    auto* bytes = static_cast<TBufferedReader*>(reader);
    return whence & AVSEEK_SIZE ? bytes->Size() : bytes->Seek(off_t(offset), whence & ~AVSEEK_FORCE);
}

// A video track, as against a cover picture that MP4 taggers store as one.
bool HasVideo(const AVFormatContext& format)
{
    return std::any_of(format.streams, format.streams + format.nb_streams, [](const AVStream* stream) {
        return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    });
}

std::string Reason(int result)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    return text;
}

} // namespace

void TAvFree::operator()(AVIOContext* io) const
{
    av_freep(&io->buffer);
    avio_context_free(&io);
}

void TAvFree::operator()(AVFormatContext* format) const
{
    avformat_close_input(&format);
}

void TAvFree::operator()(AVCodecContext* codec) const
{
    avcodec_free_context(&codec);
}

void TAvFree::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void TAvFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void TAvFree::operator()(SwrContext* resampler) const
{
    swr_free(&resampler);
}

TAvDecoder::TAvDecoder(int fd) : FReader(fd) {}

// The members close the container before they free the reader it reads through.
TAvDecoder::~TAvDecoder() = default;

int TAvDecoder::Failure(int result, const char* what) const
{
    if (FReader.Error() != 0) {
        ReportFailure("the system", "cannot read the file", std::strerror(FReader.Error()));
        return meCannotRead;
    }
    ReportFailure("FFmpeg", what, Reason(result));
    return result == AVERROR(ENOMEM) ? meDecoderFailure : meNotMp4Audio;
}

int TAvDecoder::Open()
{
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return meDecoderFailure;
    FIo.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &FReader, ReadBytes, nullptr, SeekBytes));
    AVFormatContext* format = FIo ? avformat_alloc_context() : nullptr;
    if (!format) {
        if (!FIo)
            av_free(buffer);
        return meDecoderFailure;
    }
    format->pb = FIo.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the containers the row names: an MP3 or an Ogg file under an MPEG-4 name is refused, as
    // the other rows refuse what is not theirs.
    format->format_whitelist = av_strdup("mov,aac");
    int result = avformat_open_input(&format, nullptr, nullptr, nullptr);  // frees format on failure
    if (result < 0)
        return Failure(result, "cannot read the container");
    FFormat.reset(format);
    if ((result = avformat_find_stream_info(FFormat.get(), nullptr)) < 0)
        return Failure(result, "cannot read the container");
    if (HasVideo(*FFormat)) {
        ReportFailure("FFmpeg", "will not play", "the file holds video");
        return meNotMp4Audio;
    }
    if ((FStream = av_find_best_stream(FFormat.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)) < 0)
        return Failure(FStream, "finds no audio track");
    for (unsigned i = 0; i < FFormat->nb_streams; ++i)
        if (int(i) != FStream)
            FFormat->streams[i]->discard = AVDISCARD_ALL;
    if ((result = OpenCodec()) != meNone)
        return result;
    // The first frame fixes the output (HE-AAC shows its rate only then) and the timeline's 0.
    if (Decode() != dcFrame)
        return FReader.Error() != 0 ? meCannotRead : meNotMp4Audio;
    if (FRate < kLowestRate || FRate > kHighestRate) {
        ReportFailure("FFmpeg", "will not play", "its rate is one no output takes");
        return meNotMp4Audio;
    }
    const AVStream* stream = FFormat->streams[FStream];
    // MP4's index counts every sample and its edit list names the end; ADTS's duration is a guess
    // from the bit rate.
    FLengthExact = FFormat->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && stream->duration > 0;
    if (FLengthExact) {
        // A damaged index may end before the edit list's start: nothing to play then.
        int64_t end = 0;
        if (__builtin_add_overflow(stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time, stream->duration, &end))
            end = INT64_MAX;
        FLength = std::max<int64_t>(SamplesOf(end) - FOrigin, 0);
    } else if (FFormat->duration > 0)
        FLength = av_rescale(FFormat->duration, FRate, AV_TIME_BASE);
    return meNone;
}

int TAvDecoder::OpenCodec()
{
    const AVStream* stream = FFormat->streams[FStream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return Failure(AVERROR_DECODER_NOT_FOUND, "has no decoder for the audio");
    FCodec.reset(avcodec_alloc_context3(codec));
    FPacket.reset(av_packet_alloc());
    FFrame.reset(av_frame_alloc());
    FResampler.reset(swr_alloc());
    if (!FCodec || !FPacket || !FFrame || !FResampler)
        return meDecoderFailure;
    int result = avcodec_parameters_to_context(FCodec.get(), stream->codecpar);
    // The frames' timestamps, and the priming dropped at the start, are in the track's units.
    FCodec->pkt_timebase = stream->time_base;
    if (result < 0 || (result = avcodec_open2(FCodec.get(), codec, nullptr)) < 0)
        return Failure(result, "cannot open the decoder");
    return meNone;
}

int64_t TAvDecoder::SamplesOf(int64_t timestamp) const
{
    return av_rescale_q(timestamp, FFormat->streams[FStream]->time_base, AVRational{1, int(FRate)});
}

// The next frame into FPending; packets that do not decode are skipped, as players do.
TAvDecoder::TDecoded TAvDecoder::Decode()
{
    for (;;) {
        int result = avcodec_receive_frame(FCodec.get(), FFrame.get());
        if (result == 0)
            return Convert();
        if (result == AVERROR_EOF)
            return dcEnd;
        if (result != AVERROR(EAGAIN)) {
            Failure(result, "cannot decode");
            return dcError;
        }
        result = av_read_frame(FFormat.get(), FPacket.get());
        if (result < 0) {
            // A cut or broken container ends the sound where it breaks, as the end of the file does.
            if (FReader.Error() != 0) {
                Failure(result, "cannot read");
                return dcError;
            }
            result = avcodec_send_packet(FCodec.get(), nullptr);  // the decoder gives what it holds
        } else {
            if (FPacket->stream_index == FStream)
                result = avcodec_send_packet(FCodec.get(), FPacket.get());
            av_packet_unref(FPacket.get());
        }
        if (result < 0 && result != AVERROR_INVALIDDATA && result != AVERROR_EOF) {
            Failure(result, "cannot decode");
            return dcError;
        }
    }
}

// FFrame as the output's samples. A change of format on the way (an HE-AAC stream switching its
// band replication on) sets the resampler up anew.
TAvDecoder::TDecoded TAvDecoder::Convert()
{
    AVFrame& in = *FFrame;
    const int64_t timestamp = in.pts != AV_NOPTS_VALUE ? in.pts : in.best_effort_timestamp;
    if (FRate == 0) {
        FRate = in.sample_rate;
        FChannels = std::min(in.ch_layout.nb_channels, 2);
        FOrigin = timestamp != AV_NOPTS_VALUE ? SamplesOf(timestamp) : 0;
    }
    const int64_t at = timestamp != AV_NOPTS_VALUE ? SamplesOf(timestamp) - FOrigin : FNext;
    std::unique_ptr<AVFrame, TAvFree> out(av_frame_alloc());
    if (!out)
        return dcError;
    av_channel_layout_default(&out->ch_layout, FChannels);
    out->format = AV_SAMPLE_FMT_S16;
    out->sample_rate = int(FRate);
    int result = swr_convert_frame(FResampler.get(), out.get(), &in);
    if (result == AVERROR_INPUT_CHANGED) {
        swr_close(FResampler.get());
        result = swr_convert_frame(FResampler.get(), out.get(), &in);
    }
    av_frame_unref(&in);
    if (result < 0) {
        Failure(result, "cannot convert the samples");
        return dcError;
    }
    const auto* samples = reinterpret_cast<const int16_t*>(out->data[0]);
    FPending.Refill().assign(samples, samples + std::size_t(out->nb_samples) * std::size_t(FChannels));
    // What lies before the place (after a seek, the packets decoded on the way) is dropped. A
    // frame after it (a packet lost before) follows on at the place, as a decode from 0 plays it.
    if (at < FNext)
        FPending.Skip(FNext - at, FChannels);
    return dcFrame;
}

// Before 0 too, where an MP4's priming packets lie: the first packet decodes right only after
// them. Other containers (ADTS) find no packet there, and start at 0.
int TAvDecoder::Rewind(int64_t frame)
{
    const auto timestamp = [&](int64_t at) {
        return av_rescale_q(FOrigin + at, AVRational{1, int(FRate)}, FFormat->streams[FStream]->time_base);
    };
    const int64_t before = timestamp(frame);
    int result = avformat_seek_file(FFormat.get(), FStream, INT64_MIN, before, before, 0);
    if (result < 0 && before < timestamp(0))
        result = avformat_seek_file(FFormat.get(), FStream, INT64_MIN, timestamp(0), timestamp(0), 0);
    return result < 0 ? Failure(result, "cannot seek") : meNone;
}

int TAvDecoder::Scan()
{
    const int64_t at = FNext;
    if (const int result = Rewind(0); result != meNone)
        return result;
    int64_t duration = 0;
    while (av_read_frame(FFormat.get(), FPacket.get()) >= 0) {
        // A damaged packet's duration may be negative or huge: it adds nothing, or up to the most.
        if (FPacket->stream_index == FStream && FPacket->duration > 0)
            duration = FPacket->duration > INT64_MAX - duration ? INT64_MAX : duration + FPacket->duration;
        av_packet_unref(FPacket.get());
    }
    if (FReader.Error() != 0)
        return Failure(AVERROR(EIO), "cannot read");
    FLength = std::max<int64_t>(SamplesOf(duration), 0);
    FLengthExact = true;
    return Seek(at);
}

int TAvDecoder::Seek(int64_t frame)
{
    FPending.Clear();
    if (FLengthExact && frame >= FLength) {
        FNext = FLength;  // the next Read says the file has ended
        return meNone;
    }
    if (const int result = Rewind(frame - kPrerollFrames); result != meNone)
        return result;
    // From the first packet on, a new decoder: a flushed one (libavcodec's AAC) gives the first
    // packet after the flush as silence, where a new one decodes it as the decode from 0 did.
    if (frame <= kPrerollFrames) {
        if (const int result = OpenCodec(); result != meNone)
            return result;
    } else {
        avcodec_flush_buffers(FCodec.get());
    }
    // Read decodes from the packet found and drops what comes before the frame.
    FNext = frame;
    return meNone;
}

TAvDecoder::TReadResult TAvDecoder::Read(uint8_t* out, std::size_t size, std::size_t& done)
{
    done = 0;
    if (FLengthExact && FNext >= FLength)
        return rrEnd;
    while (FPending.Empty()) {
        switch (Decode()) {
        case dcError: return rrError;
        case dcEnd: return rrEnd;
        case dcFrame: break;
        }
    }
    const int64_t frames = FPending.Take(out, size, FChannels, FLengthExact ? FLength - FNext : INT64_MAX);
    done = std::size_t(frames) * FrameBytes();
    FNext += frames;
    return rrData;
}

std::unique_ptr<TDecoder> MakeAvDecoder(int fd)
{
    return std::make_unique<TAvDecoder>(fd);
}

} // namespace mci
