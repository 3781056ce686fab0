// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file's ID3v2 (2.2, 2.3, 2.4) and ID3v1 tags say about it, read through libmpg123 on a
// handle of its own, so that opening a file to play it still skips a huge tag unparsed.
// Text is UTF-8 whatever the tag's encoding. A field the tags do not give is empty (0 for the
// track); a broken tag gives what could be read before the break, never an error.

#include <cstdint>
#include <string>
#include <vector>

namespace mci {

struct TTags {
    std::string Title;
    std::vector<std::string> Artists;       // an ID3v2.4 frame's values one by one
    std::vector<std::string> AlbumArtists;
    std::string Album;
    int TrackNumber = 0;                    // "7/12" is 7
    // The front cover, else the first picture; its MIME type as the tag gives it, lower case
    // ("image/jpg" made "image/jpeg").
    std::vector<uint8_t> Cover;
    std::string CoverMimeType;
};

// ID3v2 fields first; ID3v1 fills those it leaves empty.
TTags ReadTags(const std::string& path);

} // namespace mci
