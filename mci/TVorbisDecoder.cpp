// SPDX-License-Identifier: GPL-3.0-or-later
#include "TVorbisDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "Mci.h"
#include "MciDrivers.h"

namespace mci {

namespace {

// Hands libvorbisfile a buffered reader through C callbacks and serves the decoded sound as 16-bit
// frames, mono or stereo. Open has to succeed first: it checks the format, sets the length and
// ends with a Seek to frame 0. Read then moves FNext on by the frames it decoded and Seek sets it
// anew, both measured against FLength. An error from the library goes through Failure, which
// reports a read error of the file ahead of a decoding error.
std::size_t ReadBytes(void* out, std::size_t size, std::size_t count, void* source)
{
    const ssize_t got = static_cast<TBufferedReader*>(source)->Read(out, size * count);
    // A failed read looks like the end of the file here; Failure finds the difference in the
    // reader's Error.
    return got < 0 ? 0 : std::size_t(got) / size;
}

int SeekBytes(void* source, ogg_int64_t offset, int whence)
{
    return static_cast<TBufferedReader*>(source)->Seek(off_t(offset), whence) < 0 ? -1 : 0;
}

long TellBytes(void* source)
{
    return long(static_cast<TBufferedReader*>(source)->Tell());
}

// With no close callback, ov_clear leaves the reader alone; FReader is a member and goes after the
// destructor's body.
const ov_callbacks kCallbacks = {ReadBytes, SeekBytes, nullptr, TellBytes};

} // namespace

TVorbisDecoder::TVorbisDecoder(int fd) : FReader(fd), FFile(std::make_unique<OggVorbis_File>()) {}

TVorbisDecoder::~TVorbisDecoder()
{
    // A failed ov_open_callbacks has already cleared the struct, so only a successful one is
    // cleared here.
    if (FOpen)
        ov_clear(FFile.get());
}

int TVorbisDecoder::Failure(int result, const char* reason) const
{
    if (FReader.Error() != 0) {
        ReportFailure("the system", "cannot read the file", std::strerror(FReader.Error()));
        return meCannotRead;
    }
    ReportFailure("libvorbisfile", "cannot decode", reason ? reason : "error " + std::to_string(result));
    return meNotOggAudio;
}

int TVorbisDecoder::Open()
{
    if (const int result = ov_open_callbacks(&FReader, FFile.get(), nullptr, 0, kCallbacks); result != 0)
        return Failure(result);
    FOpen = true;
    if (!ov_seekable(FFile.get()))
        return Failure(OV_ENOSEEK);
    const vorbis_info* info = ov_info(FFile.get(), 0);
    FRate = info->rate;
    // The channels given out, not those in the file: a file of 6 reports 2, and Read mixes down to
    // them.
    FChannels = std::min(info->channels, 2);
    if (info->channels > TDownmix::kMostChannels)
        return Failure(0, "more channels than a layout names");
    if (info->channels > 2)
        FDownmix.emplace(info->channels, coVorbis);
    if (FRate < kLowestRate || FRate > kHighestRate)
        return Failure(0, "an unplayable rate");
    // Read serves all links as one run of frames and ignores the link number, so one rate and
    // channel count must hold throughout.
    for (int link = 1; link < ov_streams(FFile.get()); ++link) {
        const vorbis_info* other = ov_info(FFile.get(), link);
        if (other->rate != FRate || other->channels != info->channels)
            return Failure(0, "links of differing formats");
    }
    FLength = ov_pcm_total(FFile.get(), -1);
    if (FLength < 0)
        return Failure(int(FLength));
    if (!DecodesSome())
        return FReader.Error() != 0 ? meCannotRead : meNotOggAudio;
    return Seek(0);
}

int TVorbisDecoder::Seek(int64_t frame)
{
    // At or past the end, the next Read says so.
    if (frame < FLength) {
        if (const int result = ov_pcm_seek(FFile.get(), frame); result != 0)
            return Failure(result);
    }
    // Seeking to 5000 in a file of 4000 frames leaves FNext at 4000 and the decoder where it was.
    FNext = std::min(frame, FLength);
    return meNone;
}

TVorbisDecoder::TReadResult TVorbisDecoder::Read(uint8_t* out, std::size_t size, std::size_t& done)
{
    done = 0;
    if (FNext >= FLength)
        return rrEnd;
    const int channels = FDownmix ? FDownmix->Channels() : FChannels;
    // The cap keeps the byte count passed to ov_read within an int, even at kMostChannels.
    const std::size_t frames = std::min<std::size_t>(size / FrameBytes(), INT_MAX / (2 * TDownmix::kMostChannels));
    if (FDownmix)
        FDecoded.resize(frames * std::size_t(channels));
    char* decoded = FDownmix ? reinterpret_cast<char*>(FDecoded.data()) : reinterpret_cast<char*>(out);
    long got;
    int link = 0;
    // A hole (a page lost) is skipped, as players do: the sound goes on after it.
    do
        got = ov_read(FFile.get(), decoded, int(frames) * channels * 2, 0, 2, 1, &link);
    while (got == OV_HOLE);
    if (got < 0) {
        Failure(int(got));
        return rrError;
    }
    // Counted in the decoder's channels, while done is in the output's: 4608 bytes of 6 channels
    // are 384 frames, which make 1536 bytes of stereo.
    const auto decodedFrames = std::size_t(got) / std::size_t(channels * 2);
    if (FDownmix)
        FDownmix->Mix(FDecoded.data(), decodedFrames, reinterpret_cast<int16_t*>(out));
    done = decodedFrames * FrameBytes();
    FNext += int64_t(decodedFrames);
    return got > 0 ? rrData : rrEnd;
}

std::unique_ptr<TDecoder> MakeVorbisDecoder(int fd)
{
    return std::make_unique<TVorbisDecoder>(fd);
}

} // namespace mci
