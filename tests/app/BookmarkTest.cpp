// SPDX-License-Identifier: GPL-3.0-or-later
// Save Bookmark and Open BookMark through the window's buttons.

#include <gtest/gtest.h>

#include "Mci.h"
#include "PlayerFixture.h"
#include "QmScrollingText.h"
#include "SysUtils.h"
#include "TBitBtn.h"
#include "TMediaPlayer.h"
#include "TMemo.h"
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

TEST_F(Bookmarks, SavedWhilePlayingResumesAtTheSampleSaved)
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
    ExpectSameSound(Written(), ReferenceFrom(mp3, (std::int64_t(ms) * 44100 + 500) / 1000));

    // Saving again replaces the bookmark without asking: the device is closed now.
    ClickAnswering(SaveBookmarkButton(), {});
    EXPECT_EQ(Read(bmk), mp3.string() + "\r\n0\r\n");
    EXPECT_GT(length, ms);
}

TEST_F(Bookmarks, CancelBeforeAnyBookmarkCannotOpenTheEmptyName)
{
    Form1->stext->SetText("unchanged");
    QString text;
    ClickAnswering(OpenBookmarkButton(), {CancelDialog(), ReadBox(text)});
    EXPECT_EQ(text, "Cannot open file ");  // no full stop after a blank
    EXPECT_EQ(Form1->Memo1->Lines().Count(), 0);
    EXPECT_EQ(Form1->stext->Text(), "unchanged");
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
    const auto mp3 = MakeMp3("playing");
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
