// SPDX-License-Identifier: GPL-3.0-or-later
// Save Bookmark and Open BookMark through the window's buttons.

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "Mci.h"
#include "PlayerFixture.h"
#include "QmScrollingText.h"
#include "SysUtils.h"
#include "TBitBtn.h"
#include "TMediaPlayer.h"
#include "TMemo.h"
#include "TOpenDialog.h"
#include "Unit1.h"

namespace {

class Bookmarks : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        BookmarkFolder = (FDir / "").string();
    }

    std::string Read(const std::filesystem::path& path)
    {
        const auto bytes = mcitest::ReadFile(path);
        return {bytes.begin(), bytes.end()};
    }

    std::filesystem::path WriteBookmark(const std::string& name, const std::string& text)
    {
        const auto path = FDir / name;
        mcitest::WriteFile(path, {text.begin(), text.end()});
        return path;
    }
};

TEST_F(Bookmarks, SavedWhilePlayingResumesAtTheMillisecondSaved)
{
    const auto mp3 = MakeMp3("book", {44100, 2, 3.0, true, false});
    SetPace(4);
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    WaitForPositionAbove(800);
    ClickAnswering(SaveBookmarkButton(), {});
    ClickAnswering(StopButton(), {});

    const auto bmk = FDir / (mp3.stem().string() + ".bmk");
    const std::string text = Read(bmk);
    const auto lineEnd = text.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_EQ(text.substr(0, lineEnd), mp3.string());
    const std::string position = text.substr(lineEnd + 2, text.size() - lineEnd - 4);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const int ms = StrToInt(position);
    EXPECT_GT(ms, 800);
    EXPECT_EQ(IntToStr(ms), position);
    EXPECT_EQ(BookmarkBaseName, mp3.stem().string());

    SetPace(20);
    ClickAnswering(OpenBookmarkButton(), {TypeName(bmk.string())});
    EXPECT_EQ(Form1->stext->Text(), bmk.filename().string());
    WaitForEnd();
    const std::int32_t length = Form1->MediaPlayer1->Length();
    EXPECT_GT(length, ms);

    // Saving again replaces the bookmark without asking.
    ClickAnswering(SaveBookmarkButton(), {});
    EXPECT_EQ(Read(bmk), mp3.string() + "\r\n" + IntToStr(length) + "\r\n");
    ExpectSameSound(Written(), ReferenceFrom(mp3, (std::int64_t(ms) * 44100 + 500) / 1000));
    // The device is closed now: there is no place to save, and the bookmark stays.
    EXPECT_EQ(BoxOfClick(SaveBookmarkButton()), "No MCI device open.");
    EXPECT_EQ(Read(bmk), mp3.string() + "\r\n" + IntToStr(length) + "\r\n");
}

// The place saved while the file played survives whatever failed after it: Save then has no
// device to ask, says so and writes nothing.
TEST_F(Bookmarks, SaveAfterAFailedOpenKeepsTheBookmarkSavedBefore)
{
    struct Row {
        const char* name;
        // Makes an open fail after the file played; whether its box said what the row means.
        std::function<bool(const std::filesystem::path& mp3)> fail;
    };
    const Row rows[] = {
        {"a broken file of the same name elsewhere",
         [this](const std::filesystem::path& mp3) {
             std::filesystem::create_directory(FDir / "elsewhere");
             const auto broken = FDir / "elsewhere" / mp3.filename();
             mcitest::WriteFile(broken, std::vector<uint8_t>(4096, 'x'));
             QString text;
             ClickAnswering(OpenMp3Button(), {TypeName(broken.string()), ReadBox(text)});
             EXPECT_EQ(Form1->MediaPlayer1->FileName(), broken.string());
             return text.toStdString() == mci::ErrorText(mci::meNotDecodable) + ".";
         }},
        {"its bookmark opened with the media file gone",
         [this](const std::filesystem::path& mp3) {
             const auto bmk = FDir / (mp3.stem().string() + ".bmk");
             std::filesystem::rename(mp3, FDir / "unplugged.mp3");
             QString text;
             ClickAnswering(OpenBookmarkButton(), {TypeName(bmk.string()), ReadBox(text)});
             EXPECT_EQ(Form1->MediaPlayer1->FileName(), mp3.string());
             return text.toStdString() == mci::ErrorText(mci::meFileNotFound) + ".";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto mp3 = MakeMp3("talk");
        SetPace(4);
        ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
        WaitForPositionAbove(300);
        ClickAnswering(SaveBookmarkButton(), {});
        const auto bmk = FDir / (mp3.stem().string() + ".bmk");
        const std::string saved = Read(bmk);
        ASSERT_NE(saved.find("\r\n"), std::string::npos);
        ASSERT_NE(saved.substr(saved.find("\r\n")), "\r\n0\r\n");

        EXPECT_TRUE(row.fail(mp3)) << "the open did not fail as the row meant";
        EXPECT_EQ(BoxOfClick(SaveBookmarkButton()), "No MCI device open.");
        EXPECT_EQ(Read(bmk), saved);
        Form1->Open1->SetFileName("");
    }
}

// A bookmark's first line ends at a line break or a NUL, so such a name would come back as
// another file: Save refuses it and writes nothing, however the name came in.
TEST_F(Bookmarks, NameABookmarkLineCannotHoldIsRefused)
{
    struct Row {
        const char* name;
        std::string fileName;  // in the scratch folder; the file is the part before a NUL
        std::string message;
    };
    const std::string lineBreak = "The media file's name holds a line break, which a bookmark cannot hold.";
    const Row rows[] = {
        {"line feed", "evil.mp3\n0\n.mp3", lineBreak},
        {"carriage return", "Talk\rx.mp3", lineBreak},
        {"CR LF", "Two\r\nlines.mp3", lineBreak},
        {"NUL", std::string("nul.mp3\0hidden.mp3", 18),
         "The media file's name holds a NUL character, which a bookmark cannot hold."},
    };
    const auto folder = FDir / "bookmarks";
    std::filesystem::create_directory(folder);
    BookmarkFolder = (folder / "").string();
    const auto mp3 = MakeMp3("named");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string fileName = (FDir / "").string() + row.fileName;
        const std::string onDisk = fileName.substr(0, fileName.find('\0'));
        std::filesystem::copy_file(mp3, onDisk);
        Form1->OpenMp3(onDisk);
        Form1->MediaPlayer1->SetFileName(fileName);
        ASSERT_EQ(Form1->MediaPlayer1->Mode(), TMediaPlayer::mpPlaying);
        EXPECT_EQ(BoxOfClick(SaveBookmarkButton()), row.message);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        Form1->MediaPlayer1->Close();
    }
}

TEST_F(Bookmarks, MissingMediaStopsTheEarlierFileAndLeavesTheStartPending)
{
    const auto mp3 = MakeMp3("earlier");
    const auto bmk = WriteBookmark("gone.bmk", (FDir / "gone.mp3").string() + "\r\n750\r\n");
    SetPace(4);
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    WaitForPositionAbove(100);
    QString text;
    ClickAnswering(OpenBookmarkButton(), {TypeName(bmk.string()), ReadBox(text)});
    EXPECT_EQ(text.toStdString(), mci::ErrorText(mci::meFileNotFound) + ".");
    EXPECT_EQ(Form1->stext->Text(), "gone.bmk");
    ClickAnswering(PlayButton(), {ReadBox(text)});
    EXPECT_EQ(text, "No MCI device open.");

    SetPace(20);
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, 44100 * 750 / 1000));
}

TEST_F(Bookmarks, BadPositionKeepsTheEarlierFilePlaying)
{
    // Long enough to be playing still after two dialogs on a loaded machine: at pace 4 two
    // seconds were over in half a second, and the save found it at its end.
    const auto mp3 = MakeMp3("playing", {.Seconds = 20.0});
    const auto other = FDir / "other.mp3";
    const auto bmk = WriteBookmark("bad.bmk", other.string() + "\n 750 \n");
    SetPace(4);
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    WaitForPositionAbove(100);
    QString text;
    ClickAnswering(OpenBookmarkButton(), {TypeName(bmk.string()), ReadBox(text)});
    EXPECT_EQ(text, "' 750 ' is not a valid integer value.");
    EXPECT_EQ(Form1->stext->Text(), "bad.bmk");
    EXPECT_EQ(Form1->MediaPlayer1->FileName(), other.string());
    // The earlier file goes on, and a save names the bookmark's file with its position.
    const std::int32_t before = Form1->MediaPlayer1->Position();
    WaitForPositionAbove(before);
    ClickAnswering(SaveBookmarkButton(), {});
    const std::string saved = Read(FDir / "other.bmk");
    EXPECT_EQ(saved.rfind(other.string() + "\r\n", 0), 0u) << saved;
    EXPECT_GT(StrToInt(saved.substr(other.string().size() + 2, saved.size() - other.string().size() - 4)), before);
}

} // namespace
