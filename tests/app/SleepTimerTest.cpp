// SPDX-License-Identifier: GPL-3.0-or-later
// The sleep timer in the real window: its submenu, the fade written into the sound by the real
// device (SDL's disk driver, faster than real time) and the place kept where it began, and a key
// on the window during the fade.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "PlayerFixture.h"
#include "PlayerMenu.h"
#include "TGainRamp.h"
#include "TMediaPlayer.h"
#include "TPlayer.h"
#include "TSleepTimer.h"
#include "Unit1.h"

namespace {

class SleepTimer : public PlayerTest {
protected:
    void TearDown() override
    {
        Timer().SetOff();
        PlayerTest::TearDown();
    }

    TSleepTimer& Timer() { return Form1->SleepTimer(); }
    TPlayerMenu& Menu() { return Form1->Menu(); }

    bool LeftShown() { return Menu().SleepMenu()->actions().contains(Menu().SleepLeftAction()); }

    QStringList SleepTexts()
    {
        QStringList texts;
        for (const QAction* action : Menu().SleepActions())
            texts << action->text();
        return texts;
    }
};

TEST_F(SleepTimer, TheMenuSetsItShowsWhatIsLeftAndGreysTheEndOfAChapterWithoutChapters)
{
    EXPECT_EQ(Menu().SleepMenu()->title(), "Sleep timer");
    EXPECT_EQ(SleepTexts(), (QStringList{"Off", "5 minutes", "10 minutes", "15 minutes", "30 minutes", "45 minutes",
                                         "60 minutes", "90 minutes", "End of chapter"}));
    Menu().Refresh();
    EXPECT_FALSE(LeftShown());
    EXPECT_TRUE(Menu().SleepActions().front()->isChecked());
    EXPECT_FALSE(Menu().SleepActions().back()->isEnabled()) << "no book, no chapters";

    Menu().SleepActions()[4]->trigger();
    EXPECT_EQ(Timer().Mode(), TSleepTimer::smMinutes);
    EXPECT_EQ(Timer().Minutes(), 30);
    Menu().Refresh();
    EXPECT_TRUE(LeftShown());
    EXPECT_EQ(Menu().SleepLeftAction()->text(), "Sleep in 30:00") << "nothing plays: nothing counted";
    EXPECT_TRUE(Menu().SleepActions()[4]->isChecked());
    EXPECT_FALSE(Menu().SleepLeftAction()->isEnabled());

    // Minutes from elsewhere (the command line, the bus) are none of the menu's.
    Timer().SetMinutes(12.5);
    Menu().Refresh();
    EXPECT_EQ(Menu().SleepLeftAction()->text(), "Sleep in 12:30");
    for (const QAction* action : Menu().SleepActions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();

    Menu().SleepActions().front()->trigger();
    EXPECT_EQ(Timer().Mode(), TSleepTimer::smOff);
    Menu().Refresh();
    EXPECT_FALSE(LeftShown());
}

// An open menu counts on: the place and what the timer has left, without opening it again.
TEST_F(SleepTimer, AnOpenMenuCountsOn)
{
    const auto mp3 = MakeMp3("counting", {44100, 2, 8.0, true, true});
    SetPace(1);
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    Timer().SetMinutes(1);
    Menu().popup(Form1->mapToGlobal(QPoint(10, 10)));
    const QString place = Menu().PlaceAction()->text();
    const QString left = Menu().SleepLeftAction()->text();
    QTest::qWait(2500);
    EXPECT_NE(Menu().PlaceAction()->text(), place);
    EXPECT_NE(Menu().SleepLeftAction()->text(), left);
    EXPECT_TRUE(LeftShown());
    Menu().hide();
}

// The fade is in the sound at the file's own frames, from where it began to silence over 10 s of
// sound, whatever the pace of the output; then the player stands paused back at its start.
TEST_F(SleepTimer, TheFadeIsWrittenIntoTheSoundAndThePlaceKeptIsWhereItBegan)
{
    const auto mp3 = MakeMp3("sleep", {44100, 2, 14.0, true, true});
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    WaitForPositionAbove(1000);
    QSignalSpy fired(&Timer(), &TSleepTimer::Fired);
    Timer().SetMinutes(0.1);  // less than the fade: it begins at once
    EXPECT_TRUE(Timer().Fading());
    ASSERT_TRUE(fired.wait(10000));
    EXPECT_EQ(Form1->Player().State(), TPlayer::psPaused);
    const std::int32_t kept = Form1->MediaPlayer1->Position();
    const std::int64_t start = (std::int64_t(kept) * 44100 + 500) / 1000;
    ASSERT_LT(start + 10 * 44100, std::int64_t(14 * 44100)) << "the fade ends before the book does";

    // Nine tenths of the fade, which are above silence; the rest falls to it.
    constexpr std::int64_t kFade = 10 * 44100;
    std::vector<int16_t> expected = mcitest::DecodeReference(mp3).Samples;
    expected.resize(std::size_t(start + kFade * 9 / 10) * 2);
    for (std::size_t i = std::size_t(start) * 2; i < expected.size(); ++i)
        expected[i] = int16_t(std::lround(expected[i] * mci::TGainRamp::Gain(std::int64_t(i / 2), start, kFade)));
    std::vector<int16_t> written = Written();
    ASSERT_GE(written.size(), expected.size());
    const std::vector<int16_t> rest(written.begin() + std::ptrdiff_t(expected.size()), written.end());
    written.resize(expected.size());
    // Within the millisecond the place is kept to, the curve differs by a few steps at most.
    ExpectSameSound(written, expected, 4);
    const int16_t lastLeft = expected[expected.size() - 2];
    for (const int16_t sample : rest)
        ASSERT_LE(std::abs(sample), lastLeft + 4) << "louder after nine tenths of the fade";
}

// A key on the window that is no command (it reaches no shortcut) wakes the timer too.
TEST_F(SleepTimer, AKeyOnTheWindowDuringTheFadeStartsItAgain)
{
    const auto mp3 = MakeMp3("awake", {44100, 2, 4.0, true, true});
    SetPace(1);
    ClickAnswering(OpenMp3Button(), {TypeName(mp3.string())});
    Timer().SetMinutes(0.1);
    ASSERT_TRUE(Timer().Fading());
    QTest::keyClick(Form1, Qt::Key_X);
    EXPECT_FALSE(Timer().Fading());
    EXPECT_GT(Timer().Left().value_or(0), 5900);
    EXPECT_EQ(Form1->Player().State(), TPlayer::psPlaying);
}

} // namespace
