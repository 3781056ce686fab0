// The main window in process: its stored layout, FormCreate, About and the error display.

#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

#include "ModalWatcher.h"
#include "PlayerFixture.h"
#include "QmScrollingText.h"
#include "TApplication.h"
#include "TBitBtn.h"
#include "TMediaPlayer.h"
#include "TMemo.h"
#include "TOpenDialog.h"
#include "Unit1.h"

namespace {

struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

BoxSeen AnswerBox(const std::function<void()>& action)
{
    BoxSeen seen;
    TModalAnswers answers({[&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
        box->button(QMessageBox::Ok)->click();
    }});
    action();
    EXPECT_TRUE(answers.Done());
    return seen;
}

class MainForm : public testing::Test {
protected:
    static void SetUpTestSuite() { MakeMainForm(); }
};

TEST_F(MainForm, LayoutGivesEveryFieldItsStoredSettings)
{
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Form1->Caption(), "Tunorra");
    EXPECT_EQ(Form1->ClientArea()->size(), QSize(169, 42));

    const struct {
        TBitBtn* button;
        int left, width;
        const char* hint;
    } buttons[] = {
        {Form1->BitBtn1, 0, 33, "Open MP3"}, {Form1->BitBtn2, 32, 33, "Open BookMark"},
        {Form1->BitBtn3, 64, 33, "Save Bookmark"}, {Form1->BitBtn4, 96, 25, "Play"},
        {Form1->BitBtn5, 120, 25, "Stop"}, {Form1->BitBtn6, 144, 25, "About"},
    };
    for (const auto& b : buttons) {
        ASSERT_NE(b.button, nullptr) << b.hint;
        EXPECT_EQ(b.button->geometry(), QRect(b.left, 0, b.width, 25)) << b.hint;
        EXPECT_EQ(b.button->Hint(), b.hint);
        EXPECT_EQ(b.button->accessibleName().toStdString(), b.hint);
    }
    // Tab order runs along the row and wraps.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buttons[i].button->nextInFocusChain(), buttons[i + 1].button) << i;

    ASSERT_NE(Form1->stext, nullptr);
    EXPECT_EQ(Form1->stext->geometry(), QRect(0, 24, 169, 18));
    EXPECT_EQ(Form1->stext->Speed(), 25);
    EXPECT_EQ(Form1->stext->EdgeFadeWidth(), 30);
    EXPECT_EQ(Form1->stext->TextDirection(), tdRightToLeft);
    EXPECT_EQ(Form1->stext->Font()->Color(), clTeal);
    EXPECT_EQ(Form1->stext->Font()->Style(), (1 << TFont::fsBold) | (1 << TFont::fsItalic));
    EXPECT_FALSE(Form1->stext->ParentFont());
    // The buttons lie above the marquee, which was created first.
    EXPECT_EQ(Form1->ClientArea()->childAt(10, 24), Form1->BitBtn1);

    EXPECT_FALSE(Form1->MediaPlayer1->Visible());
    EXPECT_FALSE(Form1->Memo1->Visible());
    EXPECT_EQ(Form1->Open->Filter(), "*.mp3");
    EXPECT_EQ(Form1->Open->Title(), "Open .MP3 File");
    EXPECT_EQ(Form1->Open1->Filter(), "Book Mark|*.bmk");
    EXPECT_EQ(Form1->Open1->Title(), "Open Bookmark");
}

TEST_F(MainForm, FormCreateSetsFolderTextAndEmptiesState)
{
    const String exe = Application->ExeName();
    EXPECT_EQ(BookmarkFolder, exe.substr(0, exe.rfind('/') + 1));
    EXPECT_EQ(BookmarkFolder.back(), '/');
    EXPECT_TRUE(BookmarkBaseName.empty());
    EXPECT_EQ(Form1->stext->Text(), "Tunorra v.2 Beta Written By Zembrak");
    EXPECT_EQ(Form1->stext->accessibleName(), "Tunorra v.2 Beta Written By Zembrak");
    // Loading put the text at its start; FormCreate kept that offset.
    EXPECT_EQ(Form1->stext->StripOffset(), 0);
    EXPECT_EQ(Form1->MediaPlayer1->VisibleButtons(), 0);
    EXPECT_EQ(Form1->Memo1->Lines().Count(), 0);
    EXPECT_TRUE(Form1->MediaPlayer1->FileName().empty());
}

TEST_F(MainForm, ApplicationShowsTheProgramsIcon)
{
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              QImage(":/MAINICON").convertToFormat(QImage::Format_ARGB32));
}

TEST_F(MainForm, SmallerWindowScrollsLargerLeavesControlsTopLeft)
{
    Form1->show();
    const QSize start = Form1->size();
    Form1->resize(100, 30);
    QApplication::processEvents();
    EXPECT_TRUE(Form1->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(Form1->verticalScrollBar()->isVisible());
    Form1->resize(600, 400);
    QApplication::processEvents();
    EXPECT_FALSE(Form1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Form1->verticalScrollBar()->isVisible());
    EXPECT_EQ(Form1->ClientArea()->geometry(), QRect(0, 0, 169, 42));
    EXPECT_EQ(Form1->BitBtn6->geometry(), QRect(144, 0, 25, 25));
    EXPECT_EQ(Form1->stext->geometry(), QRect(0, 24, 169, 18));
    Form1->resize(start);
}

TEST_F(MainForm, AboutShowsItsTextCaptionedWithTheTitle)
{
    const BoxSeen seen = AnswerBox([] { Form1->BitBtn6Click(AboutButton()); });
    EXPECT_EQ(seen.title.toStdString(), Application->Title());
    EXPECT_EQ(seen.text, "Tunorra v.2 Beta By Zembrak");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, 1);
}

TEST_F(MainForm, AnErrorLeavingAClickIsShownAndTheProgramGoesOn)
{
    // A click that raises, delivered as a user's key press: notify() shows the error.
    for (TBitBtn* button : {PlayButton(), StopButton()}) {
        const BoxSeen seen = AnswerBox([button] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(button, &press);
        });
        EXPECT_EQ(seen.text, "No MCI device open.");
        EXPECT_EQ(seen.title.toStdString(), Application->Title());
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
    }
}

} // namespace
