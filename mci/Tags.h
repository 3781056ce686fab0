// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file's tags say about it, read by the tag reader of the format its extension names
// (Formats.h), apart from opening the file to play it. Text is UTF-8 whatever the tag's encoding.
// A field the tags do not give is empty (0 for the track); a broken tag gives what could be read
// before the break, and a file no format reads gives nothing, never an error.
// Chapters are the format's own marks (ID3v2's CHAP frames, an M4B's chapter track, Vorbis
// comments), each a start and a title, as the file gives them: the player fits them to the
// length it plays and names the untitled.

#include <cstdint>
#include <string>
#include <vector>

namespace mci {

// A chapter runs until the next one starts: ends, where a format has them, disagree with the
// starts too often (gaps, overlaps, none given) to be of use, and M4B and Vorbis give starts only.
struct TChapter {
    std::int64_t Start = 0;  // ms of the file's time
    std::string Title;       // empty when the file gives none
};

struct TTags {
    std::string Title;
    std::vector<std::string> Artists;       // a field's several values one by one
    std::vector<std::string> AlbumArtists;
    std::string Album;
    int TrackNumber = 0;                    // "7/12" is 7
    // The front cover, else the first picture; its MIME type as the tag gives it, lower case
    // ("image/jpg" made "image/jpeg").
    std::vector<uint8_t> Cover;
    std::string CoverMimeType;
    // In the file's own order: the table of contents it has, else by start.
    std::vector<TChapter> Chapters = {};
};

TTags ReadTags(const std::string& path);

} // namespace mci
