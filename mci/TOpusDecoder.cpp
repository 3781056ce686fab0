// SPDX-License-Identifier: GPL-3.0-or-later
#include "TOpusDecoder.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "Mci.h"
#include "MciDrivers.h"

namespace mci {

namespace {

int ReadBytes(void* stream, unsigned char* out, int count)
{
    return int(static_cast<TBufferedReader*>(stream)->Read(out, std::size_t(count)));
}

int SeekBytes(void* stream, opus_int64 offset, int whence)
{
    return static_cast<TBufferedReader*>(stream)->Seek(off_t(offset), whence) < 0 ? -1 : 0;
}

opus_int64 TellBytes(void* stream)
{
    return static_cast<TBufferedReader*>(stream)->Tell();
}

const OpusFileCallbacks kCallbacks = {ReadBytes, SeekBytes, TellBytes, nullptr};

// op_pcm_seek decodes 80 ms before the sample, as the format asks, after which the sound is close
// to a decode from the start but not the same: the decoder's predictions (CELT's band energies,
// SILK's filters) fade their history out over frames. Two seconds more make them agree to the bit
// on every file measured; 0.5 s did not always.
constexpr int64_t kPrerollFrames = 2 * 48000;

// The most a packet decodes to: 120 ms. op_read hands out one packet's at most.
constexpr std::size_t kPacketFrames = 5760;

// A hole (a page lost) is skipped, as players do: the sound goes on after it.
int ReadOverHoles(OggOpusFile* file, opus_int16* samples, int count, int* link)
{
    int frames;
    do
        frames = op_read(file, samples, count, link);
    while (frames == OP_HOLE);
    return frames;
}

} // namespace

TOpusDecoder::TOpusDecoder(int fd) : FReader(fd) {}

TOpusDecoder::~TOpusDecoder()
{
    if (FFile)
        op_free(FFile);
}

int TOpusDecoder::Failure(int result) const
{
    if (FReader.Error() != 0) {
        ReportFailure("the system", "cannot read the file", std::strerror(FReader.Error()));
        return meCannotRead;
    }
    ReportFailure("libopusfile", "cannot decode", "error " + std::to_string(result));
    return result == OP_EFAULT ? meDecoderFailure : meNotOggAudio;
}

int TOpusDecoder::Open()
{
    int result = 0;
    FFile = op_open_callbacks(&FReader, &kCallbacks, nullptr, 0, &result);
    if (!FFile)
        return Failure(result);
    if (!op_seekable(FFile))
        return Failure(OP_ENOSEEK);
    FChannels = op_channel_count(FFile, 0);
    for (int link = 0; link < op_link_count(FFile); ++link)
        FMixed = FMixed || op_channel_count(FFile, link) != FChannels;
    FMixed = FMixed || FChannels > 2;
    if (FMixed) {
        FChannels = 2;
        FDecoded.resize(kPacketFrames * TDownmix::kMostChannels);
    }
    // The dither's noise runs on from the start, so a seek would not sound as the decode from 0.
    op_set_dither_enabled(FFile, 0);
    FLength = op_pcm_total(FFile, -1);
    if (FLength < 0)
        return Failure(int(FLength));
    if (!DecodesSome())
        return FReader.Error() != 0 ? meCannotRead : meNotOggAudio;
    return Seek(0);
}

int TOpusDecoder::Seek(int64_t frame)
{
    // At or past the end, the next Read says so.
    if (frame >= FLength) {
        FNext = FLength;
        return meNone;
    }
    const int64_t from = std::max<int64_t>(0, frame - kPrerollFrames);
    FPending.Clear();
    if (const int result = op_pcm_seek(FFile, from); result != 0)
        return Failure(result);
    FNext = from;
    DropUntil(frame);
    return meNone;
}

TOpusDecoder::TReadResult TOpusDecoder::Read(uint8_t* out, std::size_t size, std::size_t& done)
{
    done = 0;
    if (FNext >= FLength)
        return rrEnd;
    if (FMixed)
        return ReadMixed(out, size, done);
    auto* samples = reinterpret_cast<opus_int16*>(out);
    const int count = int(std::min<std::size_t>(size / FrameBytes(), INT_MAX / 8) * std::size_t(FChannels));
    const int frames = ReadOverHoles(FFile, samples, count, nullptr);
    if (frames < 0) {
        Failure(frames);
        return rrError;
    }
    done = std::size_t(frames) * FrameBytes();
    FNext += frames;
    return frames > 0 ? rrData : rrEnd;
}

// A packet into FDecoded, in as many channels as its link has, which are known only once it is
// read; then mixed into FPending.
TOpusDecoder::TReadResult TOpusDecoder::ReadMixed(uint8_t* out, std::size_t size, std::size_t& done)
{
    if (FPending.Empty()) {
        int link = 0;
        const int frames = ReadOverHoles(FFile, FDecoded.data(), int(FDecoded.size()), &link);
        if (frames < 0) {
            Failure(frames);
            return rrError;
        }
        if (frames == 0)
            return rrEnd;
        if (const int channels = op_channel_count(FFile, link); !FDownmix || FDownmix->Channels() != channels)
            FDownmix.emplace(channels, coVorbis);
        std::vector<int16_t>& mixed = FPending.Refill();
        mixed.resize(std::size_t(frames) * 2);
        FDownmix->Mix(FDecoded.data(), std::size_t(frames), mixed.data());
    }
    const int64_t frames = FPending.Take(out, size, FChannels, FLength - FNext);
    done = std::size_t(frames) * FrameBytes();
    FNext += frames;
    return rrData;
}

std::unique_ptr<TDecoder> MakeOpusDecoder(int fd)
{
    return std::make_unique<TOpusDecoder>(fd);
}

} // namespace mci
