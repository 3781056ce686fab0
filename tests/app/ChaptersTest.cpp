// SPDX-License-Identifier: GPL-3.0-or-later
// A book's chapters in the window: the context menu's Chapters list (title and start, the one
// heard checked), a choice and the Page keys going to a chapter's start, the sound played from
// there compared sample by sample with the file's own decode; a file without chapters says so
// and its keys do nothing.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "PlayerFixture.h"
#include "PlayerMenu.h"
#include "TBook.h"
#include "TPlayer.h"
#include "Unit1.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Title(const std::string& text)
{
    Bytes body(text.begin(), text.end());
    body.insert(body.begin(), 3);  // UTF-8
    return body;
}

class Chapters : public PlayerTest {
protected:
    // A 3 s file whose ID3v2.4 tag gives four chapters, the second untitled.
    std::filesystem::path MakeChapteredMp3()
    {
        const auto mp3 = MakeMp3("chaptered", {44100, 2, 3.0, true, true});
        const Bytes tag = mcitest::Id3v2Tag(
            4, {{"TIT2", Title("The Book")},
                {"CHAP", mcitest::Id3v2Chapter(4, "a", 0, 700, {{"TIT2", Title("Opening & Credits")}})},
                {"CHAP", mcitest::Id3v2Chapter(4, "b", 700, 1500, {})},
                {"CHAP", mcitest::Id3v2Chapter(4, "c", 1500, 2300, {{"TIT2", Title("Rome")}})},
                {"CHAP", mcitest::Id3v2Chapter(4, "d", 2300, 3000, {{"TIT2", Title("Carthage")}})}});
        Bytes bytes = tag;
        const Bytes audio = mcitest::ReadFile(mp3);
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        mcitest::WriteFile(mp3, bytes);
        return mp3;
    }

    // Opened standing at its start, its chapters read.
    void OpenStanding(const std::filesystem::path& mp3)
    {
        Form1->Player().Open(mp3.string());
        ASSERT_TRUE(QTest::qWaitFor([] { return Form1->Book().IsRead(); }, 5000));
    }

    static QMenu& List() { return *Form1->Menu().ChaptersMenu(); }

    // The window's keys act in the active window; a box a test before closed may still be the
    // one the offscreen platform last activated.
    static void Activate()
    {
        Form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == Form1; }, 5000));
    }

    // The list's lines as the menu shows them, the checked one marked "*".
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const QAction* action : List().actions())
            lines.push_back((QString(action->isChecked() ? "*" : "") + action->text() +
                             (action->isEnabled() ? "" : " (greyed)"))
                                .toStdString());
        return lines;
    }

    static std::int64_t Frame(std::int32_t ms) { return (std::int64_t(ms) * 44100 + 500) / 1000; }
};

TEST_F(Chapters, TheMenuListsThemAndAChoicePlaysFromItsStartSampleExact)
{
    const auto mp3 = MakeChapteredMp3();
    OpenStanding(mp3);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"*Opening && Credits\t0:00", "Chapter 2\t0:00", "Rome\t0:01",
                                                 "Carthage\t0:02"}));
    const std::int32_t starts[] = {0, 700, 1500, 2300};
    for (int chapter : {2, 1, 3}) {
        SCOPED_TRACE(chapter);
        OpenStanding(mp3);
        List().actions()[chapter]->trigger();
        EXPECT_EQ(Form1->Player().Position(), starts[chapter]);
        EXPECT_EQ(Form1->Book().Chapter(), chapter);
        EXPECT_TRUE(List().actions()[chapter]->isChecked());
        Form1->Player().Play();
        WaitForEnd();
        ExpectSameSound(Written(), ReferenceFrom(mp3, Frame(starts[chapter])));
    }
}

TEST_F(Chapters, ThePageKeysGoByChaptersAndTheCheckFollowsTheSound)
{
    const auto mp3 = MakeChapteredMp3();
    SetPace(2);  // the third chapter plays 400 ms: many looks of the book's
    Activate();
    OpenStanding(mp3);
    const struct {
        Qt::Key Key;
        std::int32_t To;
    } presses[] = {
        {Qt::Key_PageDown, 700}, {Qt::Key_PageDown, 1500}, {Qt::Key_PageDown, 2300},
        {Qt::Key_PageDown, 2300},  // the last: nothing
        {Qt::Key_PageUp, 1500},    // within the first 3 s: the one before
        {Qt::Key_PageUp, 700},
    };
    for (const auto& press : presses) {
        QTest::keyClick(Form1, press.Key);
        EXPECT_EQ(Form1->Player().Position(), press.To);
    }
    Form1->Menu().Refresh();
    EXPECT_TRUE(Form1->Menu().NextChapterAction()->isEnabled());
    EXPECT_TRUE(Form1->Menu().PreviousChapterAction()->isEnabled());
    EXPECT_EQ(Form1->Menu().NextChapterAction()->shortcut(), QKeySequence(Qt::Key_PageDown));

    // Played on from the second chapter, the check moves to the third as the sound gets there,
    // and the sound is the file's from where the key went.
    Form1->Player().Play();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->Book().Chapter() == 2; }, 10000));
    EXPECT_GE(Form1->Player().Position(), 1500);
    EXPECT_LT(Form1->Player().Position(), 2300);
    EXPECT_EQ(Lines()[2], "*Rome\t0:01");
    WaitForEnd();
    ExpectSameSound(Written(), ReferenceFrom(mp3, Frame(700)));
}

TEST_F(Chapters, AFileWithoutSaysNoChaptersAndItsKeysDoNothing)
{
    const auto mp3 = MakeMp3("plain", {44100, 2, 2.0, true, true});
    Activate();
    OpenStanding(mp3);
    Form1->Player().Seek(1200);
    EXPECT_EQ(Lines(), std::vector<std::string>{"No chapters (greyed)"});
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp})
        QTest::keyClick(Form1, key);
    EXPECT_EQ(Form1->Player().Position(), 1200);
    Form1->Menu().Refresh();
    EXPECT_FALSE(Form1->Menu().NextChapterAction()->isEnabled());
    EXPECT_FALSE(Form1->Menu().PreviousChapterAction()->isEnabled());
}

} // namespace
