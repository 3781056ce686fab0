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

#include <memory>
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
    return tags;
}

} // namespace mci
