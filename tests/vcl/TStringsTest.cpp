// SPDX-License-Identifier: GPL-3.0-or-later
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "InChild.h"
#include "SysUtils.h"
#include "TStrings.h"

namespace fs = std::filesystem;

namespace {

// The count is of pieces, not bytes: Repeat("€", 5000) makes 15000 bytes, as each piece takes
// three.
String Repeat(std::string_view piece, std::size_t times)
{
    String text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The message expected when a text does not convert. The text stands between the quotes as it is,
// so blanks show and an empty text gives ''.
String Invalid(const String& text)
{
    return "'" + text + "' is not a valid integer value";
}

// Turns the outcome of a save into one String, so that a lambda run by RunInChild can return it
// and a test can compare it. What is not derived from Exception passes through.
String MessageOfSave(const TStrings& lines, const String& fileName)
{
    try {
        lines.SaveToFile(fileName);
        return "saved";
    } catch (const Exception& e) {
        return e.Message();
    }
}

// Each test works in a fresh folder of its own, so Names() can be compared with an exact set and a
// file left behind by a save shows.
class TStringsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/lines-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FFolder = pattern;
        // Others may enter, as an unprivileged user must in the read-only case.
        fs::permissions(FFolder, fs::perms(0755));
    }
    void TearDown() override
    {
        // A test may have left the folder at 0555, in which a user other than root can remove no
        // entry, so the owner's rights come back first.
        fs::permissions(FFolder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(FFolder);
    }

    String PathOf(const String& name) const { return (FFolder / name).string(); }

    // Creates the file or replaces all it held. The length comes from the view, so NUL bytes are
    // written too, and binary mode keeps the line breaks as given.
    String Write(const String& name, std::string_view bytes) const
    {
        const String path = PathOf(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Gives the bytes unchanged, with CR and NUL. A file that cannot be opened reads as empty, so
    // a test expecting an empty file learns of a missing one only through Names() or stat.
    static String Read(const String& path)
    {
        std::ifstream in(path, std::ios::binary);
        return String(std::istreambuf_iterator<char>(in), {});
    }

    std::set<String> Names() const
    {
        std::set<String> names;
        for (const auto& entry : fs::directory_iterator(FFolder))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Loads path into a list that held a line before, so that emptying on failure shows.
    static String MessageOfLoad(TStrings& lines, const String& path)
    {
        lines.Clear();
        lines.Add("earlier");
        try {
            lines.LoadFromFile(path);
            return "loaded";
        } catch (const Exception& e) {
            return e.Message();
        }
    }

    fs::path FFolder;
};

TEST_F(TStringsFile, BookmarkTextGivesMediaFileAndPosition)
{
    struct Row {
        const char* name;
        String text;
        String mediaFile;
        int position;
        String error;  // empty when line 2 converts
    };
    const String media = "/music/song.mp3";
    std::vector<Row> rows = {
        {"CR only", media + "\r750\r", media, 750, ""},
        {"LF only", media + "\n750\n", media, 750, ""},
        {"no final break", media + "\r\n750", media, 750, ""},
        {"LF CR makes an empty line 2", media + "\n\r750\r\n", media, 0, Invalid("")},
        {"CR CR makes an empty line 2", media + "\r\r750\r\n", media, 0, Invalid("")},
        {"one line only", media + "\r\n", media, 0, Invalid("")},
        {"empty file", "", "", 0, Invalid("")},
        {"NUL before line 2", media + "\r\n" + String(1, '\0') + "750\r\n", media, 0, Invalid("")},
        {"NUL inside line 2", media + "\r\n75" + String(1, '\0') + "0\r\n", media, 75, ""},
        {"extra lines", media + "\r\n750\r\nabc\r\n-1\r\n", media, 750, ""},
        {"empty line 1", "\r\n750\r\n", "", 750, ""},
        {"line 1 as it stands", " C:\\Music\\a b.mp3 \r\n750\r\n", " C:\\Music\\a b.mp3 ", 750, ""},
        {"5000-character line 1", Repeat("x", 5000) + "\r\n750\r\n", Repeat("x", 4096), 750, ""},
    };
    // Spaces may lead, but not a tab, and nothing may trail. A sign goes with decimals only.
    // Hexadecimal takes up to 32 bits, read as signed: $2EE is 512 + 224 + 14 = 750 and $FFFFFFFF
    // is -1, while $100000000 needs a 33rd bit. Leading zeros do not count towards that limit.
    const struct {
        String line2;
        int position;
        bool valid;
    } integers[] = {
        {"750", 750, true},
        {"+750", 750, true},
        {"   750", 750, true},
        {" -750", -750, true},
        {"00750", 750, true},
        {"-0", 0, true},
        {"$2EE", 750, true},
        {"$2ee", 750, true},
        {"0x2ee", 750, true},
        {"0X2EE", 750, true},
        {"x2EE", 750, true},
        {"X2ee", 750, true},
        {"$00000000002EE", 750, true},
        {"2147483647", INT_MAX, true},
        {"-2147483648", INT_MIN, true},
        {"$FFFFFFFF", -1, true},
        {"$80000000", INT_MIN, true},
        {"0x7fffffff", INT_MAX, true},
        {"-$2EE", 0, false},
        {"+0x2EE", 0, false},
        {"750 ", 0, false},
        {"\t750", 0, false},
        {"   ", 0, false},
        {"+", 0, false},
        {"-", 0, false},
        {"$", 0, false},
        {"x", 0, false},
        {"0x", 0, false},
        {"- 750", 0, false},
        {"7 50", 0, false},
        {"0x2EEg", 0, false},
        {"0x-1", 0, false},
        {"1e3", 0, false},
        {"2147483648", 0, false},
        {"-2147483649", 0, false},
        {"99999999999999999999", 0, false},
        {"$100000000", 0, false},
    };
    // The name points into the strings of integers, which must therefore outlive rows.
    for (const auto& integer : integers)
        rows.push_back({integer.line2.c_str(), media + "\r\n" + integer.line2 + "\r\n", media, integer.position,
                        integer.valid ? "" : Invalid(integer.line2)});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TStrings lines;
        lines.LoadFromFile(Write("bookmark.bmk", row.text));
        EXPECT_EQ(lines[0], row.mediaFile);
        if (row.error.empty()) {
            EXPECT_EQ(StrToInt(lines[1]), row.position);
            continue;
        }
        try {
            StrToInt(lines[1]);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "converted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), row.error);
        }
    }
}

// The limit of 4096 for a line counts UTF-8 characters: 3000 of "é" stay whole at 6000 bytes,
// while 5000 of "€" are cut to 4096, which is 12288 bytes.
TEST_F(TStringsFile, LoadSplitsLinesAndCutsLongOnesOnCharacters)
{
    struct Row {
        const char* name;
        String text;
        std::vector<String> lines;
    };
    // A break ends a line and does not start another, so "a\rb\r" has two lines. In CR CR LF the
    // first CR ends "a" and the CR LF ends an empty line. 4095 x and two "€" are 4097 characters,
    // so just the last one goes.
    const Row rows[] = {
        {"empty", "", {}},
        {"no break", "a", {"a"}},
        {"only a break", "\r\n", {""}},
        {"mixed breaks", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\n", {"a", ""}},
        {"trailing CR", "a\rb\r", {"a", "b"}},
        {"bytes kept", "Ωμέγα\t \x01\xff\r\n", {"Ωμέγα\t \x01\xff"}},
        {"4096 characters kept", Repeat("x", 4096), {Repeat("x", 4096)}},
        {"5000 characters cut", Repeat("x", 5000) + "\nnext", {Repeat("x", 4096), "next"}},
        {"two-byte characters counted", Repeat("é", 3000), {Repeat("é", 3000)}},
        {"three-byte characters cut", Repeat("€", 5000), {Repeat("€", 4096)}},
        {"cut keeps the last character whole", Repeat("x", 4095) + "€€", {Repeat("x", 4095) + "€"}},
        {"NUL ends the text", "a\r\nb" + String(1, '\0') + "c\r\nd", {"a", "b"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TStrings loaded;
        loaded.LoadFromFile(Write("text.bmk", row.text));
        // The text set directly splits as the file's does, replacing what was there.
        TStrings set;
        set.Add("earlier");
        set.SetText(row.text);
        for (const TStrings* lines : {&loaded, &set}) {
            // A wrong count must end the test here, as the loop below indexes the row's lines by
            // the list's count.
            ASSERT_EQ(lines->Count(), static_cast<int>(row.lines.size()));
            for (int i = 0; i < lines->Count(); ++i)
                EXPECT_EQ(lines->Strings(i), row.lines[static_cast<std::size_t>(i)]);
            EXPECT_EQ((*lines)[-1], "");
            EXPECT_EQ((*lines)[lines->Count()], "");
        }
    }
}

TEST_F(TStringsFile, LoadRefusesWhatIsNoRegularFileWithoutWaiting)
{
    // Opening a FIFO for reading normally blocks until a writer comes, and none comes here, so a
    // load that waited would hang the test.
    const String fifo = PathOf("fifo.bmk");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        String path;
    } rows[] = {{fifo}, {FFolder.string()}, {"/dev/zero"}, {"/dev/null"}, {PathOf("missing.bmk")}, {""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        TStrings lines;
        // The path appears in the message as given, so the empty one leaves the message ending in
        // a space.
        EXPECT_EQ(MessageOfLoad(lines, row.path), "Cannot open file " + row.path);
        EXPECT_EQ(lines.Count(), 0);
    }
}

TEST_F(TStringsFile, LoadReadsAtMostCapacity)
{
    // Exactly as much as a load takes; one more character is refused.
    const String full(TStrings::Capacity, 'a');
    const String huge = Write("huge.bmk", full + "a");
    // Sparse: two gigabytes on paper, nothing on the disk. Reading it whole would take seconds
    // and as much memory.
    std::filesystem::resize_file(huge, 2ULL << 30);
    // The file grows by zero bytes, so a NUL follows the second line at once. The load ends there
    // with two lines, whatever size the file claims.
    const String shortThenZeros = Write("zeros.bmk", "/music/song.mp3\r\n750\r\n");
    std::filesystem::resize_file(shortThenZeros, 2ULL << 30);

    // In full.bmk the NUL comes right after the last character allowed, so what follows it does
    // not count against the capacity.
    const struct {
        String path, message;
        int count;
    } rows[] = {
        {huge, "Text exceeds memo capacity", 0},
        {Write("over.bmk", full + "a"), "Text exceeds memo capacity", 0},
        {Write("full.bmk", full + String(1, '\0') + "more"), "loaded", 1},
        {shortThenZeros, "loaded", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        TStrings lines;
        EXPECT_EQ(MessageOfLoad(lines, row.path), row.message);
        EXPECT_EQ(lines.Count(), row.count);
    }
}

TEST_F(TStringsFile, SaveWritesEachLineWithCrLfReplacingTheOldFile)
{
    // The old text is longer than most rows, so a save that failed to cut it off would leave its
    // tail to be read back.
    const String path = Write("song.bmk", "an older and much longer bookmark text\r\n123456\r\n");
    const struct {
        std::vector<String> lines;
        String bytes;
    } rows[] = {
        {{"C:\\Music\\song.mp3", "750"}, "C:\\Music\\song.mp3\r\n750\r\n"},
        {{"", "0"}, "\r\n0\r\n"},
        {{"/music/Ωμέγα.mp3", "-1"}, "/music/Ωμέγα.mp3\r\n-1\r\n"},
        {{Repeat("x", 5000), "1"}, Repeat("x", 5000) + "\r\n1\r\n"},
        {{}, ""},
    };
    // The mask can be read only by setting one, so the second call puts the old one back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Saving does not cut: the line of 5000 characters is written whole, though a load would
    // shorten it. An empty list gives an empty file.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes.substr(0, 40));
        TStrings lines;
        for (const String& line : row.lines)
            lines.Add(line);
        lines.SaveToFile(path);
        EXPECT_EQ(Read(path), row.bytes);
        EXPECT_EQ(Names(), std::set<String>{"song.bmk"});
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mode is that of an ordinarily created file: 0644 under a mask of 022, 0600 under
        // 077.
        EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);
    }
}

TEST_F(TStringsFile, SaveThatCannotCreateChangesNothing)
{
    const String old = "/music/old.mp3\r\n42\r\n";
    const String path = Write("old.bmk", old);
    fs::create_directory(PathOf("folder.bmk"));
    TStrings lines;
    lines.Add("/music/new.mp3");
    lines.Add("750");
    // Three ways for creation to fail: the name belongs to a folder, the parent folder is missing,
    // and /proc takes no new files.
    for (const String& target : {PathOf("folder.bmk"), PathOf("missing/new.bmk"), String("/proc/new.bmk")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(MessageOfSave(lines, target), "Cannot create file " + target);
    }
    EXPECT_TRUE(fs::is_empty(PathOf("folder.bmk")));
    EXPECT_EQ(Names(), (std::set<String>{"folder.bmk", "old.bmk"}));
    EXPECT_EQ(Read(path), old);
}

TEST_F(TStringsFile, SaveIntoReadOnlyFolderChangesNothing)
{
    const String old = "/music/old.mp3\r\n42\r\n";
    const String path = Write("old.bmk", old);
    // chmod does not stop root: an unprivileged child stands in for a user without write access.
    fs::permissions(FFolder, fs::perms(0555));
    // Giving up root cannot be undone by the process that does it, so it happens in the child and
    // the test's own process keeps its rights for TearDown.
    const String message = RunInChild([&] {
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            return String("skip");
        TStrings lines;
        lines.Add("/music/new.mp3");
        lines.Add("750");
        return MessageOfSave(lines, path);
    });
    // The child can only hand back a word; the skip itself has to be declared here, in the process
    // that runs the test.
    if (message == "skip")
        GTEST_SKIP() << "running as root and cannot drop to uid 65534";
    // When not run as root, the user owns old.bmk and could normally write to it in place. The
    // refusal expected here thus needs a save that creates a new entry in the folder.
    EXPECT_EQ(message, "Cannot create file " + path);
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(Names(), std::set<String>{"old.bmk"});
}

TEST_F(TStringsFile, SaveOnFullDiskKeepsTheOldBookmark)
{
    const String old = "/music/old.mp3\r\n42\r\n";
    const String path = Write("old.bmk", old);
    const String message = RunInChild([&] {
        // Over the limit a write fails with EFBIG instead of the signal ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        // Sixty-four bytes: the text to save has 218, so the file can be created but not written
        // in full. The hard limit falls too, which is why this is done in a child.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TStrings lines;
        lines.Add("/music/" + Repeat("long name ", 20) + ".mp3");
        lines.Add("750");
        return MessageOfSave(lines, path);
    });
    // Not the message for a file that cannot be created: creation works here, and the writing
    // fails.
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(Read(path), old);
    // The partly written file must be gone as well, not only the old one intact.
    EXPECT_EQ(Names(), std::set<String>{"old.bmk"});
}

} // namespace
