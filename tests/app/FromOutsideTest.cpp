// SPDX-License-Identifier: GPL-3.0-or-later
// Files named from outside the dialogs: the command line, read as the program reads it,
// what the window does with the name it gives, and files dropped on the window.

#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "CommandLine.h"
#include "DroppedFile.h"
#include "Form1Buttons.h"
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
        TBitBtn* button = missing.extension() == ".bmk" ? OpenBookmarkButton() : OpenMp3Button();
        QString viaDialog, viaDialogTitle, named, namedTitle;
        ClickAnswering(button, {TypeName(missing.string()), ReadBox(viaDialog, &viaDialogTitle)});
        OpenAnswering(missing, {ReadBox(named, &namedTitle)});
        EXPECT_FALSE(named.isEmpty());
        EXPECT_EQ(named, viaDialog);
        EXPECT_EQ(namedTitle, viaDialogTitle);
    }
}

TEST(DroppedFile, OneLocalFileByteForByteAndNothingElse)
{
    const auto urls = [](std::initializer_list<const char*> list) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> given;
        for (const char* url : list)
            given << QUrl(QString::fromLatin1(url));
        data->setUrls(given);
        return data;
    };
    EXPECT_EQ(DroppedFile(*urls({"file:///music/Lecture%201:%20Intro.mp3"})), "/music/Lecture 1: Intro.mp3");
    EXPECT_EQ(DroppedFile(*urls({"file:///music/caf%E9.bmk"})), "/music/caf\xe9.bmk");
    EXPECT_EQ(DroppedFile(*urls({"file://localhost/a%5Cb.mp3"})), "/a\\b.mp3");
    EXPECT_EQ(DroppedFile(*urls({"file:///a.mp3", "file:///b.mp3"})), "");
    EXPECT_EQ(DroppedFile(*urls({"https://example.org/a.mp3"})), "");
    EXPECT_EQ(DroppedFile(*urls({"file://otherhost/a.mp3"})), "");
    EXPECT_EQ(DroppedFile(*urls({})), "");
    QMimeData text;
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
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        const bool taken = enter.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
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

    const auto bmk = FDir / "dropped.bmk";
    const std::string text = mp3.string() + "\r\n700\r\n";
    mcitest::WriteFile(bmk, {text.begin(), text.end()});
    ASSERT_TRUE(DropUrls({QUrl::fromLocalFile(QString::fromStdString(bmk.string()))}));
    EXPECT_EQ(Form1->stext->Text(), "dropped.bmk");
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, (700 * 44100 + 500) / 1000));
}

TEST_F(Drops, SeveralFilesRemoteAddressesAndTextAreRefusedWithoutABox)
{
    const auto mp3 = MakeMp3("refused");
    const QUrl local = QUrl::fromLocalFile(QString::fromStdString(mp3.string()));
    Form1->stext->SetText("unchanged");
    const String playerFile = Form1->MediaPlayer1->FileName();
    EXPECT_FALSE(DropUrls({local, local}));
    EXPECT_FALSE(DropUrls({QUrl("https://example.org/talk.mp3")}));
    QMimeData text;
    text.setText(QString::fromStdString(mp3.string()));
    EXPECT_FALSE(Drop(text));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Form1->stext->Text(), "unchanged");
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), playerFile);
}

} // namespace
