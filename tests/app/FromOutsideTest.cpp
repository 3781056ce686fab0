// Files named from outside the dialogs: the command line, read as the program reads it,
// and what the window does with the name it gives.

#include <sstream>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "CommandLine.h"
#include "Mci.h"
#include "PlayerFixture.h"
#include "QmScrollingText.h"
#include "TBitBtn.h"
#include "TMediaPlayer.h"
#include "Unit1.h"

namespace {

TEST(CommandLine, ArgumentsGiveAFileOrAnExitWithTheirStreams)
{
    struct Row {
        std::vector<String> arguments;
        std::optional<int> exitCode;
        String fileName;
        String outStart, errStart;
    };
    const String usage = "Usage: quillo [options] [FILE]\n";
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
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        std::ostringstream out, err;
        const TCommandLine line = ReadCommandLine(row.arguments, "/home/u", out, err);
        EXPECT_EQ(line.ExitCode, row.exitCode);
        EXPECT_EQ(line.FileName, row.fileName);
        EXPECT_EQ(out.str().substr(0, row.outStart.size()), row.outStart);
        EXPECT_EQ(err.str().substr(0, row.errStart.size()), row.errStart);
        EXPECT_EQ(out.str().empty(), row.outStart.empty());
        EXPECT_EQ(err.str().empty(), row.errStart.empty());
    }
}

TEST(CommandLine, HelpNamesTheFileArgumentAndHidesQtsOptions)
{
    std::ostringstream out, err;
    ReadCommandLine({"quillo", "--help"}, "/", out, err);
    EXPECT_NE(out.str().find("--version"), String::npos);
    EXPECT_NE(out.str().find(".bmk"), String::npos);
    EXPECT_EQ(out.str().find("platform"), String::npos);
}

class FromOutside : public PlayerTest {
protected:
    // What the program does with the name its command line gave.
    void OpenAnswering(const std::filesystem::path& path, std::vector<std::function<void(QWidget*)>> answers = {})
    {
        DoAnswering([&] { OpenWhenRunning(path.string()); }, std::move(answers));
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(FromOutside, Mp3PlaysFromItsStart)
{
    const auto mp3 = MakeMp3("named");
    OpenAnswering(mp3);
    EXPECT_EQ(Form1->stext->Text(), mp3.filename().string());
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), mp3.string());
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, 0));
}

TEST_F(FromOutside, BookmarkInAnyCaseResumesAtItsSample)
{
    const auto mp3 = MakeMp3("resumed", {44100, 2, 2.0, true, false});
    const auto bmk = FDir / "Resumed.BMK";
    const std::string text = mp3.string() + "\r\n1234\r\n";
    mcitest::WriteFile(bmk, {text.begin(), text.end()});
    OpenAnswering(bmk);
    EXPECT_EQ(Form1->stext->Text(), "Resumed.BMK");
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, (1234 * 44100 + 500) / 1000));
}

TEST_F(FromOutside, MissingFilesShowTheDialogsBoxes)
{
    for (const char* name : {"missing.mp3", "missing.bmk"}) {
        SCOPED_TRACE(name);
        const auto missing = FDir / name;
        TBitBtn* button = missing.extension() == ".bmk" ? Form1->BitBtn2 : Form1->BitBtn1;
        QString viaDialog, viaDialogTitle, named, namedTitle;
        ClickAnswering(button, {TypeName(missing.string()), ReadBox(viaDialog, &viaDialogTitle)});
        OpenAnswering(missing, {ReadBox(named, &namedTitle)});
        EXPECT_FALSE(named.isEmpty());
        EXPECT_EQ(named, viaDialog);
        EXPECT_EQ(namedTitle, viaDialogTitle);
    }
}

} // namespace
