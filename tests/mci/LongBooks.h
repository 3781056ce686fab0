// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Books of many hours in the formats other than MP3, made from one short encoded piece whose
// packets repeat without re-encoding: encoding ten hours takes minutes, repeating seconds.

#include <filesystem>

namespace mcitest {

// Writes the audio packets of an Ogg Opus or Ogg Vorbis file `times` times over as one logical
// stream: its headers once, the granule positions counting on through the repeats (a repeat's
// last packet whole, as the next follows it), the piece's end trimming kept for the last.
void WriteRepeatedOgg(const std::filesystem::path& piece, const std::filesystem::path& book, int times);

// Writes the frames of an ADTS file `times` times over into an MP4 (iPod's flavour, as M4B books
// are), through ffmpeg without re-encoding.
void WriteRepeatedAdtsInMp4(const std::filesystem::path& piece, const std::filesystem::path& book, int times);

} // namespace mcitest
