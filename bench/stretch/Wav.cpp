// SPDX-License-Identifier: GPL-3.0-or-later
#include "Wav.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// Reads and writes 16-bit WAV files whole, handling header numbers byte by byte in little-endian
// order. ReadWav loads the file, walks its chunks and returns at the first data chunk that follows
// a 16-bit format. WriteWav puts a fixed 44-byte header before the samples.
uint32_t Le32(const char* p)
{
    // Through uint8_t first, since a signed char of 0x80 or more would spread its sign over the
    // higher bytes. 44 AC 00 00 gives 44100.
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16
        | uint32_t(uint8_t(p[3])) << 24;
}

void Put32(std::ofstream& out, uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

void Put16(std::ofstream& out, uint16_t v)
{
    const char b[2] = {char(v), char(v >> 8)};
    out.write(b, 2);
}

} // namespace

TWav ReadWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that can't be opened reads as empty and ends here too.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error(path + ": not a WAV file");
    TWav wav;
    bool format = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = Le32(&bytes[at + 4]);
        const char* body = &bytes[at + 8];
        if (id == "fmt ") {
            wav.Channels = uint8_t(body[2]) | uint8_t(body[3]) << 8;
            wav.Rate = int(Le32(body + 4));
            format = (uint8_t(body[14]) | uint8_t(body[15]) << 8) == 16;
        } else if (id == "data" && format) {
            // A size beyond the end of the file is cut to what is there: 301 bytes left give 150
            // samples.
            wav.Samples.resize(std::min<std::size_t>(size, bytes.size() - at - 8) / 2);
            std::memcpy(wav.Samples.data(), body, wav.Samples.size() * 2);
            return wav;
        }
        // Chunks are padded to even length, so a size of 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error(path + ": no 16-bit PCM data");
}

void WriteWav(const std::string& path, const TWav& wav)
{
    std::ofstream out(path, std::ios::binary);
    const uint32_t data = uint32_t(wav.Samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    Put32(out, 36 + data);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, uint16_t(wav.Channels));
    Put32(out, uint32_t(wav.Rate));
    Put32(out, uint32_t(wav.Rate * wav.Channels * 2));
    Put16(out, uint16_t(wav.Channels * 2));
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, data);
    out.write(reinterpret_cast<const char*>(wav.Samples.data()), std::streamsize(data));
}
