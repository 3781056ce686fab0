// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the layer's own parts, not for callers: the decoders and tag readers that Formats.cpp's
// rows name, and the one way a library's failure is told.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TDecoder.h"
#include "Tags.h"

namespace mci {

std::unique_ptr<TDecoder> MakeMpegDecoder(int fd);
std::unique_ptr<TDecoder> MakeOpusDecoder(int fd);
std::unique_ptr<TDecoder> MakeVorbisDecoder(int fd);
// Opus or Vorbis, as the first packet says.
std::unique_ptr<TDecoder> MakeOggDecoder(int fd);
std::unique_ptr<TDecoder> MakeFlacDecoder(int fd);
// MP4 (M4A, M4B) and ADTS (AAC) through FFmpeg.
std::unique_ptr<TDecoder> MakeAvDecoder(int fd);
// ID3v2 (2.2, 2.3, 2.4) fields first, ID3v1 filling those it leaves empty; read through
// libmpg123 on a handle of its own, so that opening the file to play it still skips a huge tag
// unparsed. ID3v2.4's several values of a frame come one by one. Chapters come from ReadId3Chapters,
// asked only of a tag that holds a CHAP frame.
TTags ReadId3Tags(const std::string& path);
// Through TagLib: Vorbis comments of Ogg Vorbis and Opus (METADATA_BLOCK_PICTURE for the cover);
// FLAC's comments and PICTURE blocks; MP4's atoms (an ADTS file's ID3v2 tag instead).
TTags ReadOggTags(const std::string& path);
TTags ReadFlacTags(const std::string& path);
TTags ReadMp4Tags(const std::string& path);

// Shared by the tag readers: a track's number from "7/12" or "7", and an image's MIME type in
// lower case, "image/jpg" made "image/jpeg".
int LeadingNumber(const std::string& text);
std::string CoverMimeType(std::string mime);
// Bytes that are not UTF-8 become U+FFFD, so the text can go wherever UTF-8 is required (D-Bus).
std::string ValidUtf8(const unsigned char* text, std::size_t size);

// The CHAP frames of an ID3v2.3 or 2.4 tag, through TagLib, in the order of the top-level table of
// contents (CTOC) where it says it is ordered, else by start; a chapter's title is its TIT2
// sub-frame. Frames TagLib cannot parse are left out.
std::vector<TChapter> ReadId3Chapters(const std::string& path);

// One line on stderr when a library fails: which, at what, and its own reason (SDL_GetError,
// pa_strerror, mpg123_plain_strerror). The user's text stays the layer's (ErrorText).
void ReportFailure(std::string_view library, std::string_view what, std::string_view reason);

} // namespace mci
