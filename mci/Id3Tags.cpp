// SPDX-License-Identifier: GPL-3.0-or-later
#include <mpg123.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "Mci.h"
#include "MciDrivers.h"
#include "MpegHandle.h"
#include "TMediaFile.h"

namespace mci {

namespace {

// Text frames come undecoded (MPG123_PLAIN_ID3TEXT): libmpg123's own decoding drops a leading
// zero byte of UTF-16 without a byte order mark, which shifts big-endian text by a byte.
// The raw tag is kept (MPG123_STORE_RAW_ID3) for ID3v2.2's pictures; libmpg123 reads a tag it
// parses whole into memory anyway.
constexpr long kFlags = MPG123_QUIET | MPG123_PICTURE | MPG123_PLAIN_ID3TEXT | MPG123_STORE_RAW_ID3;

// One string of a tag in ID3v2 encoding `encoding` (0 ISO-8859-1, 1 UTF-16 with a byte order
// mark, 2 UTF-16 big-endian, 3 UTF-8) as UTF-8. UTF-16 without a mark is taken as big-endian,
// as the standard has it.
std::string ToUtf8(unsigned encoding, const unsigned char* text, std::size_t size)
{
    if (encoding == 3)
        return ValidUtf8(text, size);
    const bool marked = size >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF));
    const int from = encoding == 0 ? mpg123_text_latin1 : marked ? mpg123_text_utf16 : mpg123_text_utf16be;
    mpg123_string converted;
    mpg123_init_string(&converted);
    std::string out;
    if (size > 0 && mpg123_store_utf8_2(&converted, from, text, size) && converted.fill > 0)
        out = ValidUtf8(reinterpret_cast<const unsigned char*>(converted.p), strnlen(converted.p, converted.fill));
    mpg123_free_string(&converted);
    return out;
}

// The values of an undecoded text frame: its encoding byte, then strings ended or separated by
// a NUL of the encoding's width. Empty values are left out.
std::vector<std::string> Values(const mpg123_string& frame)
{
    std::vector<std::string> values;
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame.p);
    if (!bytes || frame.fill < 2 || bytes[0] > 3)
        return values;
    const unsigned encoding = bytes[0];
    const std::size_t width = encoding == 1 || encoding == 2 ? 2 : 1;
    const std::size_t end = frame.fill - (frame.fill - 1) % width;
    std::size_t start = 1;
    for (std::size_t at = 1; at <= end; at += width) {
        if (at < end && !std::all_of(bytes + at, bytes + at + width, [](unsigned char b) { return b == 0; }))
            continue;
        if (std::string value = ToUtf8(encoding, bytes + start, at - start); !value.empty())
            values.push_back(std::move(value));
        start = at + width;
    }
    return values;
}

// The last frame with this id wins, as in libmpg123's own fields.
std::vector<std::string> Frame(const mpg123_id3v2& tag, const char (&id)[5])
{
    for (std::size_t i = tag.texts; i-- > 0;)
        if (std::memcmp(tag.text[i].id, id, 4) == 0)
            return Values(tag.text[i].text);
    return {};
}

struct TPicture {
    int Type;
    std::string MimeType;
    const unsigned char* Data;
    std::size_t Size;
};

std::vector<TPicture> Pictures(const mpg123_id3v2& tag)
{
    std::vector<TPicture> pictures;
    for (std::size_t i = 0; i < tag.pictures; ++i) {
        const mpg123_picture& picture = tag.picture[i];
        const mpg123_string& mime = picture.mime_type;
        pictures.push_back({picture.type, CoverMimeType({mime.p ? mime.p : "", mime.p ? strnlen(mime.p, mime.fill) : 0}),
                            picture.data, picture.size});
    }
    return pictures;
}

// Where the NUL of width `width` that ends a string from `from` ends, or size when there is none.
std::size_t PastTerminator(const unsigned char* data, std::size_t from, std::size_t size, std::size_t width)
{
    for (std::size_t at = from; at + width <= size; at += width)
        if (data[at] == 0 && data[at + width - 1] == 0)
            return at + width;
    return size;
}

// libmpg123 skips ID3v2.2's PIC frames, so they are read from the tag it stored: a 3-byte id and
// a 3-byte size per frame; in a PIC the encoding, a 3-letter image format ("JPG"), the picture
// type, a caption ended by its encoding's NUL and the picture. Unsynchronisation covers the whole of a v2.2 tag.
std::vector<TPicture> Version22Pictures(const unsigned char* raw, std::size_t size, std::vector<uint8_t>& body)
{
    std::vector<TPicture> pictures;
    constexpr uint8_t kUnsynchronised = 0x80, kCompressed = 0x40;
    if (!raw || size < 10 || raw[3] != 2 || (raw[5] & kCompressed))
        return pictures;
    body.clear();
    for (std::size_t at = 10; at < size; ++at)
        if (!((raw[5] & kUnsynchronised) && at > 10 && raw[at - 1] == 0xFF && raw[at] == 0))
            body.push_back(raw[at]);
    for (std::size_t at = 0; at + 6 <= body.size() && body[at] != 0;) {
        const std::size_t frameSize = std::size_t(body[at + 3]) << 16 | std::size_t(body[at + 4]) << 8 | body[at + 5];
        const std::size_t data = at + 6, end = data + frameSize;
        if (end > body.size())
            break;
        if (std::memcmp(&body[at], "PIC", 3) == 0 && frameSize > 5 && body[data] <= 3) {
            const std::size_t width = body[data] == 1 || body[data] == 2 ? 2 : 1;
            const std::string format(reinterpret_cast<const char*>(&body[data + 1]), 3);
            const std::size_t picture = PastTerminator(body.data(), data + 5, end, width);
            if (picture < end && format != "-->")
                pictures.push_back({body[data + 4], CoverMimeType("image/" + format), &body[picture], end - picture});
        }
        at = end;
    }
    return pictures;
}

// The front cover, else the first picture; "-->" stands for a link to one, not a picture.
void ChooseCover(const std::vector<TPicture>& pictures, TTags& tags)
{
    const TPicture* chosen = nullptr;
    for (const TPicture& picture : pictures) {
        if (picture.Size == 0 || picture.MimeType == "-->")
            continue;
        if (!chosen || (picture.Type == mpg123_id3_pic_front_cover && chosen->Type != mpg123_id3_pic_front_cover))
            chosen = &picture;
    }
    if (chosen) {
        tags.Cover.assign(chosen->Data, chosen->Data + chosen->Size);
        tags.CoverMimeType = chosen->MimeType;
    }
}

void ReadVersion2(const mpg123_id3v2& tag, TTags& tags)
{
    const auto first = [](const std::vector<std::string>& values) { return values.empty() ? "" : values.front(); };
    tags.Title = first(Frame(tag, "TIT2"));
    tags.Artists = Frame(tag, "TPE1");
    tags.AlbumArtists = Frame(tag, "TPE2");
    tags.Album = first(Frame(tag, "TALB"));
    tags.TrackNumber = LeadingNumber(first(Frame(tag, "TRCK")));
}

// A field of ID3v1: ISO-8859-1, padded with NULs or spaces.
std::string Version1Text(const char* field, std::size_t size)
{
    std::size_t length = strnlen(field, size);
    while (length > 0 && field[length - 1] == ' ')
        --length;
    return ToUtf8(0, reinterpret_cast<const unsigned char*>(field), length);
}

void ReadVersion1(const mpg123_id3v1& tag, TTags& tags)
{
    if (std::memcmp(tag.tag, "TAG", 3) != 0)
        return;
    if (tags.Title.empty())
        tags.Title = Version1Text(tag.title, sizeof tag.title);
    if (std::string artist = Version1Text(tag.artist, sizeof tag.artist); tags.Artists.empty() && !artist.empty())
        tags.Artists.push_back(std::move(artist));
    if (tags.Album.empty())
        tags.Album = Version1Text(tag.album, sizeof tag.album);
    // ID3v1.1 keeps the track in the comment's last byte, after a NUL.
    if (tags.TrackNumber == 0 && tag.comment[28] == 0)
        tags.TrackNumber = static_cast<unsigned char>(tag.comment[29]);
}

} // namespace

TTags ReadId3Tags(const std::string& path)
{
    TTags tags;
    TMediaFile file;
    if (file.Open(path) != meNone)
        return tags;
    TBufferedReader reader(file.Fd());
    THandle handle;
    if (OpenHandle(reader, kFlags, handle) != MPG123_OK)
        return tags;
    // The ID3v2 tag is parsed on the way to the first audio frame; ID3v1 at the open. A file with
    // no audio still has its tags looked at.
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(handle.get(), &rate, &channels, &encoding);
    mpg123_id3v1* version1 = nullptr;
    mpg123_id3v2* version2 = nullptr;
    if (mpg123_id3(handle.get(), &version1, &version2) != MPG123_OK)
        return tags;
    if (version2 && version2->version != 0) {
        ReadVersion2(*version2, tags);
        unsigned char *raw1 = nullptr, *raw2 = nullptr;
        std::size_t raw1Size = 0, raw2Size = 0;
        const bool raw = mpg123_id3_raw(handle.get(), &raw1, &raw1Size, &raw2, &raw2Size) == MPG123_OK && raw2;
        std::vector<uint8_t> body;
        if (version2->version == 2 && raw)
            ChooseCover(Version22Pictures(raw2, raw2Size, body), tags);
        else
            ChooseCover(Pictures(*version2), tags);
        // A frame's id stands plain in its header whatever unsynchronisation or compression does
        // to its body, so a tag without these four bytes has no chapter: its file is not read again.
        constexpr std::string_view kChapter = "CHAP";
        if (version2->version >= 3 && raw &&
            std::search(raw2, raw2 + raw2Size, kChapter.begin(), kChapter.end()) != raw2 + raw2Size)
            tags.Chapters = ReadId3Chapters(path);
    }
    if (version1)
        ReadVersion1(*version1, tags);
    return tags;
}

} // namespace mci
