// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Media for the media layer's tests and benchmarks, made on the spot: MP3s encoded with libmp3lame
// from a generated signal, a reference decode with libmpg123, the other formats by their
// command-line encoders and decoders, and scratch folders.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mcitest {

struct TMp3Format {
    int Rate = 44100;
    int Channels = 2;
    double Seconds = 2.0;
    bool Vbr = true;
    bool XingTag = true;  // the Xing/LAME frame with the frame count and the gapless trim
    int Kbps = 128;       // the constant bitrate at 32 kHz and up, when not Vbr
    int VbrQuality = 4;   // lame's -V
};

// Tones, a glide and bursts of noise, different per channel, so the bit rate varies and no two
// stretches of samples look alike; on a steady offset, so that no decoded sample frame is silent.
// Interleaved 16-bit samples.
std::vector<int16_t> Signal(const TMp3Format& format);

std::vector<uint8_t> EncodeMp3(const TMp3Format& format);
// Any interleaved signal of format's rate and channels (lame takes it writable); Seconds unused.
std::vector<uint8_t> EncodeMp3(const TMp3Format& format, std::vector<int16_t> pcm);

// The same signal as 16-bit PCM in a WAV file, for other encoders.
void WriteWav(const std::filesystem::path& path, const TMp3Format& format);

// Where the "Xing" or "Info" tag starts in the first frame (its frame count 8 bytes on, big-endian),
// or mp3.size() when there is none.
std::size_t XingAt(const std::vector<uint8_t>& mp3);
uint32_t GetBigEndian(const std::vector<uint8_t>& bytes, std::size_t at);
void PutBigEndian(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value);

// Writes the audio frames of one encode of format `times` times over as one long file, led by a
// Xing frame whose counts cover the whole when format.XingTag. Far quicker than encoding hours.
void WriteRepeatedMp3(const std::filesystem::path& path, const TMp3Format& format, int times);

// An ID3v2 tag of major version 2, 3 or 4 around frames given as id and body, written byte by byte
// for the cases no tagger writes (ID3v2.2, broken tags).
using TId3v2Frames = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
std::vector<uint8_t> Id3v2Tag(int major, const TId3v2Frames& frames);
// The frames alone, one after another, as a tag or a CHAP frame holds them.
std::vector<uint8_t> Id3v2Frames(int major, const TId3v2Frames& frames);
// A CHAP frame's body: its id, its start and end, no byte offsets, then its sub-frames.
std::vector<uint8_t> Id3v2Chapter(int major, const std::string& id, uint32_t startMs, uint32_t endMs,
                                  const TId3v2Frames& subFrames);

// A picture's bytes as a tag holds them: head (a format's signature), then bytes that differ along
// its length, drawn from seed, size in all.
std::vector<uint8_t> Picture(const std::vector<uint8_t>& head, std::size_t size, uint32_t seed = 7);

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

struct TPcm {
    long Rate = 0;
    int Channels = 0;
    std::vector<int16_t> Samples;  // interleaved
    int64_t Frames() const { return Channels ? int64_t(Samples.size()) / Channels : 0; }
};

// A plain gapless decode to signed 16 bits from the start, libmpg123's own file reader.
TPcm DecodeReference(const std::filesystem::path& path);

// A format as a Debian encoder makes it from the test signal, and the command-line decoder that
// reads it back: the reference. Shell commands, {in} standing for the input, {out} the output.
struct TEncoder {
    const char* Name;
    const char* Extension;  // with the dot
    int Rate;
    int Channels;
    const char* Encode;     // {in} a WAV file, {out} the file made
    const char* Decode;     // {in} the file made; raw signed 16-bit samples on stdout
    // The container says where the sound starts and ends, so the decode is exactly the signal's
    // length, its first sample the signal's first; else it holds the encoder's priming and padding.
    bool Gapless;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const TEncoder& row, std::ostream* out);

// The formats other than MP3, each by its usual encoder.
extern const TEncoder kEncoders[7];

// Encodes seconds of the signal into out; "" or why it could not.
std::string Encode(const TEncoder& encoder, const std::filesystem::path& out, double seconds);
// The shell command with its {in} and {out} filled in (quoted).
std::string Command(const char* pattern, const std::filesystem::path& in, const std::filesystem::path& out = {});
// What the command writes on stdout as 16-bit PCM.
TPcm DecodeWith(const std::string& command, long rate, int channels);
// The encoder's file as its decoder reads it back, to the signal's length where the file is
// gapless: ffmpeg decodes an MP4 on through the encoder's padding, which the edit list leaves out.
TPcm Reference(const TEncoder& encoder, const std::filesystem::path& file, double seconds);

// A folder of its own under the system's temporary folder, removed with the object.
class TScratchDir {
public:
    TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    ~TScratchDir();
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

} // namespace mcitest
