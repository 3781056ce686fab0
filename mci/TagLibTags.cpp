// SPDX-License-Identifier: GPL-3.0-or-later
// The tag readers of every format but MP3, through TagLib. TagLib reads a stream on a duplicate
// of the descriptor TMediaFile opened, so a name is checked (no FIFO, no device) as for playing.

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "Mci.h"
#include "MciDrivers.h"
#include "TMediaFile.h"

namespace mci {

namespace {

std::unique_ptr<TagLib::FileStream> OpenStream(const std::string& path)
{
    TMediaFile file;
    if (file.Open(path) != meNone)
        return nullptr;
    const int copy = dup(file.Fd());
    if (copy < 0)
        return nullptr;
    auto stream = std::make_unique<TagLib::FileStream>(copy, true);  // closes copy
    return stream->isOpen() ? std::move(stream) : nullptr;
}

std::vector<std::string> Values(const TagLib::StringList& list)
{
    std::vector<std::string> values;
    for (const TagLib::String& value : list)
        if (!value.isEmpty())
            values.push_back(value.to8Bit(true));
    return values;
}

std::string First(const TagLib::StringList& list)
{
    const std::vector<std::string> values = Values(list);
    return values.empty() ? std::string() : values.front();
}

// The front cover, else the first picture.
void ChooseCover(const TagLib::List<TagLib::FLAC::Picture*>& pictures, TTags& tags)
{
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (const TagLib::FLAC::Picture* picture : pictures) {
        if (picture->data().isEmpty())
            continue;
        if (!chosen || (picture->type() == TagLib::FLAC::Picture::FrontCover &&
                        chosen->type() != TagLib::FLAC::Picture::FrontCover))
            chosen = picture;
    }
    if (chosen && tags.Cover.empty()) {
        const TagLib::ByteVector data = chosen->data();  // a copy each call
        tags.Cover.assign(data.begin(), data.end());
        tags.CoverMimeType = CoverMimeType(chosen->mimeType().to8Bit(true));
    }
}

// "HH:MM:SS.sss" as the Vorbis comment chapter extension writes a start (hours of any width, the
// fraction of any length); none for anything else.
std::optional<int64_t> ChapterStart(const std::string& text)
{
    int64_t hours = 0, minutes = 0, seconds = 0, ms = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%3" SCNd64 ":%2" SCNd64 ":%2" SCNd64 "%n", &hours, &minutes, &seconds, &used) != 3
        || minutes > 59 || seconds > 59)
        return std::nullopt;
    std::string fraction = text.substr(std::size_t(used));
    if (!fraction.empty()) {
        if (fraction[0] != '.' || fraction.size() == 1
            || !std::all_of(fraction.begin() + 1, fraction.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        fraction = (fraction.substr(1) + "00").substr(0, 3);
        ms = std::stoll(fraction);
    }
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

// CHAPTER001=00:00:00.000 and CHAPTER001NAME=..., in the order of their numbers; one whose start
// does not read is left out.
std::vector<TChapter> CommentChapters(const TagLib::Ogg::FieldListMap& fields)
{
    std::vector<std::pair<int, TChapter>> numbered;
    for (const auto& [key, values] : fields) {
        const std::string name = key.to8Bit(true);
        if (name.size() < 8 || name.size() > 10 || name.compare(0, 7, "CHAPTER") != 0 || values.isEmpty()
            || !std::all_of(name.begin() + 7, name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const std::optional<int64_t> start = ChapterStart(values.front().to8Bit(true));
        if (!start)
            continue;
        const auto title = fields.find(key + "NAME");
        numbered.push_back({std::stoi(name.substr(7)), {*start, title == fields.end() ? "" : First(title->second)}});
    }
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TChapter> chapters;
    for (auto& [number, chapter] : numbered)
        chapters.push_back(std::move(chapter));
    return chapters;
}

// What MP4's chapters are: Nero's chpl atom or a QuickTime chapter track, which TagLib does not
// read and libavformat's MP4 demuxer does; its header alone, no packet.
std::vector<TChapter> Mp4Chapters(const std::string& path)
{
    std::vector<TChapter> chapters;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), av_find_input_format("mp4"), nullptr) < 0)
        return chapters;
    for (unsigned i = 0; i < context->nb_chapters; ++i) {
        const AVChapter* chapter = context->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
        const std::string_view text = title && title->value ? title->value : "";
        chapters.push_back({av_rescale_q(chapter->start, chapter->time_base, AVRational{1, 1000}),
                            ValidUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size())});
    }
    avformat_close_input(&context);
    return chapters;
}

void ReadComment(TagLib::Ogg::XiphComment* comment, TTags& tags)
{
    if (!comment)
        return;
    const TagLib::Ogg::FieldListMap& fields = comment->fieldListMap();  // names in capitals
    const auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? TagLib::StringList() : found->second;
    };
    tags.Title = First(field("TITLE"));
    tags.Artists = Values(field("ARTIST"));
    tags.AlbumArtists = Values(field("ALBUMARTIST"));
    tags.Album = First(field("ALBUM"));
    tags.TrackNumber = LeadingNumber(First(field("TRACKNUMBER")));
    tags.Chapters = CommentChapters(fields);
    ChooseCover(comment->pictureList(), tags);
}

std::string CoverArtMimeType(TagLib::MP4::CoverArt::Format format)
{
    switch (format) {
    case TagLib::MP4::CoverArt::JPEG: return "image/jpeg";
    case TagLib::MP4::CoverArt::PNG: return "image/png";
    case TagLib::MP4::CoverArt::BMP: return "image/bmp";
    case TagLib::MP4::CoverArt::GIF: return "image/gif";
    default: return {};
    }
}

} // namespace

TTags ReadOggTags(const std::string& path)
{
    TTags tags;
    const auto stream = OpenStream(path);
    if (!stream)
        return tags;
    // The readers look for their own codec's headers: Opus first, as the decoders choose.
    TagLib::Ogg::Opus::File opus(stream.get(), false);
    if (opus.isValid()) {
        ReadComment(opus.tag(), tags);
        return tags;
    }
    TagLib::Ogg::Vorbis::File vorbis(stream.get(), false);
    if (vorbis.isValid())
        ReadComment(vorbis.tag(), tags);
    return tags;
}

TTags ReadFlacTags(const std::string& path)
{
    TTags tags;
    const auto stream = OpenStream(path);
    if (!stream)
        return tags;
    TagLib::FLAC::File flac(stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
    if (!flac.isValid())
        return tags;
    ChooseCover(flac.pictureList(), tags);  // PICTURE blocks before a picture in the comments
    ReadComment(flac.xiphComment(), tags);
    return tags;
}

TTags ReadMp4Tags(const std::string& path)
{
    TTags tags;
    const auto stream = OpenStream(path);
    if (!stream)
        return tags;
    TagLib::MP4::File mp4(stream.get(), false);
    if (!mp4.isValid() || !mp4.tag())
        return ReadId3Tags(path);  // not MP4: an ADTS stream, which may lead with an ID3v2 tag
    const TagLib::MP4::Tag& atoms = *mp4.tag();
    tags.Title = First(atoms.item("\251nam").toStringList());
    tags.Artists = Values(atoms.item("\251ART").toStringList());
    tags.AlbumArtists = Values(atoms.item("aART").toStringList());
    tags.Album = First(atoms.item("\251alb").toStringList());
    tags.TrackNumber = atoms.contains("trkn") ? atoms.item("trkn").toIntPair().first : 0;
    for (const TagLib::MP4::CoverArt& cover : atoms.item("covr").toCoverArtList())
        if (const TagLib::ByteVector data = cover.data(); !data.isEmpty()) {
            tags.Cover.assign(data.begin(), data.end());
            tags.CoverMimeType = CoverArtMimeType(cover.format());
            break;
        }
    tags.Chapters = Mp4Chapters(path);
    return tags;
}

} // namespace mci
