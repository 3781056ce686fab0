// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 16-bit PCM WAV files, read and written whole, for the stretch measurements.

#include <cstdint>
#include <string>
#include <vector>

struct TWav {
    int Rate = 44100;
    int Channels = 2;
    std::vector<int16_t> Samples;  // interleaved
};

// Reads a canonical 16-bit PCM WAV (as sox writes it); throws std::runtime_error otherwise.
TWav ReadWav(const std::string& path);
void WriteWav(const std::string& path, const TWav& wav);
