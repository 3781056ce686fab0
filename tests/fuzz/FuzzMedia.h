// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the media fuzz targets: a decode to the end as the device's thread reads, and what every
// tag reader promises whatever the bytes (UTF-8 text, a cover's MIME type only with a cover; in a
// UTF-8 locale, LC_CTYPE).

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "FuzzCheck.h"
#include "TDecoder.h"
#include "TMediaFile.h"
#include "Tags.h"

// A file of that name in a folder of its own, for LLVMFuzzerInitialize; sets the UTF-8 locale.
inline std::string ScratchFileNamed(const std::string& name)
{
    char folder[] = "/tmp/media-fuzz-XXXXXX";
    if (!::mkdtemp(folder) || !std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::abort();
    return std::string(folder) + "/" + name;
}


// Everything from the decoder's place to the end, as the device's thread reads it.
inline std::vector<uint8_t> DecodeToEnd(mci::TDecoder& decoder, mci::TDecoder::TReadResult& result)
{
    std::vector<uint8_t> pcm;
    uint8_t chunk[16 * 1024];
    do {
        std::size_t done = 0;
        result = decoder.Read(chunk, sizeof chunk, done);
        Require(done <= sizeof chunk && done % decoder.FrameBytes() == 0, "reads give whole sample frames");
        pcm.insert(pcm.end(), chunk, chunk + done);
    } while (result == mci::TDecoder::rrData);
    return pcm;
}

// Told by the C library in a UTF-8 locale, not by the reader's own check.
inline bool IsUtf8(const std::string& text)
{
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
        wchar_t c = 0;
        const std::size_t length = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        if (length == std::size_t(-1) || length == std::size_t(-2) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        at += length == 0 ? 1 : length;
    }
    return true;
}

inline void RequireTagsHoldTogether(const std::string& path)
{
    const mci::TTags tags = mci::ReadTags(path);
    std::vector<std::string> texts = {tags.Title, tags.Album};
    texts.insert(texts.end(), tags.Artists.begin(), tags.Artists.end());
    texts.insert(texts.end(), tags.AlbumArtists.begin(), tags.AlbumArtists.end());
    for (const std::string& text : texts)
        Require(IsUtf8(text), "tag text is UTF-8");
    Require(tags.CoverMimeType.empty() || !tags.Cover.empty(), "a MIME type comes with a cover");
}

// The input written to path and opened as every device opens a file; the tags read on the way.
inline void OpenInput(const std::string& path, const std::uint8_t* data, std::size_t size, mci::TMediaFile& file)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    Require(file.Open(path) == 0, "a regular file opens");
    RequireTagsHoldTogether(path);
}
