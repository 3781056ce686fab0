// SPDX-License-Identifier: GPL-3.0-or-later
// The speed in the real window: its submenu, the one set checked, and the keys that go slower,
// faster and back to 1.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "PlayerFixture.h"
#include "PlayerMenu.h"
#include "TPlayer.h"
#include "Unit1.h"

namespace {

// Changes the speed by triggering menu actions and clicking keys on Form1, then compares the
// player's own value with what the menu shows. The steps share one player, and each starts from
// the speed the last one left, so their order matters. TearDown puts the speed back to 1.
class Speed : public PlayerTest {
protected:
    void TearDown() override
    {
        // Must come before the base TearDown, while the window is still there to reach the player
        // through.
        Form1->Player().SetSpeed(1.0);
        PlayerTest::TearDown();
    }

    TPlayerMenu& Menu() { return Form1->Menu(); }

    QString Checked()
    {
        // Joins the texts of all checked actions, so none gives "" and two would give both,
        // failing a comparison with one name.
        QString checked;
        for (const QAction* action : Menu().SpeedActions())
            if (action->isChecked())
                checked += action->text();
        return checked;
    }
};

TEST_F(Speed, TheMenuSetsItChecksItAndTheKeysStepIt)
{
    QStringList texts;
    for (const QAction* action : Menu().SpeedActions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{"0.75×", "1×", "1.25×", "1.5×", "1.75×", "2×", "2.5×", "3×", "Slower", "Faster"}));
    EXPECT_EQ(Checked(), "1×");

    Menu().SpeedActions()[3]->trigger();
    EXPECT_EQ(Form1->Player().Speed(), 1.5);
    EXPECT_EQ(Checked(), "1.5×");
    EXPECT_EQ(Menu().SpeedMenu()->title(), "Speed (1.5×)");

    // Each row starts from the row before: 1.5 goes to 1.6, which has no entry, so nothing is
    // checked.
    const struct {
        Qt::Key key;
        double speed;
        const char* checked;
    } keys[] = {
        {Qt::Key_BracketRight, 1.6, ""},
        {Qt::Key_BracketLeft, 1.5, "1.5×"},
        {Qt::Key_BracketLeft, 1.4, ""},
        {Qt::Key_Backspace, 1.0, "1×"},
    };
    for (const auto& row : keys) {
        QTest::keyClick(Form1, row.key);
        EXPECT_EQ(Form1->Player().Speed(), row.speed) << QKeySequence(row.key).toString().toStdString();
        EXPECT_EQ(Checked(), row.checked);
    }

    // The ends of the range: further steps stay there, greyed.
    Menu().SpeedActions()[7]->trigger();
    QTest::keyClick(Form1, Qt::Key_BracketRight);
    EXPECT_EQ(Form1->Player().Speed(), 3.0);
    EXPECT_FALSE(Menu().SpeedActions().back()->isEnabled());
    // From 3.0 down to 0.5 is 25 steps of 0.1, so the last five press against the end.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(Form1, Qt::Key_BracketLeft);
    EXPECT_EQ(Form1->Player().Speed(), 0.5);
    EXPECT_FALSE(Menu().SpeedActions()[8]->isEnabled());
}

} // namespace
