// SPDX-License-Identifier: GPL-3.0-or-later
// The tags a file carries, read as the desktop's media controls show them: files tagged in the
// test by lame, by mutagen (ID3v2.3 and 2.4) and byte by byte where no tool writes the case
// (ID3v2.2, unsynchronisation, UTF-16 without a byte order mark, broken tags).

#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Mci.h"
#include "Tags.h"
#include "TestMedia.h"

// Builds small tagged audio files, reads each with mci::ReadTags and compares what comes back with
// what was put in. The two tables, kCases and kChapterCases, pair a function that makes a file
// with the tags or chapters expected of it, and a test walks each table, writing over one file
// name in a scratch directory of its own. Other tests drive encoders through a shell. Tools run as
// child processes through Run, which needs environ to hand the test's own environment on.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using mcitest::Id3v2Tag;
using mcitest::Picture;
using mcitest::TScratchDir;
namespace fs = std::filesystem;

// Runs a tool in a UTF-8 locale, so that lame takes its arguments' letters as they are.
int Run(std::vector<std::string> args)
{
    // The pointers go into the strings of args, which is a copy that lives until the function
    // returns, so they hold through the spawn. Neither args nor env may grow once pointers into it
    // are taken.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The inherited LC_ALL is left out so that the child sees one value and not two. The other
    // variables, PATH among them, go through unchanged.
    std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, 7) != "LC_ALL=")
            env.emplace_back(*entry);
    // Filled in a second pass, after env has its final size: a push_back that moved the strings
    // would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] must be a path to the tool. It returns an error
    // number, not -1, hence the comparison with 0.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status lies in 0 to 255, so -1 stands apart from it and means the tool did not start
    // or was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes Text(std::string_view text)
{
    // The bytes go over as they are, with no NUL at the end: "\xC4" gives one ISO-8859-1 byte,
    // while a letter such as ï typed in a literal gives its UTF-8 bytes. A view made from a
    // literal stops at the first NUL, so the rows add NULs as Bytes{0}.
    return {text.begin(), text.end()};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    // The left side is a copy, so a named constant such as kJpeg can stand there and stay
    // unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A JPEG signature followed by pseudo-random bytes, not a picture that can be shown: the tests
// only ask that the bytes come back the same. These constants must stay above kCases, whose rows
// copy them while the program's globals are initialised in order.
const Bytes kJpeg = Picture({0xFF, 0xD8, 0xFF, 0xE0}, 3000);
const Bytes kPng = Picture({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 2000);
const Bytes kHuge = Picture({0xFF, 0xD8, 0xFF, 0xE0}, 10 << 20);

Bytes Audio()
{
    // Encoded on the first call and then copied, since nearly every row needs the same 0.3 s of
    // sound.
    static const Bytes audio = mcitest::EncodeMp3({44100, 2, 0.3, false, false});
    return audio;
}

// ID3v1.1: fields padded with NULs, the track in the comment's last byte.
Bytes Id3v1(const Bytes& title, const Bytes& artist, const Bytes& album, uint8_t track)
{
    // The parts add up to the fixed 128 bytes of an ID3v1 tag: 3 + 3 * 30 + 4 + 28 + 3. A reader
    // finds it by counting back from the end of the file, so it must be put last.
    Bytes tag = Text("TAG");
    for (const Bytes* field : {&title, &artist, &album}) {
        Bytes padded = *field;
        // Cuts a longer field as well as padding a shorter one, which keeps the fields after it at
        // their fixed places.
        padded.resize(30);
        tag = tag + padded;
    }
    // The year, 28 bytes of empty comment, the 0 that marks the next byte as a track number, the
    // track, and 255 for no genre.
    tag = tag + Text("2001") + Bytes(28) + Bytes{0, track, 255};
    return tag;
}

// The tag with a 0 put after each 0xFF that a 0 or a byte of 0xE0 and up follows, or that ends
// it, so no false MPEG sync is in it; its size and flag say so.
Bytes Unsynchronised(const Bytes& tag)
{
    // The 10-byte header is copied as it is; only what follows it gets extra bytes. The tag must
    // be at least that long.
    Bytes out(tag.begin(), tag.begin() + 10);
    for (std::size_t at = 10; at < tag.size(); ++at) {
        out.push_back(tag[at]);
        // Looks ahead in the original, not in the output. The start of kJpeg, FF D8 FF E0, becomes
        // FF D8 FF 00 E0: D8 is below E0 and needs nothing, E0 does.
        if (tag[at] == 0xFF && (at + 1 == tag.size() || tag[at + 1] == 0 || tag[at + 1] >= 0xE0))
            out.push_back(0);
    }
    // The top bit of the header's flags byte says that the whole tag is unsynchronised.
    out[5] |= 0x80;
    // The body has grown, so the header's size is written anew, 7 bits to a byte: 300 gives 0, 0,
    // 2, 44. The sizes of the frames inside still count their bytes as they were before the zeros
    // went in.
    const auto size = uint32_t(out.size() - 10);
    for (int i = 0; i < 4; ++i)
        out[6 + std::size_t(i)] = uint8_t(size >> (7 * (3 - i)) & 127);
    return out;
}

Bytes Utf16Be(std::u16string_view text)
{
    // High byte first, with neither a mark nor an end: ☃, U+2603, gives 26 03. Rows that want a
    // terminator add two zeros themselves.
    Bytes bytes;
    for (const char16_t c : text)
        bytes = bytes + Bytes{uint8_t(c >> 8), uint8_t(c)};
    return bytes;
}

Bytes Utf16LeMarked(std::u16string_view text)
{
    // The mark FF FE announces low byte first, so ☃ follows as 03 26. No terminator is added here
    // either.
    Bytes bytes = {0xFF, 0xFE};
    for (const char16_t c : text)
        bytes = bytes + Bytes{uint8_t(c), uint8_t(c >> 8)};
    return bytes;
}

// Puts the side files a row needs, the WAV for lame and the covers, next to the MP3. It only
// refers to the directory, which must outlive it.
struct TFiles {
    const TScratchDir& Dir;
    fs::path Wav() const
    {
        // Made by the first row that asks and found there by later ones in the same directory.
        const fs::path wav = Dir / "tone.wav";
        if (!fs::exists(wav))
            mcitest::WriteWav(wav, {44100, 2, 0.3, false, false});
        return wav;
    }
    std::string Saved(const std::string& name, const Bytes& bytes) const
    {
        // Rows reuse names such as c.jpg; each call writes the file again, so a row never depends
        // on what an earlier one saved.
        mcitest::WriteFile(Dir / name, bytes);
        return (Dir / name).string();
    }
};

void Lame(const TFiles& files, const fs::path& mp3, std::vector<std::string> tags)
{
    std::vector<std::string> args = {QUILLO_LAME, "--quiet"};
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(files.Wav().string());
    args.push_back(mp3.string());
    // ASSERT_EQ returns from this helper only, not from the test that called it; the same holds in
    // Mutagen.
    ASSERT_EQ(Run(args), 0);
}

void Mutagen(const fs::path& mp3, const std::string& version, const std::string& encoding,
             std::vector<std::string> fields)
{
    // Starts from untagged audio each time, so that no tag of the row before is left for the
    // script to add to.
    mcitest::WriteFile(mp3, Audio());
    // The script takes the file, the minor version ("3" or "4"), the text encoding and then
    // name=value fields, where a name given twice means two values.
    std::vector<std::string> args = {QUILLO_PYTHON3, QUILLO_WRITE_ID3, mp3.string(), version, encoding};
    args.insert(args.end(), fields.begin(), fields.end());
    ASSERT_EQ(Run(args), 0);
}

// A row's Make writes the file at the path it is given and runs only when the test reaches the
// row; Expected is built at program start. Chapters are not compared for these rows, as they have
// a table of their own.
struct TTagCase {
    const char* Name;
    std::function<void(const TFiles&, const fs::path&)> Make;
    mci::TTags Expected;
};

// The fields every mutagen row writes, in its own encoding.
std::vector<std::string> Fields(const std::string& jpeg, const std::string& png)
{
    // The number that opens a picture's value is its ID3 type. The PNG of type 4 comes before the
    // JPEG of type 3, the front cover, so a reader that took the first picture would fail.
    return {"title=Tïtle ☃",         "artist=Ann Ärtist", "artist=Bob",         "albumartist=Cé Reader",
            "albumartist=Dee",       "album=Albüm",       "track=7/9",          "picture=4:image/png:" + png,
            "picture=3:image/jpeg:" + jpeg};
}

mci::TTags Both(const std::string& title, std::vector<std::string> artists, std::vector<std::string> albumArtists)
{
    // What stays the same wherever Fields was written: the album, 7 out of "7/9", and the JPEG as
    // cover. Rows differ in whether the artists come apart.
    return {title, std::move(artists), std::move(albumArtists), "Albüm", 7, kJpeg, "image/jpeg"};
}

const TTagCase kCases[] = {
    {"lame, ID3v1 and v2.3 with its picture",
     [](const TFiles& f, const fs::path& mp3) {
         // Only the number before the slash of "3/12" is expected back.
         Lame(f, mp3, {"--tt", "Chapter Ünë", "--ta", "Ann Author", "--tl", "The Böok", "--tn", "3/12", "--ti",
                       f.Saved("cover.jpg", kJpeg)});
     },
     {"Chapter Ünë", {"Ann Author"}, {}, "The Böok", 3, kJpeg, "image/jpeg"}},
    {"lame, ID3v1 only",
     [](const TFiles& f, const fs::path& mp3) {
         // ID3v1 keeps one byte for a letter, so the title has only letters that ISO-8859-1 holds,
         // and it must still come back as UTF-8.
         Lame(f, mp3, {"--id3v1-only", "--tt", "Chapter Ünë", "--ta", "Ann Author", "--tl", "The Book", "--tn", "5"});
     },
     {"Chapter Ünë", {"Ann Author"}, {}, "The Book", 5, {}, ""}},
    {"mutagen, v2.3 UTF-16 with a byte order mark: values joined by \"/\"",
     [](const TFiles& f, const fs::path& mp3) {
         // The joined text is expected back whole, as one artist, and not cut at the slash.
         Mutagen(mp3, "3", "utf16", Fields(f.Saved("c.jpg", kJpeg), f.Saved("c.png", kPng)));
     },
     Both("Tïtle ☃", {"Ann Ärtist/Bob"}, {"Cé Reader/Dee"})},
    {"mutagen, v2.3 ISO-8859-1",
     [](const TFiles& f, const fs::path& mp3) {
         // Two things are checked beside the encoding: a picture of type 0 serves as cover when
         // there is no front cover, and the type written as image/jpg comes back as image/jpeg.
         Mutagen(mp3, "3", "latin1",
                 {"title=Tïtle", "artist=Ann Ärtist", "album=Albüm", "track=7", "picture=0:image/jpg:" +
                                                                                   f.Saved("c.jpg", kJpeg)});
     },
     {"Tïtle", {"Ann Ärtist"}, {}, "Albüm", 7, kJpeg, "image/jpeg"}},
    {"mutagen, v2.4 UTF-8, values apart",
     [](const TFiles& f, const fs::path& mp3) {
         Mutagen(mp3, "4", "utf8", Fields(f.Saved("c.jpg", kJpeg), f.Saved("c.png", kPng)));
     },
     Both("Tïtle ☃", {"Ann Ärtist", "Bob"}, {"Cé Reader", "Dee"})},
    {"mutagen, v2.4 UTF-16 big-endian without a byte order mark",
     [](const TFiles& f, const fs::path& mp3) {
         // The same bytes order as the hand-made v2.3 row further down, but here the frame's own
         // encoding says big-endian, so nothing has to be assumed.
         Mutagen(mp3, "4", "utf16be", Fields(f.Saved("c.jpg", kJpeg), f.Saved("c.png", kPng)));
     },
     Both("Tïtle ☃", {"Ann Ärtist", "Bob"}, {"Cé Reader", "Dee"})},
    {"mutagen, v2.4 UTF-16 with a byte order mark",
     [](const TFiles& f, const fs::path& mp3) {
         Mutagen(mp3, "4", "utf16", Fields(f.Saved("c.jpg", kJpeg), f.Saved("c.png", kPng)));
     },
     Both("Tïtle ☃", {"Ann Ärtist", "Bob"}, {"Cé Reader", "Dee"})},
    {"mutagen, v2.4 ISO-8859-1",
     [](const TFiles& f, const fs::path& mp3) {
         // Spelt out and not taken from Fields, because ☃ has no place in ISO-8859-1. With no
         // albumartist written, the list must come back empty.
         Mutagen(mp3, "4", "latin1",
                 {"title=Tïtle", "artist=Ann Ärtist", "artist=Bob", "album=Albüm", "track=7/9",
                  "picture=3:image/jpeg:" + f.Saved("c.jpg", kJpeg)});
     },
     {"Tïtle", {"Ann Ärtist", "Bob"}, {}, "Albüm", 7, kJpeg, "image/jpeg"}},
    {"mutagen, v2.4 with a 10 MB cover",
     [](const TFiles& f, const fs::path& mp3) {
         // The frame's size begins with the byte 5, since 5 * 2097152 is 10485760. A reader that
         // took v2.4 sizes as plain 32-bit numbers would see over 83 million bytes here and lose
         // the cover.
         Mutagen(mp3, "4", "utf8", {"title=Big", "picture=3:image/jpeg:" + f.Saved("huge.jpg", kHuge)});
     },
     {"Big", {}, {}, "", 0, kHuge, "image/jpeg"}},
    {"v2.2 with its PIC frame",
     [](const TFiles&, const fs::path& mp3) {
         // v2.2 has three-letter frame names. Each body starts with its encoding, 0 for ISO-8859-1
         // and 1 for UTF-16; PIC goes on with a three-letter format, where MIME text stands in
         // later versions, then the picture type, the description with its NUL, and the data.
         // "JPG" must come back as image/jpeg.
         mcitest::WriteFile(mp3, Id3v2Tag(2, {{"TT2", Bytes{1} + Utf16LeMarked(u"Tïtle ☃")},
                                              {"TP1", Bytes{0} + Text("Ann \xC4rtist")},
                                              {"TP2", Bytes{0} + Text("Reader")},
                                              {"TAL", Bytes{0} + Text("Alb\xFCm")},
                                              {"TRK", Bytes{0} + Text("12/20")},
                                              {"PIC", Bytes{0} + Text("JPG") + Bytes{3} + Text("desc") + Bytes{0} + kJpeg}}) +
                                     Audio());
     },
     {"Tïtle ☃", {"Ann Ärtist"}, {"Reader"}, "Albüm", 12, kJpeg, "image/jpeg"}},
    {"v2.2 unsynchronised, the front cover after another picture, descriptions in UTF-16",
     [](const TFiles&, const fs::path& mp3) {
         // The bytes are FF FE 64 00 00 00. The first two zeros in a row, at offset 3, straddle
         // two characters; the end is the pair at offset 4. A search that ignored the pairing
         // would hand back a picture with a stray 0 in front.
         const Bytes description = Utf16LeMarked(u"d") + Bytes{0, 0};
         // The descriptions' own FF FE becomes FF 00 FE, so the zeros must be taken out again
         // before the text and pictures are right. The PNG has type 0 and comes first, yet the
         // JPEG of type 3 must win.
         mcitest::WriteFile(mp3, Unsynchronised(Id3v2Tag(2, {{"TT2", Bytes{0} + Text("Title")},
                                                             {"PIC", Bytes{1} + Text("PNG") + Bytes{0} + description + kPng},
                                                             {"PIC", Bytes{1} + Text("JPG") + Bytes{3} + description + kJpeg}})) +
                                     Audio());
     },
     {"Title", {}, {}, "", 0, kJpeg, "image/jpeg"}},
    {"v2.2 broken pictures: no end to a caption, a frame past the tag's end",
     [](const TFiles&, const fs::path& mp3) {
         // The first caption is said to be UTF-16 but holds no pair of zeros, so there is no place
         // where its picture could start.
         Bytes tag = Id3v2Tag(2, {{"TT2", Bytes{0} + Text("Title")},
                                  {"PIC", Bytes{1} + Text("PNG") + Bytes{3} + Bytes{'d', 0, 'e'}},
                                  {"PIC", Bytes{0} + Text("JPG") + Bytes{3, 0} + kJpeg}});
         // A v2.2 frame header is 3 letters and 3 size bytes, and 6 bytes stand before the JPEG in
         // the body, so this is the middle size byte: 3006, or 0BBE, turns into 7FBE, or 32702.
         tag[tag.size() - kJpeg.size() - 8] = 0x7F;  // the second PIC's size, now far past the tag
         mcitest::WriteFile(mp3, tag + Audio());
     },
     {"Title", {}, {}, "", 0, {}, ""}},
    {"v2.3 UTF-16 without a byte order mark, taken as big-endian",
     [](const TFiles&, const fs::path& mp3) {
         // The two zeros after "Ann" are a terminator and must not show up in the artist.
         mcitest::WriteFile(mp3, Id3v2Tag(3, {{"TIT2", Bytes{1} + Utf16Be(u"Tïtle ☃")},
                                           {"TPE1", Bytes{1} + Utf16Be(u"Ann") + Bytes{0, 0}}}) +
                                     Audio());
     },
     {"Tïtle ☃", {"Ann"}, {}, "", 0, {}, ""}},
    {"ID3v1.1 in ISO-8859-1 fills what v2 leaves empty",
     [](const TFiles&, const fs::path& mp3) {
         // The fallback goes field by field: the v2 title stays although v1 has one too, while
         // artist, album and track come from v1. The spaces after the artist are to be dropped.
         mcitest::WriteFile(mp3, Id3v2Tag(3, {{"TIT2", Bytes{0} + Text("From v2")}}) + Audio() +
                                     Id3v1(Text("From v1"), Text("\xC4rtist  "), Text("Alb\xFCm"), 9));
     },
     {"From v2", {"Ärtist"}, {}, "Albüm", 9, {}, ""}},
    {"UTF-8 that is not: U+FFFD for each bad byte",
     [](const TFiles&, const fs::path& mp3) {
         // The literals are split because "\xFFb" would read as one longer escape. C3 opens a
         // sequence that never goes on, and ED A0 80 would spell a surrogate, which UTF-8 forbids,
         // so each of its three bytes is replaced.
         mcitest::WriteFile(mp3, Id3v2Tag(4, {{"TIT2", Bytes{3} + Text("a\xFF" "b\xC3")}, {"TALB", Bytes{3} + Text("\xED\xA0\x80")}}) +
                                     Audio());
     },
     {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD", {}, {}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 0, {}, ""}},
    {"broken frames: unknown encoding, empty, a picture cut short, a frame past the tag's end",
     [](const TFiles&, const fs::path& mp3) {
         // The artist comes after three frames that give nothing: encoding 9 does not exist, TALB
         // is empty, and APIC ends before the NUL of its MIME type. Finding "Ann" shows that the
         // reader goes on past them.
         Bytes tag = Id3v2Tag(3, {{"TIT2", Bytes{9} + Text("abc")},
                               {"TALB", {}},
                               {"APIC", Bytes{0} + Text("image/png")},
                               {"TPE1", Bytes{0} + Text("Ann")},
                               {"TPE2", Bytes{0} + Text("Reader")}});
         // TPE2 ends the tag with 7 bytes of body, preceded by 2 flag bytes, so this is the lowest
         // byte of its size: 7 becomes 127.
         tag[tag.size() - 10] = 0x7F;  // TPE2's size, now far past the tag
         mcitest::WriteFile(mp3, tag + Audio());
     },
     {"", {"Ann"}, {}, "", 0, {}, ""}},
    {"broken: a tag longer than the file",
     [](const TFiles&, const fs::path& mp3) {
         Bytes tag = Id3v2Tag(4, {{"TIT2", Bytes{0} + Text("Lost")}});
         // The top byte of the header's size counts units of 2097152, so the tag now claims over
         // 266 million bytes. Its title is intact but must not be reported.
         tag[6] = 0x7F;
         mcitest::WriteFile(mp3, tag + Audio());
     },
     {}},
    {"broken: only a tag, no audio",
     [](const TFiles&, const fs::path& mp3) { mcitest::WriteFile(mp3, Id3v2Tag(3, {{"TIT2", Bytes{0} + Text("Alone")}})); },
     {"Alone", {}, {}, "", 0, {}, ""}},
    {"no tag: no title, for the caller to show the file's name",
     [](const TFiles&, const fs::path& mp3) { mcitest::WriteFile(mp3, Audio()); },
     {}},
};

TEST(ReadTags, FilesTaggedByToolsAndByHand)
{
    TScratchDir dir;
    const TFiles files{dir};
    for (const TTagCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        // Each row writes over the same file, so what is read must come from its own Make.
        const fs::path mp3 = dir / "tagged.mp3";
        row.Make(files, mp3);
        const mci::TTags tags = mci::ReadTags(mp3.string());
        EXPECT_EQ(tags.Title, row.Expected.Title);
        EXPECT_EQ(tags.Artists, row.Expected.Artists);
        EXPECT_EQ(tags.AlbumArtists, row.Expected.AlbumArtists);
        EXPECT_EQ(tags.Album, row.Expected.Album);
        EXPECT_EQ(tags.TrackNumber, row.Expected.TrackNumber);
        EXPECT_EQ(tags.CoverMimeType, row.Expected.CoverMimeType);
        // Compared outside EXPECT_EQ so that a mismatch prints two sizes and not the covers'
        // bytes.
        EXPECT_TRUE(tags.Cover == row.Expected.Cover)
            << "cover of " << tags.Cover.size() << " bytes, " << row.Expected.Cover.size() << " expected";
    }
}

TEST(ReadTags, NothingFromWhatIsNotAFile)
{
    TScratchDir dir;
    // One path has no file and the other is the directory itself; neither may throw or yield
    // anything.
    for (const fs::path& path : {dir / "missing.mp3", dir / ""}) {
        const mci::TTags tags = mci::ReadTags(path.string());
        EXPECT_TRUE(tags.Title.empty() && tags.Artists.empty() && tags.Cover.empty()) << path;
    }
}

// As TTagCase, but without TFiles, since chapters need no side files. Starts are in milliseconds;
// ends are not compared.
struct TChapterCase {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    std::vector<std::pair<std::int64_t, std::string>> Expected;  // start, title
};

// 500 chapters written last first; a table lists 255 at most, so the top-level one lists two.
std::vector<std::string> ManyChapters()
{
    std::vector<std::string> fields;
    // A table is spelt id:flags:children, where t marks the top-level one and o an ordered one.
    std::string halves[2] = {"toc=first:o:", "toc=second:o:"};
    for (int i = 499; i >= 0; --i) {
        const std::string id = std::to_string(i);
        // A chapter is spelt id:start:end:title, one minute each: 499 runs from 29940000 to
        // 30000000 and is called "Part 500".
        fields.push_back("chapter=" + id + ":" + std::to_string(i * 60000) + ":" + std::to_string(i * 60000 + 60000) +
                         ":Part " + std::to_string(i + 1));
        // Counting down gives the first table 249 to 0 and the second 499 to 250. A comma is put
        // before every id but the first, which still finds the colon at the end.
        std::string& half = halves[i < 250 ? 0 : 1];
        half += (half.back() == ':' ? "" : ",") + id;
    }
    fields.insert(fields.end(), {halves[0], halves[1], "toc=top:to:first,second"});
    return fields;
}

const TChapterCase kChapterCases[] = {
    {"v2.4 UTF-8, in the order of the top-level table of contents, not of the starts",
     [](const fs::path& mp3) {
         // The table lists b, a, c, so neither the starts nor the order of writing gives the
         // expected result.
         Mutagen(mp3, "4", "utf8", {"title=Book", "chapter=a:0:5000:Öne", "chapter=b:5000:9000:Twö ☃",
                                    "chapter=c:9000:12000:Three", "toc=toc:to:b,a,c"});
     },
     {{5000, "Twö ☃"}, {0, "Öne"}, {9000, "Three"}}},
    {"v2.3 UTF-16 with a byte order mark, the same",
     [](const fs::path& mp3) {
         Mutagen(mp3, "3", "utf16", {"chapter=a:0:5000:Öne", "chapter=b:5000:9000:Twö ☃", "toc=toc:to:a,b"});
     },
     {{0, "Öne"}, {5000, "Twö ☃"}}},
    {"no table of contents: by start",
     [](const fs::path& mp3) {
         // Written as z, y, x with starts 9000, 0 and 5000: neither the order in the file nor that
         // of the ids would pass by chance.
         Mutagen(mp3, "4", "latin1", {"chapter=z:9000:12000:Three", "chapter=y:0:5000:One", "chapter=x:5000:9000:Two"});
     },
     {{0, "One"}, {5000, "Two"}, {9000, "Three"}}},
    {"a table that says it is not ordered: by start",
     [](const fs::path& mp3) {
         // Without the o flag the order b, a means nothing, though the table is the top-level one.
         Mutagen(mp3, "4", "utf8", {"chapter=a:0:5000:One", "chapter=b:5000:9000:Two", "toc=toc:t:b,a"});
     },
     {{0, "One"}, {5000, "Two"}}},
    {"a table through a table of its own that lists back: each chapter once, the unlisted after by start",
     [](const fs::path& mp3) {
         // Expected walk: top leads to part, which gives B, skips top as already entered, and
         // gives A; then C follows, the unknown id is passed over and the second c ignored. D and
         // E are in no table and come last. A reader that did not remember visited tables would
         // never finish.
         Mutagen(mp3, "4", "utf8", {"chapter=a:0:1000:A", "chapter=b:1000:2000:B", "chapter=c:2000:3000:C",
                                    "chapter=d:3000:4000:D", "chapter=e:4000:5000:E", "toc=top:to:part,c,missing,c",
                                    "toc=part:o:b,top,a"});
     },
     {{1000, "B"}, {0, "A"}, {2000, "C"}, {3000, "D"}, {4000, "E"}}},
    {"untitled chapters, and ones with an empty title",
     [](const fs::path& mp3) { Mutagen(mp3, "4", "utf8", {"chapter=a:0:5000:", "chapter=b:5000:9000:Two"}); },
     {{0, ""}, {5000, "Two"}}},
    {"overlapping and out of the file (0.3 s long): as the file gives them",
     [](const fs::path& mp3) {
         // Nothing is clipped or dropped: the end before the start of d and the start an hour into
         // a 0.3 s file are both kept, sorted by start.
         Mutagen(mp3, "4", "utf8", {"chapter=a:0:8000:One", "chapter=b:4000:6000:Inside", "chapter=c:3600000:3700000:Far",
                                    "chapter=d:200:100:Backwards"});
     },
     {{0, "One"}, {200, "Backwards"}, {4000, "Inside"}, {3600000, "Far"}}},
    {"500 chapters, each half listed by a table of its own, backwards",
     [](const fs::path& mp3) { Mutagen(mp3, "4", "utf8", ManyChapters()); },
     [] {
         // Called on the spot to build the list: 249 down to 0, then 499 down to 250, which is the
         // order ManyChapters gives its two tables.
         std::vector<std::pair<std::int64_t, std::string>> chapters;
         for (int half : {249, 499})
             for (int i = half; i > half - 250; --i)
                 chapters.emplace_back(i * 60000, "Part " + std::to_string(i + 1));
         return chapters;
     }()},
    {"broken: a body too short for its times, an id without its end, a sub-frame past the chapter's end",
     [](const fs::path& mp3) {
         Bytes cut = mcitest::Id3v2Chapter(3, "cut", 2000, 3000, {{"TIT2", Bytes{0} + Text("Cut")}});
         // "cut" with its NUL takes 4 bytes and the times 16, so the sub-frame starts at 20 and
         // its size at 24; byte 27 is the lowest of that size, which goes from 4 to 64. The
         // chapter must stay, with no title.
         cut[27] = 0x40;  // the sub-frame's size, now past the chapter's end
         // The first body has 5 bytes after its id where 16 are needed, and the second has no NUL
         // to end the id; both are dropped. The tag's own title must not be lent to the untitled
         // chapter.
         mcitest::WriteFile(mp3, Id3v2Tag(3, {{"CHAP", Text("short") + Bytes{0, 0, 0, 1, 0}},
                                              {"CHAP", Text("endless id without a NUL, long enough")},
                                              {"CHAP", mcitest::Id3v2Chapter(3, "ok", 1000, 2000,
                                                                             {{"TIT2", Bytes{0} + Text("Fine")}})},
                                              {"CHAP", cut},
                                              {"TIT2", Bytes{0} + Text("Book")}}) +
                                     Audio());
     },
     {{1000, "Fine"}, {2000, ""}}},
    {"a title that holds the frame's name, and no chapter",
     [](const fs::path& mp3) { Mutagen(mp3, "4", "utf8", {"title=CHAPTER ONE"}); },
     {}},
    {"v2.2: no chapters there", [](const fs::path& mp3) {
         // The title's text equals a frame name of later versions, which must not be taken for a
         // chapter frame.
         mcitest::WriteFile(mp3, Id3v2Tag(2, {{"TT2", Bytes{0} + Text("CHAP")}}) + Audio());
     },
     {}},
};

TEST(ReadTags, ChaptersInTheFilesOrderWithTheirTitles)
{
    TScratchDir dir;
    for (const TChapterCase& row : kChapterCases) {
        SCOPED_TRACE(row.Name);
        const fs::path mp3 = dir / "chapters.mp3";
        row.Make(mp3);
        // Copied into pairs, which googletest can compare and print in one go.
        std::vector<std::pair<std::int64_t, std::string>> chapters;
        for (const mci::TChapter& chapter : mci::ReadTags(mp3.string()).Chapters)
            chapters.emplace_back(chapter.Start, chapter.Title);
        EXPECT_EQ(chapters, row.Expected);
    }
}

// The same tagged bytes under other names: the reader is the one the extension's row names.
TEST(ReadTags, TheFormatTheExtensionNamesReadsThem)
{
    TScratchDir dir;
    // The content is a good tagged MP3 under each name, so an empty title can only come from the
    // name. Letter case must not matter, and for f.mp3.bmk the last extension decides.
    const Bytes tagged = Id3v2Tag(3, {{"TIT2", Bytes{0} + Text("Named")}}) + Audio();
    const struct {
        const char* Name;
        const char* Title;
    } rows[] = {{"a.mp3", "Named"}, {"B.MPGA", "Named"}, {"c.Mp2", "Named"},
                {"d.wav", ""},      {"e", ""},           {"f.mp3.bmk", ""}};
    for (const auto& row : rows) {
        mcitest::WriteFile(dir / row.Name, tagged);
        EXPECT_EQ(mci::ReadTags((dir / row.Name).string()).Title, row.Title) << row.Name;
    }
}

// A shell command line, run as Run runs a tool.
int Shell(const std::string& command)
{
    // The shell does the PATH search that Run leaves out, so tools can be named without their
    // directories. They inherit the UTF-8 locale too.
    return Run({"/bin/sh", "-c", command});
}

// Makes file with a tool's command line, the file's path last (opusenc takes its output last, as
// the others do after their flag), and reads its tags.
mci::TTags MadeAndRead(const std::string& command, const fs::path& file)
{
    // The path is put in single quotes, so it must not contain one itself.
    const std::string line = command + " '" + file.string() + "'";
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(Shell(line), 0) << line;
    return mci::ReadTags(file.string());
}

// An encoder's comment options: texts is "A=1' -X 'B=2'", each -X made the encoder's flag.
std::string Flagged(const std::string& texts, const char* flag)
{
    // Supplies the first flag and opening quote, which texts leaves out: "A=1' -X 'B=2'" with -c
    // gives -c 'A=1' -c 'B=2'.
    std::string out = "-X '" + texts;
    // Each search starts again from the front, so a flag that contained -X itself would loop for
    // ever, and a -X within a comment's text would be replaced as well.
    for (std::size_t at; (at = out.find("-X")) != std::string::npos;)
        out.replace(at, 2, flag);
    return out;
}

// The other formats as their encoders tag them: Vorbis comments in Opus and Ogg Vorbis (a cover
// as METADATA_BLOCK_PICTURE, which opusenc writes), FLAC's comments and PICTURE block, MP4's atoms
// (ffmpeg's cover is a covr atom, which the decoder must not take for video).
TEST(ReadTags, OtherFormatsAsTheirEncodersTagThem)
{
    TScratchDir dir;
    const fs::path wav = dir / "in.wav", png = dir / "cover.png";
    mcitest::WriteWav(wav, {44100, 2, 1.0});
    const std::string in = "'" + wav.string() + "' ", cover = "'" + png.string() + "' ";
    // The other commands need this picture, so the test stops here if it cannot be made.
    ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i color=c=red:s=8x8 -frames:v 1 " + cover), 0);
    const Bytes coverBytes = mcitest::ReadFile(png);
    // Starts without a quote and ends with one, as Flagged wants it. ARTIST is given twice to see
    // both values come back apart.
    const std::string texts = "TITLE=Märchen' -X 'ARTIST=Ann' -X 'ARTIST=Bo' -X 'ALBUMARTIST=Cy' -X 'ALBUM=Tales' -X "
                              "'TRACKNUMBER=7/12'";
    const auto comments = [&](const char* flag) { return Flagged(texts, flag); };
    // Each command breaks off where the output path belongs, and MadeAndRead adds it. The Ogg
    // Vorbis row passes no picture and so expects none; the MP4 row writes a single artist.
    const struct {
        const char* Name;
        std::string Command;  // writes {out}
        bool Cover;
        std::vector<std::string> Artists;
    } rows[] = {
        {"book.opus", "opusenc --quiet " + comments("--comment") + " --picture " + cover + in, true, {"Ann", "Bo"}},
        {"book.ogg", "oggenc -Q " + comments("-c") + " " + in + "-o", false, {"Ann", "Bo"}},
        {"book.flac", "flac -s " + comments("-T") + " --picture=" + cover + in + "-o", true, {"Ann", "Bo"}},
        {"book.m4b",
         "ffmpeg -v error -i " + in + "-i " + cover + "-map 0:a -map 1:v -c:a aac -c:v copy -disposition:v attached_pic "
         "-metadata title=Märchen -metadata artist=Ann -metadata album_artist=Cy -metadata album=Tales -metadata "
         "track=7/12 -f ipod",
         true, {"Ann"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const fs::path file = dir / row.Name;
        const mci::TTags tags = MadeAndRead(row.Command, file);
        EXPECT_EQ(tags.Title, "Märchen");
        EXPECT_EQ(tags.Artists, row.Artists);
        EXPECT_EQ(tags.AlbumArtists, std::vector<std::string>{"Cy"});
        EXPECT_EQ(tags.Album, "Tales");
        EXPECT_EQ(tags.TrackNumber, 7);
        EXPECT_EQ(tags.Cover, row.Cover ? coverBytes : Bytes{});
        EXPECT_EQ(tags.CoverMimeType, row.Cover ? "image/png" : "");
        std::unique_ptr<mci::TMciDevice> device;
        // Opening the device as well shows that the tags and cover do not get in the way of
        // playing.
        EXPECT_EQ(mci::Open(file.string(), device), mci::meNone) << "a tagged file plays";
    }
}

// Chapters of the other formats: Vorbis comments' CHAPTERxxx and CHAPTERxxxNAME in Ogg and FLAC,
// in the order of their numbers whatever order the comments come in, a start that does not read
// left out; MP4's chapters as ffmpeg writes them (Nero's chpl atom and a QuickTime chapter track).
TEST(ReadTags, ChaptersOfOtherFormats)
{
    TScratchDir dir;
    const fs::path wav = dir / "in.wav", meta = dir / "chapters.txt";
    mcitest::WriteWav(wav, {44100, 2, 8.0});
    const std::string in = "'" + wav.string() + "' ";
    // The time base of 1/1000 makes START and END milliseconds, the unit of the starts expected
    // below.
    const std::string chapters(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2500\n"
                                              "title=Opening\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2500\nEND=8000\n"
                               "title=The Voyage\n");
    mcitest::WriteFile(meta, Bytes(chapters.begin(), chapters.end()));
    // Number 002 comes before 001 to test the sorting, "later" is no time and drops 003, and 004
    // has no name and only two decimals: 6.25 s must read as 6250 and not 6025.
    const std::string comments = "CHAPTER002=00:00:02.500' -X 'CHAPTER002NAME=The Voyage' -X 'CHAPTER001=00:00:00.000' "
                                 "-X 'CHAPTER001NAME=Opening' -X 'CHAPTER003=later' -X 'CHAPTER004=00:00:06.25'";
    const auto flagged = [&](const char* flag) { return Flagged(comments, flag); };
    const std::vector<mci::TChapter> vorbis = {{0, "Opening"}, {2500, "The Voyage"}, {6250, ""}};
    const std::vector<mci::TChapter> mp4 = {{0, "Opening"}, {2500, "The Voyage"}};
    const struct {
        const char* Name;
        std::string Command;  // writes {out}
        std::vector<mci::TChapter> Chapters;
    } rows[] = {
        {"book.opus", "opusenc --quiet " + flagged("--comment") + " " + in, vorbis},
        {"book.ogg", "oggenc -Q " + flagged("-c") + " " + in + "-o", vorbis},
        {"book.flac", "flac -s " + flagged("-T") + " " + in + "-o", vorbis},
        {"book.m4b", "ffmpeg -v error -i " + in + "-i '" + meta.string() + "' -map_metadata 1 -c:a aac -f ipod", mp4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const fs::path file = dir / row.Name;
        const mci::TTags tags = MadeAndRead(row.Command, file);
        // Ends the test on a mismatch, as the loop below indexes both lists by the expected
        // length.
        ASSERT_EQ(tags.Chapters.size(), row.Chapters.size());
        for (std::size_t i = 0; i < row.Chapters.size(); ++i) {
            EXPECT_EQ(tags.Chapters[i].Start, row.Chapters[i].Start) << i;
            EXPECT_EQ(tags.Chapters[i].Title, row.Chapters[i].Title) << i;
        }
    }
}

} // namespace
