// SPDX-License-Identifier: GPL-3.0-or-later
// Cancel in either open dialog, in each state the player can be in: nothing in the window or
// the player changes, no box shows, and what was playing plays on, sample for sample.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "Mci.h"
#include "PlayerFixture.h"
#include "QmScrollingText.h"
#include "TMediaPlayer.h"
#include "TMemo.h"
#include "TOpenDialog.h"
#include "TPlayer.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace {

// Opens one of the two file dialogs with the player in a chosen state, cancels it, and checks that
// nothing has moved. A row picks dialog, state and way of cancelling; the test brings the player
// into that state, takes a snapshot, cancels, and compares with a second snapshot. It then lets
// the player go on, because a disturbance that the snapshot misses would still show in the sound
// written.
enum TDialog { dgOpenMp3, dgOpenBookmark };
enum TState { stNothingChosen, stPlaying, stStopped, stStartPending };
enum TWay { wyEscape, wyCancelButton, wyCloseRequest };

struct CancelRow {
    TDialog dialog;
    TState state;
    TWay way;
};

// The enum values index these arrays, so both must keep the same order. The row {dgOpenBookmark,
// stPlaying, wyEscape} becomes "OpenBookmark_Playing_Escape"; GoogleTest takes only letters,
// digits and underscores here, and each name once.
std::string RowName(const testing::TestParamInfo<CancelRow>& info)
{
    static const char* const dialogs[] = {"OpenMp3", "OpenBookmark"};
    static const char* const states[] = {"NothingChosen", "Playing", "Stopped", "StartPending"};
    static const char* const ways[] = {"Escape", "CancelButton", "CloseRequest"};
    const CancelRow& row = info.param;
    return std::string(dialogs[row.dialog]) + "_" + states[row.state] + "_" + ways[row.way];
}

// GoogleTest finds this by its name and argument type, and would otherwise print the row's raw
// bytes. The index 0 is a filler that RowName does not read.
void PrintTo(const CancelRow& row, std::ostream* out)
{
    *out << RowName({row, 0});
}

std::function<void(QWidget*)> CancelBy(TWay way)
{
    if (way == wyEscape)
        return CancelDialog();
    // The way is captured by value, since the function runs after this call has returned. A failed
    // ASSERT leaves only the lambda, not the test.
    return [way](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        if (way == wyCancelButton) {
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            // What the window manager's close box and Alt+F4 send, through the platform.
            ASSERT_NE(dialog->windowHandle(), nullptr);
            dialog->windowHandle()->close();
        }
    };
}

// All a Cancel could disturb that can be read without disturbing it.
struct Seen {
    std::string marquee, playerFile, mp3Dialog, bookmarkDialog;
    std::vector<std::string> memo;
    TMediaPlayer::TMPModes mode = TMediaPlayer::mpNotReady;

    // Defaulted, so a field added to the struct is compared at once; PrintTo has to be extended by
    // hand.
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* out)
{
    *out << "marquee " << testing::PrintToString(s.marquee) << ", player " << testing::PrintToString(s.playerFile)
         << ", Open " << testing::PrintToString(s.mp3Dialog) << ", Open1 " << testing::PrintToString(s.bookmarkDialog)
         << ", memo " << testing::PrintToString(s.memo) << ", mode " << s.mode;
}

// The position is left out because it moves while the file plays; the test checks it separately.
Seen Look()
{
    // The empty braces hold the memo's place in the order of the fields; the loop below fills it.
    Seen s{Form1->stext->Text(), Form1->MediaPlayer1->FileName(), Form1->Open->FileName(), Form1->Open1->FileName(),
           {}, Form1->MediaPlayer1->Mode()};
    for (int i = 0; i < Form1->Memo1->Lines().Count(); ++i)
        s.memo.push_back(Form1->Memo1->Lines().Strings(i));
    return s;
}

class Cancel : public PlayerTest, public testing::WithParamInterface<CancelRow> {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        // The folder outlives the test, so TearDown puts the old one back.
        FOldFolder = BookmarkFolder;
        BookmarkFolder = (FDir / "").string();
        Form1->Open->SetFileName("");
        Form1->Open1->SetFileName("");
        Form1->Memo1->Lines().Clear();
        // A known text, so that a Cancel that writes to the marquee shows.
        Form1->stext->SetText("before any choice");
    }
    void TearDown() override
    {
        Form1->Open->SetFileName("");
        Form1->Open1->SetFileName("");
        BookmarkFolder = FOldFolder;
        PlayerTest::TearDown();
    }

    // Plays FMp3 from FFrom ms, chosen in the dialog under test, so that the dialog holds a
    // name confirmed before: the one the old Cancel went on with.
    void StartPlaying(TDialog dialog)
    {
        // Eight seconds at pace 4 take about two by the clock, which leaves time to cancel the
        // dialog before the end.
        FMp3 = MakeMp3("long", {44100, 2, 8.0, true, true});
        SetPace(4);
        if (dialog == dgOpenMp3) {
            FFrom = 0;
            ClickAnswering(OpenMp3Button(), {TypeName(FMp3.string())});
        } else {
            FFrom = 500;
            const fs::path bookmark = FDir / "long.bmk";
            mcitest::WriteFile(bookmark, Bytes(FMp3.string() + "\r\n500\r\n"));
            ClickAnswering(OpenBookmarkButton(), {TypeName(bookmark.string())});
        }
        // Past the start by 200 ms, so the sound is under way: above 700 for a bookmark at 500.
        WaitForPositionAbove(FFrom + 200);
    }

    static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

    String FOldFolder;
    fs::path FMp3;
    std::int32_t FFrom = 0;
};

TEST_P(Cancel, ChangesNothingAndWhatPlaysGoesOn)
{
    const CancelRow row = GetParam();
    TMediaPlayer* player = Form1->MediaPlayer1;
    switch (row.state) {
    case stNothingChosen:
        break;
    case stPlaying:
        StartPlaying(row.dialog);
        break;
    case stStopped:
        StartPlaying(row.dialog);
        ClickAnswering(StopButton(), {});
        break;
    case stStartPending: {
        // A bookmark whose media is gone: the earlier file stopped, 750 ms left pending.
        StartPlaying(row.dialog);
        const fs::path gone = FDir / "gone.bmk";
        mcitest::WriteFile(gone, Bytes((FDir / "gone.mp3").string() + "\r\n750\r\n"));
        QString text;
        ClickAnswering(OpenBookmarkButton(), {TypeName(gone.string()), ReadBox(text)});
        ASSERT_EQ(text.toStdString(), mci::ErrorText(mci::meFileNotFound) + ".");
        break;
    }
    }

    const Seen before = Look();
    // Exact when stopped, but only a lower bound while playing.
    const std::int32_t position = player->Position();
    // The spies catch a file opened again or a jump that leaves the same names and mode behind,
    // which the snapshots cannot tell apart.
    QSignalSpy opened(&Form1->Player(), &TPlayer::FileChanged);
    QSignalSpy jumped(&Form1->Player(), &TPlayer::Jumped);
    // An empty text means that no box came up.
    EXPECT_EQ(BoxOfClick(row.dialog == dgOpenMp3 ? OpenMp3Button() : OpenBookmarkButton(), {CancelBy(row.way)}), "");
    EXPECT_EQ(Look(), before);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(jumped.count(), 0);

    QString text;
    switch (row.state) {
    case stNothingChosen:
        // Still nothing open, and no bookmark of an empty name.
        EXPECT_EQ(BoxOfClick(PlayButton()), "No MCI device open.");
        EXPECT_EQ(BoxOfClick(SaveBookmarkButton()), "No MCI device open.");
        EXPECT_FALSE(fs::exists(FDir / ".bmk"));
        break;
    case stPlaying:
        // Still playing when the dialog closed (the mode above), and on from there.
        WaitForPositionAbove(position);
        WaitForEnd();
        // A start at 500 ms is frame 500 * 44100 / 1000 = 22050; a gap, a repeat or a restart
        // caused by the dialog would break the match.
        ExpectSameSound(Written(), ReferenceFrom(FMp3, std::int64_t(FFrom) * 44100 / 1000));
        break;
    case stStopped:
        EXPECT_EQ(player->Position(), position);
        ClickAnswering(PlayButton(), {});
        WaitForEnd();
        // The stop and the second Play must leave no seam either: the whole output equals one
        // unbroken run from FFrom.
        ExpectSameSound(Written(), ReferenceFrom(FMp3, std::int64_t(FFrom) * 44100 / 1000));
        break;
    case stStartPending:
        // The next file that opens starts at the pending place.
        SetPace(20);
        ClickAnswering(OpenMp3Button(), {TypeName(FMp3.string())});
        WaitForEnd();
        // Frame 33075, for 750 ms: the cancelled dialog has neither used up the pending start nor
        // cleared it.
        ExpectSameSound(Written(), ReferenceFrom(FMp3, 44100 * 750 / 1000));
        break;
    }
}

// Twelve rows: for each dialog, Escape in all four states, and the other two ways only while
// playing.
std::vector<CancelRow> Rows()
{
    std::vector<CancelRow> rows;
    for (const TDialog dialog : {dgOpenMp3, dgOpenBookmark}) {
        for (const TState state : {stNothingChosen, stPlaying, stStopped, stStartPending})
            rows.push_back({dialog, state, wyEscape});
        for (const TWay way : {wyCancelButton, wyCloseRequest})
            rows.push_back({dialog, stPlaying, way});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, Cancel, testing::ValuesIn(Rows()), RowName);

} // namespace
