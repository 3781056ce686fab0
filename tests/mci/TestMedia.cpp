// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestMedia.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace mcitest {

// Makes the sound the tests play, turns it into MP3, WAV or what an external encoder writes, puts
// ID3 tags together byte by byte, and decodes files by other means for comparison. The sound is
// computed from the format alone, its noise from a fixed seed, so equal formats give equal
// samples. EncodeMp3, WriteWav and, through the latter, Encode all draw on it, and Reference cuts
// its decode to the same length. Encode reports trouble as text, while the other helpers throw
// where they check for a failure.
std::vector<int16_t> Signal(const TMp3Format& format)
{
    // A fraction of a frame is cut off, not rounded; Reference counts in the same way, so the two
    // lengths agree.
    const auto frames = std::size_t(format.Seconds * format.Rate);
    std::vector<int16_t> pcm(frames * std::size_t(format.Channels));
    uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / format.Rate;
        for (int c = 0; c < format.Channels; ++c) {
            // Steps once per sample, in the quiet stretches too, so the channels get different
            // noise. The unsigned overflow wraps by definition.
            noise = noise * 1664525u + 1013904223u;
            // Noise in the first 0.2 s of every 0.7 s, scaled to between -1 and 1.
            const double burst = std::fmod(t, 0.7) < 0.2 ? double(int32_t(noise >> 16) - 32768) / 32768.0 : 0.0;
            // The offset 0.45 exceeds the other parts' sum of 0.40, so v stays between 0.05 and
            // 0.85: samples lie between about 1475 and 25067, never clipped and never 0. The first
            // tone is 330 Hz on the left and 440 Hz on the right, and the second rises with time.
            const double v = 0.45 + 0.2 * std::sin(2 * M_PI * (330.0 + 110 * c) * t) +
                             0.12 * std::sin(2 * M_PI * (200.0 + 900.0 * t / format.Seconds) * t) + 0.08 * burst;
            pcm[i * std::size_t(format.Channels) + std::size_t(c)] = int16_t(std::lround(v * 32767 * 0.9));
        }
    }
    return pcm;
}

namespace {

// Lets a unique_ptr close the encoder, also when EncodeMp3 throws half way.
struct TLameDeleter {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

} // namespace

std::vector<uint8_t> EncodeMp3(const TMp3Format& format)
{
    return EncodeMp3(format, Signal(format));
}

// Takes interleaved samples, by value because lame's interleaved call wants a pointer to samples
// it could change.
std::vector<uint8_t> EncodeMp3(const TMp3Format& format, std::vector<int16_t> pcm)
{
    std::unique_ptr<lame_global_flags, TLameDeleter> gf(lame_init());
    // Equal rates in and out keep lame from resampling.
    lame_set_in_samplerate(gf.get(), format.Rate);
    lame_set_out_samplerate(gf.get(), format.Rate);
    lame_set_num_channels(gf.get(), format.Channels);
    lame_set_mode(gf.get(), format.Channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(gf.get(), 7);
    if (format.Vbr) {
        lame_set_VBR(gf.get(), vbr_default);
        lame_set_VBR_quality(gf.get(), float(format.VbrQuality));
    } else {
        // Below 32000 Hz the format's Kbps is not used and 32 kbit/s is set.
        lame_set_brate(gf.get(), format.Rate < 32000 ? 32 : format.Kbps);
    }
    lame_set_bWriteVbrTag(gf.get(), format.XingTag ? 1 : 0);
    // With no ID3 tag from lame, the stream starts with an MPEG frame. The tag frame's copy to the
    // start below and WriteRepeatedMp3 rely on that.
    lame_set_write_id3tag_automatic(gf.get(), 0);
    if (lame_init_params(gf.get()) < 0)
        throw std::runtime_error("lame_init_params failed");

    const int frames = int(pcm.size() / std::size_t(format.Channels));
    // lame's stated worst case of 1.25 bytes per frame plus 7200, with 16384 more for the flush:
    // 44100 frames get 78709 bytes.
    std::vector<uint8_t> mp3(std::size_t(frames) * 5 / 4 + 7200 + 16384);
    int size = format.Channels == 1
                   ? lame_encode_buffer(gf.get(), pcm.data(), nullptr, frames, mp3.data(), int(mp3.size()))
                   : lame_encode_buffer_interleaved(gf.get(), pcm.data(), frames, mp3.data(), int(mp3.size()));
    if (size < 0)
        throw std::runtime_error("lame_encode_buffer failed");
    // Writes what the encoder still holds behind the first part, into the room that is left.
    const int flushed = lame_encode_flush(gf.get(), mp3.data() + size, int(mp3.size()) - size);
    if (flushed < 0)
        throw std::runtime_error("lame_encode_flush failed");
    mp3.resize(std::size_t(size + flushed));
    if (format.XingTag) {
        // The encoder left room for the tag frame at the start; now that the counts are known, fill it.
        std::vector<uint8_t> tag(8192);
        const std::size_t tagSize = lame_get_lametag_frame(gf.get(), tag.data(), tag.size());
        std::copy(tag.begin(), tag.begin() + std::ptrdiff_t(tagSize), mp3.begin());
    }
    return mp3;
}

void WriteWav(const std::filesystem::path& path, const TMp3Format& format)
{
    const std::vector<int16_t> pcm = Signal(format);
    // Writes the lowest byte first, as RIFF wants, whatever the machine's own order.
    const auto put = [](std::ofstream& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(char(value >> (8 * i)));
    };
    const auto dataSize = uint32_t(pcm.size() * 2);
    const auto blockAlign = uint32_t(format.Channels * 2);
    std::ofstream file(path, std::ios::binary);
    file.write("RIFF", 4);
    // The header is 44 bytes long, and this size leaves out the 8 of "RIFF" and itself.
    put(file, 36 + dataSize, 4);
    file.write("WAVEfmt ", 8);
    put(file, 16, 4);
    put(file, 1, 2);  // PCM
    put(file, uint32_t(format.Channels), 2);
    put(file, uint32_t(format.Rate), 4);
    // Bytes per second: 176400 for 44100 Hz in stereo.
    put(file, uint32_t(format.Rate) * blockAlign, 4);
    put(file, blockAlign, 2);
    put(file, 16, 2);
    file.write("data", 4);
    put(file, dataSize, 4);
    for (const int16_t sample : pcm)
        put(file, uint16_t(sample), 2);
    // A stream stays failed after its first error, so one check covers the writes above.
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

std::size_t XingAt(const std::vector<uint8_t>& mp3)
{
    // Past the 4-byte frame header, within the first frame's side information.
    for (std::size_t at = 4; at + 16 < mp3.size() && at < 64; ++at)
        if (std::memcmp(&mp3[at], "Xing", 4) == 0 || std::memcmp(&mp3[at], "Info", 4) == 0)
            return at;
    // Stands for not found. A position that is found has at least 16 bytes from it on, enough for
    // the name, the flags and both counts.
    return mp3.size();
}

uint32_t GetBigEndian(const std::vector<uint8_t>& bytes, std::size_t at)
{
    // Does not check the range: four bytes must be there from at on.
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void PutBigEndian(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

namespace {

// Bytes in the layer III frame whose header is at `header` (MPEG-1 or MPEG-2).
std::size_t Layer3FrameSize(const uint8_t* header)
{
    // Row 0 is MPEG-2, row 1 MPEG-1. The bitrate index must not be 15 nor the rate index 3, as the
    // tables end before them.
    static const int kBitrates[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const int kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    const int mpeg1 = (header[1] >> 3 & 1);
    const int bitrate = kBitrates[mpeg1][header[2] >> 4] * 1000;
    const int rate = kRates[mpeg1][header[2] >> 2 & 3];
    const int padding = header[2] >> 1 & 1;
    // Whole-number division drops the fraction: 128 kbit/s at 44100 Hz gives 144 * 128000 / 44100
    // = 417, or 418 with padding.
    return std::size_t((mpeg1 ? 144 : 72) * bitrate / rate + padding);
}

} // namespace

void WriteRepeatedMp3(const std::filesystem::path& path, const TMp3Format& format, int times)
{
    // The piece is encoded with a tag frame even when the file is to have none, since that frame
    // holds the count of frames. It is then cut off, and only the audio repeats.
    TMp3Format tagged = format;
    tagged.XingTag = true;
    const std::vector<uint8_t> piece = EncodeMp3(tagged);
    // The first frame is the tag frame: "Xing" or "Info", flags, frame count, byte count, TOC, ...
    const std::size_t xing = XingAt(piece);
    if (xing == piece.size())
        throw std::runtime_error("lame wrote no Xing frame");
    const std::size_t tagFrameSize = Layer3FrameSize(piece.data());
    // The name and the flags take 4 bytes each, so the frame count is at 8 and the byte count at
    // 12.
    const uint32_t frames = GetBigEndian(piece, xing + 8);
    const std::size_t audioSize = piece.size() - tagFrameSize;

    std::ofstream file(path, std::ios::binary);
    if (format.XingTag) {
        std::vector<uint8_t> tag(piece.begin(), piece.begin() + std::ptrdiff_t(tagFrameSize));
        // The TOC's percentages hold for the repeats as for one piece; only the counts grow.
        PutBigEndian(tag, xing + 8, frames * uint32_t(times));
        // The byte count takes in the tag frame, once, and the audio as often as it is written.
        PutBigEndian(tag, xing + 12, uint32_t(tagFrameSize + audioSize * std::size_t(times)));
        file.write(reinterpret_cast<const char*>(tag.data()), std::streamsize(tag.size()));
    }
    for (int i = 0; i < times; ++i)
        file.write(reinterpret_cast<const char*>(piece.data() + tagFrameSize), std::streamsize(audioSize));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Sizes are 28-bit "synchsafe" in the header and in v2.4's frames, plain in v2.3's, 24-bit in v2.2's.
void PutSize(std::vector<uint8_t>& out, uint32_t size, int bytes, bool synchsafe)
{
    // Highest byte first. In 4 bytes 300 is 00 00 01 2C plain and 00 00 02 2C synchsafe, and bits
    // that do not fit are dropped.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(synchsafe ? size >> (7 * i) & 127 : size >> (8 * i)));
}

} // namespace

std::vector<uint8_t> Id3v2Frames(int major, const TId3v2Frames& frames)
{
    std::vector<uint8_t> body;
    for (const auto& [id, data] : frames) {
        // The id goes in unchecked: it must have 3 letters for major version 2 and 4 for the later
        // ones.
        body.insert(body.end(), id.begin(), id.end());
        PutSize(body, uint32_t(data.size()), major == 2 ? 3 : 4, major == 4);
        // Frame headers are thus 6 bytes in v2.2 and 10 in the others; the tests that damage a
        // size byte count on it.
        if (major > 2)
            body.insert(body.end(), {0, 0});  // flags
        body.insert(body.end(), data.begin(), data.end());
    }
    return body;
}

std::vector<uint8_t> Id3v2Tag(int major, const TId3v2Frames& frames)
{
    const std::vector<uint8_t> body = Id3v2Frames(major, frames);
    std::vector<uint8_t> tag = {'I', 'D', '3', uint8_t(major), 0, 0};
    // Synchsafe in every version, and without the header's own 10 bytes.
    PutSize(tag, uint32_t(body.size()), 4, true);
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

std::vector<uint8_t> Id3v2Chapter(int major, const std::string& id, uint32_t startMs, uint32_t endMs,
                                  const TId3v2Frames& subFrames)
{
    std::vector<uint8_t> body(id.begin(), id.end());
    body.push_back(0);
    // Start and end, then two byte offsets, where all ones mean that the times are to be used.
    // These are plain numbers even in v2.4, unlike its sizes.
    for (const uint32_t value : {startMs, endMs, 0xFFFFFFFFu, 0xFFFFFFFFu})
        PutSize(body, value, 4, false);
    const std::vector<uint8_t> frames = Id3v2Frames(major, subFrames);
    body.insert(body.end(), frames.begin(), frames.end());
    return body;
}

std::vector<uint8_t> Picture(const std::vector<uint8_t>& head, std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> picture = head;
    // Bits 23 to 30 are taken because the low bits of such a generator repeat after a few steps. A
    // head that is already longer than size is kept whole.
    for (uint32_t x = seed; picture.size() < size;)
        picture.push_back(uint8_t((x = x * 1103515245u + 12345u) >> 23));
    return picture;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Opening truncates, so a test can reuse a name without leftovers of a longer file.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector and no exception.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TPcm DecodeReference(const std::filesystem::path& path)
{
    TPcm pcm;
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (!mh)
        throw std::runtime_error("mpg123_new failed");
    // Gapless decoding takes off the encoder's delay and padding where the file states them.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    int encoding = 0;
    if (mpg123_open(mh, path.c_str()) != MPG123_OK ||
        mpg123_getformat(mh, &pcm.Rate, &pcm.Channels, &encoding) != MPG123_OK) {
        // Nothing owns the handle here, so it is freed by hand before the throw.
        mpg123_delete(mh);
        throw std::runtime_error("cannot decode " + path.string());
    }
    // Clears the accepted formats and then allows just one, the file's own rate and channels in 16
    // bits, so that the bytes can be read as int16_t.
    mpg123_format_none(mh);
    mpg123_format(mh, pcm.Rate, pcm.Channels, MPG123_ENC_SIGNED_16);
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(mh, chunk.data(), chunk.size(), &done);
        const auto* samples = reinterpret_cast<const int16_t*>(chunk.data());
        // Kept before the result is looked at, since a call that reports the end may still have
        // delivered samples.
        pcm.Samples.insert(pcm.Samples.end(), samples, samples + done / 2);
        // The end of the file and an error both stop here, and what was decoded up to then is
        // returned.
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return pcm;
}

// -aac_pns 0: FFmpeg's AAC encoder otherwise codes noisy bands as noise for the decoder to make,
// from a generator that runs on from the start; after a seek its noise is other noise, so no
// decoder can sound as a decode from the start there. Files whose encoders did that still play
// from the sample, but only files without it compare sample for sample.
const TEncoder kEncoders[7] = {
    {"Opus", ".opus", 48000, 2, "opusenc --quiet --bitrate 64 {in} {out}", "opusdec --quiet --no-dither {in} -", true},
    {"OpusMonoNamedOgg", ".ogg", 48000, 1, "opusenc --quiet --bitrate 24 {in} {out}",
     "opusdec --quiet --no-dither {in} -", true},
    {"Vorbis", ".ogg", 44100, 2, "oggenc -Q -q 3 -o {out} {in}", "oggdec -Q --raw -o - {in}", true},
    {"VorbisMono22kHz", ".oga", 22050, 1, "oggenc -Q -q 1 -o {out} {in}", "oggdec -Q --raw -o - {in}", true},
    {"Flac", ".flac", 44100, 2, "flac -s -o {out} {in}",
     "flac -s -d -c --force-raw-format --endian=little --sign=signed {in}", true},
    {"M4b", ".m4b", 44100, 2, "ffmpeg -v error -i {in} -c:a aac -aac_pns 0 -b:a 96k -f ipod {out}",
     "ffmpeg -v error -i {in} -f s16le -", true},
    {"AdtsMono", ".aac", 22050, 1, "ffmpeg -v error -i {in} -c:a aac -aac_pns 0 -b:a 48k -f adts {out}",
     "ffmpeg -v error -i {in} -f s16le -", false},
};

// googletest finds this overload through the argument's namespace and prints the row's name in
// place of its bytes.
void PrintTo(const TEncoder& row, std::ostream* out)
{
    *out << row.Name;
}

std::string Command(const char* pattern, const std::filesystem::path& in, const std::filesystem::path& out)
{
    std::string command = pattern;
    // Replaces the first {in} and the first {out}. A pattern without one of them is left alone, so
    // decode patterns need no output path. The quotes require a path without a single quote.
    for (const auto& [name, path] : {std::pair{"{in}", in}, std::pair{"{out}", out}})
        if (const auto at = command.find(name); at != std::string::npos)
            command.replace(at, std::strlen(name), "'" + path.string() + "'");
    return command;
}

std::string Encode(const TEncoder& encoder, const std::filesystem::path& out, double seconds)
{
    // The tool's name is the pattern up to its first space, and looking for it first tells a
    // missing tool from a failed run.
    const std::string tool(encoder.Encode, std::strcspn(encoder.Encode, " "));
    if (std::system(("command -v " + tool + " >/dev/null").c_str()) != 0)
        return tool + " is missing (scripts/setup installs it)";
    const std::filesystem::path wav = out.string() + ".wav";
    WriteWav(wav, {encoder.Rate, encoder.Channels, seconds});
    const std::string command = Command(encoder.Encode, wav, out);
    const int result = std::system(command.c_str());
    // Removed before the result is judged, so the WAV goes after a failure too.
    std::filesystem::remove(wav);
    return result == 0 ? std::string() : "failed: " + command;
}

TPcm DecodeWith(const std::string& command, long rate, int channels)
{
    TPcm pcm{rate, channels, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    int16_t chunk[16384];
    // Counts whole 2-byte samples, taken in the machine's byte order and with no header expected;
    // rate and channels are only the caller's word.
    for (std::size_t got; (got = std::fread(chunk, 2, std::size(chunk), pipe)) > 0;)
        pcm.Samples.insert(pcm.Samples.end(), chunk, chunk + got);
    // The exit status is known only once the output has been read, so a decoder that fails after
    // some output still throws.
    if (pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    return pcm;
}

TPcm Reference(const TEncoder& encoder, const std::filesystem::path& file, double seconds)
{
    TPcm pcm = DecodeWith(Command(encoder.Decode, file), encoder.Rate, encoder.Channels);
    const auto signal = std::size_t(seconds * encoder.Rate) * std::size_t(encoder.Channels);
    // Cuts the padding an encoder adds at the end: 1 s of 48000 Hz stereo keeps 96000 samples. A
    // shorter decode stays as it is, and so does a format marked as not gapless.
    if (encoder.Gapless && pcm.Samples.size() > signal)
        pcm.Samples.resize(signal);
    return pcm;
}

TScratchDir::TScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mci-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X's, so it needs a string it may change, and
    // creates the directory.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TScratchDir::~TScratchDir()
{
    std::error_code ignored;
    // With an error_code, trouble in removing files is not thrown out of the destructor.
    std::filesystem::remove_all(FPath, ignored);
}

} // namespace mcitest
