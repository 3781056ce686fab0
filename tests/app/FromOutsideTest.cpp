// SPDX-License-Identifier: GPL-3.0-or-later
// Files named from outside the dialogs: the command line, read as the program reads it,
// what the window does with the name it gives, and files dropped on the window.

#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "CommandLine.h"
#include "DroppedFile.h"
#include "Form1Buttons.h"
#include "Mci.h"
#include "OutsideName.h"
#include "PlayerFixture.h"
#include "QmScrollingText.h"
#include "TBitBtn.h"
#include "TMediaPlayer.h"
#include "Unit1.h"

namespace {

namespace fs = std::filesystem;

// Follows a file name given from outside until it is either bytes the player opens or a refusal.
// The plain tests hand tables of names, URIs, arguments and mime data straight to the functions
// that judge them. The fixtures drive the shared Form1 instead, through OpenWhenRunning or through
// drag and drop events, then flush the posted events so that work queued for later is done before
// the checks. Where sound is expected, what was written is compared with a reference decoded from
// the same frame. HostileNames also compares the bookmark folder's bytes before and after.
const String kTooLong = "The file name is longer than " + std::to_string(PATH_MAX - 1) + " bytes";

TEST(NameRule, NulAndNamesLongerThanTheSystemTakesAreRefusedAllElseIsBytes)
{
    // PATH_MAX counts the closing NUL, so the longest name that passes has PATH_MAX - 1 bytes,
    // 4095 on Linux.
    const auto absolute = [](std::size_t bytes) {  // "/aaa...", bytes long
        String name(bytes, 'a');
        name.front() = '/';
        return name;
    };
    // An empty optional means the name is taken. The names holding a NUL are built with their
    // length, since a C string would end at the NUL: 17 bytes, the NUL and 4 more make 22.
    const std::pair<String, std::optional<String>> rows[] = {
        {"/music/talk.mp3", {}},
        {"/music/Talk \xff.mp3", {}},
        {"/music/line\nbreak\r.mp3", {}},
        {absolute(PATH_MAX - 1), {}},  // with its NUL, what the system takes
        {absolute(PATH_MAX), kTooLong},
        {String(1 << 20, 'a'), kTooLong},
        {String("/music/victim.mp3\0.mp3", 22), "The file name holds a NUL byte"},
        {String("\0", 1), "The file name holds a NUL byte"},
    };
    for (const auto& [name, fault] : rows) {
        // Only the first 40 bytes go into the trace, or the name of 1 MiB would flood the log;
        // PrintToString escapes what cannot be printed.
        SCOPED_TRACE(testing::PrintToString(name.substr(0, 40)));
        EXPECT_EQ(NameFault(name), fault);
    }
}

TEST(NameRule, LocalFileUrisDecodeToTheirBytesOthersToNothing)
{
    // A result needs the file scheme, an absolute path, no host but localhost in any case, no
    // query and no fragment. Each percent code becomes one byte, so %FF need not be UTF-8. A %00
    // is decoded like the rest: refusing the NUL is left to NameFault.
    const std::pair<const char*, std::optional<String>> rows[] = {
        {"file:///music/Talk%20one.mp3", "/music/Talk one.mp3"},
        {"file:///music/Talk%20%FF.mp3", "/music/Talk \xff.mp3"},
        {"file:///music/caf%C3%A9.mp3", "/music/caf\xc3\xa9.mp3"},
        {"file:///music/victim.mp3%00.mp3", String("/music/victim.mp3\0.mp3", 22)},
        {"file:///a%0Ab%0D.mp3", "/a\nb\r.mp3"},
        {"file:///a%2Fb.mp3", "/a/b.mp3"},
        {"file://localhost/music/a.mp3", "/music/a.mp3"},
        {"file://LOCALHOST/music/a.mp3", "/music/a.mp3"},
        {"file:/music/a.mp3", "/music/a.mp3"},
        {"file://otherhost/music/a.mp3", {}},
        {"file:talk.mp3", {}},
        {"file:///music/a.mp3?x=1", {}},
        {"file:///music/a.mp3#b", {}},
        {"http://example.org/a.mp3", {}},
        {"/music/a.mp3", {}},
        {"", {}},
    };
    for (const auto& [uri, name] : rows) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(FileNameOfUri(QString::fromLatin1(uri)), name);
    }
}

TEST(NameRule, EveryByteComesBackFromTheUriItIsHandedOverIn)
{
    // The leading slash makes the name absolute, so FileUriOf puts no folder before it. Among the
    // 256 values that follow are '%', '?' and '#', which a URI would read as syntax if they stood
    // bare.
    String name = "/";
    for (int byte = 0; byte < 256; ++byte)
        name += char(byte);
    name += "/Talk \xff.bmk";
    const QString uri = FileUriOf(name);
    // The third slash is the name's own first byte; %00 and %01 are the first two values the loop
    // added.
    EXPECT_TRUE(uri.startsWith(QStringLiteral("file:///%00%01")));
    EXPECT_EQ(FileNameOfUri(uri), name);
    // Relative names are taken from the working folder, as the command line takes them.
    EXPECT_EQ(FileNameOfUri(FileUriOf("talk.mp3")), WorkingFolder() + "/talk.mp3");
    // For display only: a byte that is not UTF-8 turns into U+FFFD, and from that the byte cannot
    // be had back, so the shown form does not serve for opening the file.
    EXPECT_EQ(NameToShow("Talk \xff.mp3"), QStringLiteral("Talk \uFFFD.mp3"));
}

TEST(CommandLine, ArgumentsGiveAFileOrAnExitWithTheirStreams)
{
    // Without an exitCode the program goes on, with fileName or with none. With one it ends: 0
    // after help or version, 2 after a refused command line. outStart and errStart are beginnings
    // of the output, not the whole of it.
    struct Row {
        std::vector<String> arguments;
        std::optional<int> exitCode;
        String fileName;
        String outStart, errStart;
    };
    // Goes to the output stream when asked for and to the error stream after a usage error.
    const String usage = "Usage: quillo [options] [FILE]\n";
    // The folder /home/u/ adds 8 bytes to a relative name: PATH_MAX - 9 letters come to PATH_MAX -
    // 1, the longest taken, and PATH_MAX - 8 come to PATH_MAX, one too many. Qt's own options are
    // passed over together with their values, so "offscreen" is not counted as a file.
    const Row rows[] = {
        {{"quillo"}, {}, "", "", ""},
        {{"quillo", "talk.mp3"}, {}, "/home/u/talk.mp3", "", ""},
        {{"quillo", "sub/Lecture 1: Intro.bmk"}, {}, "/home/u/sub/Lecture 1: Intro.bmk", "", ""},
        {{"quillo", "/music/a\\b.mp3"}, {}, "/music/a\\b.mp3", "", ""},
        {{"quillo", "caf\xe9.mp3"}, {}, "/home/u/caf\xe9.mp3", "", ""},  // not UTF-8: the bytes as given
        {{"quillo", "--", "-dash.mp3"}, {}, "/home/u/-dash.mp3", "", ""},
        {{"quillo", "-platform", "offscreen", "-reverse", "x.mp3"}, {}, "/home/u/x.mp3", "", ""},
        {{"quillo", "--help"}, 0, "", usage, ""},
        {{"quillo", "-h", "x.mp3"}, 0, "", usage, ""},
        {{"quillo", "--version"}, 0, "", "quillo " QUILLO_VERSION "\n", ""},
        {{"quillo", "--bogus"}, 2, "", "", "quillo: Unknown option 'bogus'.\n" + usage},
        {{"quillo", "--help", "--bogus"}, 2, "", "", "quillo: Unknown option 'bogus'.\n" + usage},
        {{"quillo", "a.mp3", "b.mp3"}, 2, "", "", "quillo: More than one file given.\n" + usage},
        {{"quillo", "--from-start", "a.mp3"}, {}, "/home/u/a.mp3", "", ""},
        {{"quillo", "--from-start"}, 2, "", "", "quillo: --from-start needs a FILE.\n" + usage},
        {{"quillo", "--resume", "--from-start", "a.mp3"}, 2, "", "",
         "quillo: --resume and --from-start go separately.\n" + usage},
        // Refused before the window exists; the name made absolute is what counts.
        {{"quillo", String(PATH_MAX - 9, 'a')}, {}, "/home/u/" + String(PATH_MAX - 9, 'a'), "", ""},
        {{"quillo", String(PATH_MAX - 8, 'a')}, 2, "", "", "quillo: " + kTooLong + ".\n"},
        {{"quillo", String(100 << 10, 'a') + ".bmk"}, 2, "", "", "quillo: " + kTooLong + ".\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        std::ostringstream out, err;
        // The working folder and both streams are passed in, so the results do not depend on where
        // the tests run, and the output can be read back.
        const TCommandLine line = ReadCommandLine(row.arguments, "/home/u", out, err);
        EXPECT_EQ(line.ExitCode, row.exitCode);
        EXPECT_EQ(line.FileName, row.fileName);
        // Worked out from the row: true where the option comes first and the program goes on. The
        // row that lacks its FILE also begins with the option, but its exit code makes the
        // expectation false.
        EXPECT_EQ(line.FromStart, !line.ExitCode && row.arguments.size() > 1 && row.arguments[1] == "--from-start");
        // Output is clipped to the length of the expected beginning, so an empty expectation would
        // match anything here; the checks of empty() below catch output where none is due.
        EXPECT_EQ(out.str().substr(0, row.outStart.size()), row.outStart);
        // Picks the rows with too long a name, whose message ends in a full stop and a line end.
        // There the whole text is compared, so a usage added after it would fail.
        if (row.errStart.ends_with(".\n") && !row.errStart.ends_with(usage)) {
            EXPECT_EQ(err.str(), row.errStart) << "one line, no usage";
        }
        EXPECT_EQ(err.str().substr(0, row.errStart.size()), row.errStart);
        EXPECT_EQ(out.str().empty(), row.outStart.empty());
        EXPECT_EQ(err.str().empty(), row.errStart.empty());
    }
}

struct TDecimalRow {
    std::vector<String> arguments;
    std::optional<double> value;  // none: a usage error
};

// Each row's option read into field, or a usage error that begins with why.
template <std::size_t N>
void ExpectDecimalRows(const TDecimalRow (&rows)[N], std::optional<double> TCommandLine::*field, const String& why)
{
    for (const TDecimalRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        std::ostringstream out, err;
        const TCommandLine line = ReadCommandLine(row.arguments, "/home/u", out, err);
        // The member pointer lets one loop serve both SleepMinutes and Speed. A refused value must
        // leave the field empty, not set to a limit.
        EXPECT_EQ(line.*field, row.value);
        EXPECT_EQ(line.ExitCode, row.value ? std::nullopt : std::optional<int>(2));
        // For a good value the clipped text must be empty, and as why is not empty itself, that
        // means nothing at all was written.
        EXPECT_EQ(err.str().substr(0, why.size()), row.value ? "" : why);
    }
}

TEST(CommandLine, SleepTakesMinutesFromNoneToADayWithDecimals)
{
    // Both ends belong to the range: 0 is taken, and so is 1440, which is 24 x 60. The nan row
    // matters because every ordered comparison with it is false: a test for "below 0 or above
    // 1440" would let it through.
    const TDecimalRow rows[] = {
        {{"quillo", "--sleep", "30"}, 30.0},
        {{"quillo", "--sleep", "0.25", "a.mp3"}, 0.25},
        {{"quillo", "--sleep=1440", "--resume"}, 1440.0},
        {{"quillo", "--sleep", "0"}, 0.0},
        {{"quillo", "--sleep", "-1"}, {}},
        {{"quillo", "--sleep", "1440.5"}, {}},
        {{"quillo", "--sleep", "0,5"}, {}},  // a script's decimals are points, in any locale
        {{"quillo", "--sleep", "half"}, {}},
        {{"quillo", "--sleep", "nan"}, {}},
        {{"quillo", "--sleep", "inf"}, {}},
    };
    ExpectDecimalRows(rows, &TCommandLine::SleepMinutes,
                      "quillo: --sleep takes minutes from 0 to 1440, such as 30 or 0.5.\nUsage: quillo [options] [FILE]\n");
    std::ostringstream out, err;
    // An absent option leaves the field empty, which is not the same as --sleep 0, whose value is
    // 0.0.
    EXPECT_EQ(ReadCommandLine({"quillo", "a.mp3"}, "/home/u", out, err).SleepMinutes, std::nullopt);
    EXPECT_EQ(ReadCommandLine({"quillo", "--sleep"}, "/home/u", out, err).ExitCode, 2) << "minutes are needed";
}

TEST(CommandLine, SpeedTakesHalfToThreeWithDecimals)
{
    // 0.5 and 3 are still taken, while 0.49 and 3.01 are not. Zero is refused here, unlike with
    // --sleep.
    const TDecimalRow rows[] = {
        {{"quillo", "--speed", "1.5", "a.mp3"}, 1.5},
        {{"quillo", "--speed=0.5", "--resume"}, 0.5},
        {{"quillo", "--speed", "3"}, 3.0},
        {{"quillo", "--speed", "0.49"}, {}},
        {{"quillo", "--speed", "3.01"}, {}},
        {{"quillo", "--speed", "0"}, {}},
        {{"quillo", "--speed", "1,5"}, {}},
        {{"quillo", "--speed", "fast"}, {}},
        {{"quillo", "--speed", "nan"}, {}},
    };
    ExpectDecimalRows(rows, &TCommandLine::Speed,
                      "quillo: --speed takes a speed from 0.5 to 3, such as 1.5.\nUsage: quillo [options] [FILE]\n");
    std::ostringstream out, err;
    EXPECT_EQ(ReadCommandLine({"quillo", "a.mp3"}, "/home/u", out, err).Speed, std::nullopt);
}

TEST(CommandLine, HelpNamesTheFileArgumentAndHidesQtsOptions)
{
    std::ostringstream out, err;
    ReadCommandLine({"quillo", "--help"}, "/", out, err);
    EXPECT_NE(out.str().find("--version"), String::npos);
    EXPECT_NE(out.str().find(".bmk"), String::npos);
    // The -platform option is accepted, as the argument table above shows, but the help must not
    // mention it.
    EXPECT_EQ(out.str().find("platform"), String::npos);
}

class FromOutside : public PlayerTest {
protected:
    // What the program does with the name its command line gave.
    void OpenAnswering(const std::filesystem::path& path, std::vector<std::function<void(QWidget*)>> answers = {})
    {
        // The answers go in together with the action, because a box raised during the opening
        // blocks until something answers it.
        DoAnswering([&] { Form1->OpenWhenRunning(path.string()); }, std::move(answers));
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(FromOutside, Mp3PlaysFromItsStart)
{
    const auto mp3 = MakeMp3("named");
    OpenAnswering(mp3);
    // The marquee shows the bare file name, while the player holds the whole path.
    EXPECT_EQ(Form1->stext->Text(), mp3.filename().string());
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), mp3.string());
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, 0));
}

TEST_F(FromOutside, BookmarkInAnyCaseResumesAtItsSample)
{
    const auto mp3 = MakeMp3("resumed", {44100, 2, 2.0, true, false});
    // The capital extension must still be known as a bookmark's; taken for a sound file, it would
    // not resume anything.
    const auto bmk = FDir / "Resumed.BMK";
    // A bookmark is two lines, each ended by CR LF: the sound file's path, then the position in
    // milliseconds.
    const std::string text = mp3.string() + "\r\n1234\r\n";
    mcitest::WriteFile(bmk, {text.begin(), text.end()});
    OpenAnswering(bmk);
    EXPECT_EQ(Form1->stext->Text(), "Resumed.BMK");
    WaitForEnd();
    // Milliseconds to the nearest frame: 1234 x 44100 = 54419400, and with 500 added and divided
    // by 1000 that is 54419.
    ExpectSameSound(Written(), ReferenceFrom(mp3, (1234 * 44100 + 500) / 1000));
}

TEST_F(FromOutside, MissingFilesShowTheDialogsBoxes)
{
    for (const char* name : {"missing.mp3", "missing.bmk"}) {
        SCOPED_TRACE(name);
        const auto missing = FDir / name;
        // The button follows the extension, so each missing file is tried by the dialog that is
        // meant for its kind.
        TBitBtn* button = missing.extension() == ".bmk" ? OpenBookmarkButton() : OpenMp3Button();
        QString viaDialog, viaDialogTitle, named, namedTitle;
        // The first answer types the name into the file dialog; the second reads the error box
        // that follows it.
        ClickAnswering(button, {TypeName(missing.string()), ReadBox(viaDialog, &viaDialogTitle)});
        OpenAnswering(missing, {ReadBox(named, &namedTitle)});
        // Two empty texts would compare equal, so the box is first required to say something.
        EXPECT_FALSE(named.isEmpty());
        EXPECT_EQ(named, viaDialog);
        EXPECT_EQ(namedTitle, viaDialogTitle);
    }
}

TEST(DroppedFile, OneLocalFileByteForByteAndNothingElse)
{
    // QMimeData cannot be copied, so it comes back by pointer; the temporary lives until the end
    // of the statement that uses it.
    const auto urls = [](std::initializer_list<const char*> list) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> given;
        for (const char* url : list)
            given << QUrl(QString::fromLatin1(url));
        data->setUrls(given);
        return data;
    };
    // An empty result means refused. Unlike FileNameOfUri, this function applies the name rule as
    // well: the %00 name comes back empty, and so does the slash with PATH_MAX letters, PATH_MAX +
    // 1 bytes in all.
    EXPECT_EQ(DroppedFile(*urls({"file:///music/Lecture%201:%20Intro.mp3"})), "/music/Lecture 1: Intro.mp3");
    EXPECT_EQ(DroppedFile(*urls({"file:///music/caf%E9.bmk"})), "/music/caf\xe9.bmk");
    EXPECT_EQ(DroppedFile(*urls({"file://localhost/a%5Cb.mp3"})), "/a\\b.mp3");
    EXPECT_EQ(DroppedFile(*urls({"file:///a.mp3", "file:///b.mp3"})), "");
    EXPECT_EQ(DroppedFile(*urls({"https://example.org/a.mp3"})), "");
    EXPECT_EQ(DroppedFile(*urls({"file://otherhost/a.mp3"})), "");
    EXPECT_EQ(DroppedFile(*urls({"file:///a%FF.mp3"})), "/a\xff.mp3");
    EXPECT_EQ(DroppedFile(*urls({"file:///a%0A%0D.mp3"})), "/a\n\r.mp3");
    EXPECT_EQ(DroppedFile(*urls({"file:///music/victim.mp3%00.mp3"})), "");
    EXPECT_EQ(DroppedFile(*urls({("file:///" + String(PATH_MAX, 'a')).c_str()})), "");
    EXPECT_EQ(DroppedFile(*urls({})), "");
    QMimeData text;
    // A path given as text is not a file: only the list of URLs counts.
    text.setText("/music/a.mp3");
    EXPECT_EQ(DroppedFile(text), "");
}

class Drops : public PlayerTest {
protected:
    // Drags data over a button and drops it there, through the application's event
    // delivery, which hands the events on to the window; returns whether the drag was taken.
    bool Drop(QMimeData& data)
    {
        QWidget* target = PlayButton();
        const QPoint at = target->rect().center();
        // The enter event has to come first, since Qt hands a drop to the widget that took the
        // drag. Both events point to data without copying it, so it must outlive them.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        const bool taken = enter.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        // Whatever the window posted in answer to the drop runs now, so the caller sees its
        // outcome.
        QCoreApplication::sendPostedEvents();
        return taken && drop.isAccepted();
    }

    bool DropUrls(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        return Drop(data);
    }
};

TEST_F(Drops, Mp3PlaysFromItsStartAndABookmarkResumes)
{
    const auto mp3 = MakeMp3("dropped", {44100, 2, 2.0, true, false});
    ASSERT_TRUE(DropUrls({QUrl::fromLocalFile(QString::fromStdString(mp3.string()))}));
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), mp3.string());
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, 0));

    // Dropped on the same window after the first file has ended, so the bookmark also has to
    // replace what was open.
    const auto bmk = FDir / "dropped.bmk";
    const std::string text = mp3.string() + "\r\n700\r\n";
    mcitest::WriteFile(bmk, {text.begin(), text.end()});
    ASSERT_TRUE(DropUrls({QUrl::fromLocalFile(QString::fromStdString(bmk.string()))}));
    EXPECT_EQ(Form1->stext->Text(), "dropped.bmk");
    WaitForEnd();
    // 700 x 44100 / 1000 = 30870 frames exactly; the added 500 changes nothing here.
    ExpectSameSound(Written(), ReferenceFrom(mp3, (700 * 44100 + 500) / 1000));
}

// Boxes of the application's error display that are on screen.
int BoxesUp()
{
    // Each visible box adds 1, as a bool converts to a number; a box that exists but is hidden
    // adds 0.
    int boxes = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        boxes += qobject_cast<QMessageBox*>(w) && w->isVisible();
    return boxes;
}

TEST_F(Drops, FailuresWhileABoxIsUpFoldIntoOneBoxShownAfterIt)
{
    const auto missing = [&](int i) {
        return QUrl::fromLocalFile(QString::fromStdString((FDir / ("gone" + std::to_string(i) + ".mp3")).string()));
    };
    QString first, second;
    int mostBoxes = 0;
    // The first missing file raises a box, and the handler drops thirty more while that box's loop
    // is running. Drop flushes posted events, so each of them is tried before the next is dropped.
    DoAnswering([&] { ASSERT_TRUE(DropUrls({missing(0)})); },
                {[&](QWidget* box) {
                     // Dropped while the first box is up: opened, and failing, inside its loop.
                     for (int i = 1; i <= 30; ++i)
                         ASSERT_TRUE(DropUrls({missing(i)}));
                     // Counted after the thirty drops and before this box is answered, the moment
                     // at which stacked boxes would show.
                     mostBoxes = std::max(mostBoxes, BoxesUp());
                     // ReadBox(first) makes a handler, which is called on the spot. It comes last
                     // so that all the drops meet the first box still up.
                     ReadBox(first)(box);
                 },
                 [&](QWidget* box) {
                     mostBoxes = std::max(mostBoxes, BoxesUp());
                     ReadBox(second)(box);
                 }});
    // Thirty-one failures in all give two boxes, never both on screen at a count.
    EXPECT_EQ(mostBoxes, 1);
    EXPECT_EQ(first, "The file does not exist.");
    EXPECT_EQ(second, first) << "the last failure's message";
    EXPECT_EQ(Form1->stext->Text(), "gone30.mp3") << "each drop was opened";
    // A further box might come from a timer or a late event, so the event loop runs for a while
    // before the check.
    QTest::qWait(200);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no third box";
    // The window's own buttons still show their boxes as before.
    QString viaDialog;
    ClickAnswering(OpenMp3Button(), {TypeName((FDir / "gone.mp3").string()), ReadBox(viaDialog)});
    EXPECT_EQ(viaDialog, first);
}

TEST_F(Drops, SeveralFilesRemoteAddressesAndTextAreRefusedWithoutABox)
{
    const auto mp3 = MakeMp3("refused");
    const QUrl local = QUrl::fromLocalFile(QString::fromStdString(mp3.string()));
    // A text no file would set, so an opening would show as a change.
    Form1->stext->SetText("unchanged");
    const String playerFile = Form1->MediaPlayer1->FileName();
    // Two URLs are refused for their number alone: both name the same playable file.
    EXPECT_FALSE(DropUrls({local, local}));
    EXPECT_FALSE(DropUrls({QUrl("https://example.org/talk.mp3")}));
    QMimeData text;
    text.setText(QString::fromStdString(mp3.string()));
    EXPECT_FALSE(Drop(text));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Form1->stext->Text(), "unchanged");
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), playerFile);
}

// A name from a drop or a bookmark's line 1 that the rule refuses touches nothing; the rest are
// bytes that reach the player as they came.
class HostileNames : public Drops {
protected:
    void SetUp() override
    {
        Drops::SetUp();
        // BookmarkFolder is shared by the whole process, so the old value is kept for TearDown to
        // put back; otherwise later tests would go on using this test's folder. The new one ends
        // in a slash because file names are put straight after it.
        FSavedFolder = BookmarkFolder;
        BookmarkFolder = (FDir / "bookmarks").string() + "/";
        fs::create_directory(BookmarkFolder);
        // With a bookmark of known bytes already there, a deletion or an overwrite shows too, not
        // only an added file.
        std::ofstream(BookmarkFolder + "victim.bmk", std::ios::binary) << "/music/victim.mp3\r\n0\r\n";
    }

    void TearDown() override
    {
        BookmarkFolder = FSavedFolder;
        Drops::TearDown();
    }

    // The bookmark folder's files and their bytes.
    std::map<String, String> BookmarkFiles() const
    {
        // Sorted by name, so two snapshots are equal just when the same files hold the same bytes,
        // in whatever order the directory lists them.
        std::map<String, String> files;
        for (const auto& entry : fs::directory_iterator(BookmarkFolder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] = String(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    String FSavedFolder;
};

TEST_F(HostileNames, DroppedNamesAreRefusedWholeOrPlayedByteForByte)
{
    const auto mp3 = MakeMp3("hostile");
    const String folder = FDir / "folder.mp3";
    fs::create_directory(folder);
    const String fifo = FDir / "pipe.mp3";
    // The FIFO has no writer. An ordinary blocking open for reading would wait for one, so its row
    // depends on the kind of file being noticed before such an open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const String notUtf8 = FDir / "Talk \xff.mp3";
    const String lineEnds = FDir / "line\nbreak\r.mp3";
    // Real copies of the sound under these names: a byte changed on the way to the player would
    // lead to a file that is not there.
    for (const String& copy : {notUtf8, lineEnds})
        fs::copy_file(mp3, copy);
    const auto encoded = [](const String& name) { return FileUriOf(name).toStdString(); };
    const String notAFile = mci::ErrorText(mci::meNotAFile) + ".";

    struct Row {
        const char* what;
        String uri;
        bool taken;       // the drag's cursor says yes
        String box;       // the box it gives, or none
        String opened;    // what the player then holds; empty for unchanged
    };
    const Row rows[] = {
        {"%00", "file://" + mp3.string() + "%00.mp3", false, "", ""},
        {"1 MiB name", "file:///" + String(1 << 20, 'a') + ".mp3", false, "", ""},
        {"%FF", "file://" + encoded(notUtf8).substr(7), true, "", notUtf8},
        {"file://localhost", "file://localhost" + encoded(mp3).substr(7), true, "", mp3.string()},
        {"a folder", encoded(folder), true, notAFile, folder},
        {"a FIFO", encoded(fifo), true, notAFile, fifo},
        {"LF and CR", encoded(lineEnds), true, "", lineEnds},
    };
    const auto before = BookmarkFiles();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Set anew for each row, or the text left by an earlier row could pass for a change, or
        // for none.
        Form1->stext->SetText("unchanged");
        // Read in each row, because the rows before may have given the player a file.
        const String playerFile = Form1->MediaPlayer1->FileName();
        QMimeData data;
        data.setUrls({QUrl(QString::fromStdString(row.uri))});
        QString box;
        bool taken = false;
        // The drag's result leaves through a captured variable. An answer is queued only where the
        // row expects a box.
        DoAnswering([&] { taken = Drop(data); }, row.box.empty() ? std::vector<std::function<void(QWidget*)>>{}
                                                                 : std::vector<std::function<void(QWidget*)>>{ReadBox(box)});
        EXPECT_EQ(taken, row.taken);
        EXPECT_EQ(box.toStdString(), row.box);
        // For the folder and the FIFO the player holds the new name although opening it failed;
        // only names the rule refuses leave the old one.
        EXPECT_EQ(Form1->MediaPlayer1->FileName(), row.opened.empty() ? playerFile : row.opened);
        EXPECT_EQ(Form1->stext->Text(), row.opened.empty() ? "unchanged" : ExtractFileName(row.opened));
        // A row with a box has a name but no sound, so playing is required only where the opening
        // succeeded.
        if (row.box.empty() && !row.opened.empty()) {
            EXPECT_EQ(Form1->MediaPlayer1->Mode(), TMediaPlayer::mpPlaying);
        }
        EXPECT_EQ(BookmarkFiles(), before);
        EXPECT_TRUE(Form1->isVisible());
        // Ends the sound before the next row, which then starts with nothing playing.
        Form1->MediaPlayer1->Close();
    }
}

TEST_F(HostileNames, ABookmarkWhoseFirstLineIsTooLongIsRefusedBeforeThePlayerIsTouched)
{
    const auto bmk = FDir / "long.bmk";
    // The first line is a slash and PATH_MAX letters, two bytes more than the longest name taken.
    // The bookmark's own path is short, so the refusal can only come from what it holds.
    std::ofstream(bmk, std::ios::binary) << "/" << String(PATH_MAX, 'a') << "\r\n0\r\n";
    const String playerFile = Form1->MediaPlayer1->FileName();
    const auto before = BookmarkFiles();
    QString box;
    DoAnswering([&] { Form1->OpenWhenRunning(bmk.string()); }, {ReadBox(box)});
    EXPECT_EQ(box.toStdString(), kTooLong + ".");
    // Unlike a folder or a FIFO, whose name reaches the player before the opening fails, this name
    // is stopped earlier and the player keeps what it had.
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), playerFile);
    EXPECT_EQ(BookmarkFiles(), before);
}

} // namespace
