// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an ".mp3", through the pieces the MP3 device opens and the decoder its thread
// runs: the file checks, the decoder's open and probe, the scan, a decode of every frame, a seek;
// and through the tag reader, whose text (chapters' titles too) must be UTF-8 whatever the tag holds.
// Opening and closing an SDL output costs a tenth of a second, so none is opened here.
// Nothing may crash, leak or hang, and what the decoder reports must hold together.

#include <cstdint>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "FuzzCheck.h"
#include "Mci.h"
#include "TMediaFile.h"
#include "TMpegDecoder.h"
#include "Tags.h"

namespace {

std::string ScratchFile;

// Everything from the decoder's place to the end, as the device's thread reads it.
std::vector<uint8_t> DecodeToEnd(mci::TMpegDecoder& decoder, mci::TMpegDecoder::TReadResult& result)
{
    std::vector<uint8_t> pcm;
    uint8_t chunk[16 * 1024];
    do {
        std::size_t done = 0;
        result = decoder.Read(chunk, sizeof chunk, done);
        Require(done <= sizeof chunk && done % decoder.FrameBytes() == 0, "reads give whole sample frames");
        pcm.insert(pcm.end(), chunk, chunk + done);
    } while (result == mci::TMpegDecoder::rrData);
    return pcm;
}

// Told by the C library in a UTF-8 locale, not by the reader's own check.
bool IsUtf8(const std::string& text)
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

void ReadTags()
{
    const mci::TTags tags = mci::ReadTags(ScratchFile);
    std::vector<std::string> texts = {tags.Title, tags.Album};
    texts.insert(texts.end(), tags.Artists.begin(), tags.Artists.end());
    texts.insert(texts.end(), tags.AlbumArtists.begin(), tags.AlbumArtists.end());
    for (const mci::TChapter& chapter : tags.Chapters)
        texts.push_back(chapter.Title);
    for (const std::string& text : texts)
        Require(IsUtf8(text), "tag text is UTF-8");
    Require(tags.CoverMimeType.empty() || !tags.Cover.empty(), "a MIME type comes with a cover");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/mp3-fuzz-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    ScratchFile = std::string(folder) + "/input.mp3";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ofstream(ScratchFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    mci::TMediaFile file;
    Require(file.Open(ScratchFile) == mci::meNone, "a regular file opens");
    ReadTags();
    mci::TMpegDecoder decoder(file.Fd());
    const int opened = decoder.Open();
    if (opened != mci::meNone) {
        Require(opened == mci::meNotDecodable, "bytes that are no MPEG audio say so");
        return 0;
    }
    Require(decoder.Rate() >= 8000 && decoder.Rate() <= 48000, "the rate is one MPEG audio has");
    Require(decoder.Channels() == 1 || decoder.Channels() == 2, "one or two channels");
    // libmpg123 may land a seek to 0 in a damaged file further on; the count goes from there.
    Require(decoder.Tell() >= 0, "an opened decoder stands at 0 or after");
    const int64_t start = decoder.Tell();

    // A failed scan leaves the estimate, as on the device.
    if (!decoder.LengthExact())
        decoder.Scan();
    Require(decoder.Length() >= 0, "the length is not negative");

    mci::TMpegDecoder::TReadResult result;
    const std::vector<uint8_t> whole = DecodeToEnd(decoder, result);
    const auto frames = int64_t(whole.size() / decoder.FrameBytes());
    // The device takes this as the length once a play has reached the end.
    if (result == mci::TMpegDecoder::rrEnd)
        Require(decoder.Tell() == start + frames, "at the end the decoder stands after every sample it gave");

    // In a damaged file libmpg123's seek reckons by frames that may not decode, so a seek may
    // land off its sample; the count must still go on from where it landed.
    const int64_t middle = start + frames / 2;
    Require(decoder.Seek(middle) == mci::meNone, "a seek within what decoded works");
    const int64_t landed = decoder.Tell();
    const std::vector<uint8_t> rest = DecodeToEnd(decoder, result);
    if (result == mci::TMpegDecoder::rrEnd)
        Require(decoder.Tell() == landed + int64_t(rest.size() / decoder.FrameBytes()),
                "after a seek the decoder counts on from where it landed");
    return 0;
}
