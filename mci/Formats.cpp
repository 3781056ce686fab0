// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formats.h"

#include <algorithm>

#include "MciDrivers.h"

namespace mci {

namespace {

// Maps a path to the decoder and tag reader for its kind of file. The name tables feed the rows of
// kFormats; FormatOf folds the path's extension to lower case and returns the address of the first
// row listing it, while MimeTypes gathers the rows' type names. The rows and names are constants
// with static storage, so pointers and views handed out stay good for the whole run.
constexpr std::string_view kMpegExtensions[] = {".mp3", ".mp2", ".mp1", ".mpga"};
constexpr std::string_view kMpegMimeTypes[] = {"audio/mpeg"};
// Ogg Vorbis or Opus under any of the three names: the decoder and the tag reader look inside.
constexpr std::string_view kOggExtensions[] = {".ogg", ".oga", ".opus"};
constexpr std::string_view kOggMimeTypes[] = {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-opus+ogg"};
constexpr std::string_view kFlacExtensions[] = {".flac"};
constexpr std::string_view kFlacMimeTypes[] = {"audio/flac"};
constexpr std::string_view kMp4Extensions[] = {".m4b", ".m4a", ".aac"};
constexpr std::string_view kMp4MimeTypes[] = {"audio/x-m4b", "audio/mp4", "audio/aac"};

constexpr TFormat kFormats[] = {
    {.Extensions = kMpegExtensions, .MimeTypes = kMpegMimeTypes, .Decoder = MakeMpegDecoder, .ReadTags = ReadId3Tags},
    {.Extensions = kMp4Extensions, .MimeTypes = kMp4MimeTypes, .Decoder = MakeAvDecoder, .ReadTags = ReadMp4Tags},
    {.Extensions = kOggExtensions, .MimeTypes = kOggMimeTypes, .Decoder = MakeOggDecoder, .ReadTags = ReadOggTags},
    {.Extensions = kFlacExtensions, .MimeTypes = kFlacMimeTypes, .Decoder = MakeFlacDecoder, .ReadTags = ReadFlacTags},
};

// The extension of the last path component, lower-cased ASCII; "" when it has none.
std::string LowerExtension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: in "/a.b/song" the dot is at 2 and the
    // slash at 4, so the file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot);
    // Folding by hand keeps the result independent of the C locale, and bytes above ASCII pass
    // unchanged.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return extension;
}

} // namespace

std::span<const TFormat> Formats()
{
    return kFormats;
}

const TFormat* FormatOf(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    const auto format = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const TFormat& f) {
        return std::find(f.Extensions.begin(), f.Extensions.end(), extension) != f.Extensions.end();
    });
    // A name ending in a bare dot, such as "song.", yields ".", which no row lists, so it too ends
    // in null.
    return format == std::end(kFormats) ? nullptr : format;
}

std::vector<std::string_view> MimeTypes()
{
    std::vector<std::string_view> types;
    for (const TFormat& format : kFormats)
        for (const std::string_view type : format.MimeTypes)
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
    return types;
}

} // namespace mci
