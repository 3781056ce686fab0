// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <QWindow>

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

// Runs the real main window inside the test process and checks its stored geometry and properties,
// the state its creation leaves, and the boxes it raises. A box is modal, so AnswerBox queues a
// handler, runs the action that blocks in the box's loop, and hands back a BoxSeen filled while
// the box was still up. MainForm makes the window once for the suite, so the tests share Form1;
// those that resize or move it put the old size or place back. Several checks hold only while
// nothing has been opened, such as the empty FileName and the error Play raises.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QWindow* transientParent = nullptr;
    QRect frame;
    Qt::TextFormat format = Qt::AutoText;
};

// The action is expected to raise one message box. The handler runs inside that box's event loop
// while action() is still blocked, so everything wanted from the box is copied before OK ends the
// loop. If no box comes, the result keeps the defaults of BoxSeen.
BoxSeen AnswerBox(const std::function<void()>& action)
{
    BoxSeen seen;
    TModalAnswers answers({[&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A fatal assertion returns from this lambda only, not from the test: with another kind of
        // modal widget the failure is recorded here and nothing below touches it.
        ASSERT_NE(box, nullptr);
        // These values need a box on screen: windowHandle() is null until a widget has a native
        // window, and the frame gets its final place on showing.
        seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()),
                box->windowHandle()->transientParent(), box->frameGeometry(), box->textFormat()};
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
    // Exactly the room the controls take: the last button ends at 144 + 25 = 169 and the marquee
    // at 24 + 18 = 42.
    EXPECT_EQ(Form1->ClientArea()->size(), QSize(169, 42));

    // Neighbouring buttons share one column of pixels: the first covers 0 to 32 and the second
    // starts at 32. The rows stand in tab order, which the focus loop below relies on.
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
        // The hint doubles as the name a screen reader speaks, so changing one without the other
        // fails here.
        EXPECT_EQ(b.button->accessibleName().toStdString(), b.hint);
    }
    // Tab order runs along the row and wraps.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buttons[i].button->nextInFocusChain(), buttons[i + 1].button) << i;

    ASSERT_NE(Form1->stext, nullptr);
    // Rows 24 to 41. The buttons are 25 high and cover row 24 as well, which is why the stacking
    // check below looks at y = 24.
    EXPECT_EQ(Form1->stext->geometry(), QRect(0, 24, 169, 18));
    EXPECT_EQ(Form1->stext->Speed(), 25);
    EXPECT_EQ(Form1->stext->EdgeFadeWidth(), 30);
    EXPECT_EQ(Form1->stext->TextDirection(), tdRightToLeft);
    EXPECT_EQ(Form1->stext->Font()->Color(), clTeal);
    // Style is a set of bits, one for each style at its own position; equality also rules out any
    // further style.
    EXPECT_EQ(Form1->stext->Font()->Style(), (1 << TFont::fsBold) | (1 << TFont::fsItalic));
    EXPECT_FALSE(Form1->stext->ParentFont());
    // The buttons lie above the marquee, which was created first.
    EXPECT_EQ(Form1->ClientArea()->childAt(10, 24), Form1->BitBtn1);

    EXPECT_FALSE(Form1->MediaPlayer1->Visible());
    EXPECT_FALSE(Form1->Memo1->Visible());
    // Labels and patterns alternate between the bars, and semicolons part the patterns of one
    // label: three filters, with MP3 files first.
    EXPECT_EQ(Form1->Open->Filter(), "MP3 files (*.mp3)|*.mp3|Audio books (*.mp3 *.m4b *.m4a *.opus *.ogg *.oga *.flac)|*.mp3;*.m4b;*.m4a;*.opus;*.ogg;*.oga;*.flac|All files|*");
    EXPECT_EQ(Form1->Open->Title(), "Open .MP3 File");
    EXPECT_EQ(Form1->Open1->Filter(), "Book Mark|*.bmk");
    EXPECT_EQ(Form1->Open1->Title(), "Open Bookmark");
}

TEST_F(MainForm, FormCreateSetsFolderTextAndEmptiesState)
{
    const String exe = Application->ExeName();
    // All of the program's path up to and including its last slash, so a bookmark's path is this
    // string with a file name put straight after it: /opt/x/prog gives /opt/x/.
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
    // QIcon has no equality, so the pixels are compared. Both images are brought to one format
    // first, because QImage equality looks at format and size as well as at the pixels.
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              QImage(":/MAINICON").convertToFormat(QImage::Format_ARGB32));
}

// The client area keeps its 169 by 42 whatever the window's size. A window of 100 by 30 is too
// small both ways and needs both bars; one of 600 by 400 needs neither, and the controls must not
// stretch or centre in it.
TEST_F(MainForm, SmallerWindowScrollsLargerLeavesControlsTopLeft)
{
    // isVisible() is true only for a widget whose window is shown, so the scroll bar checks need
    // the window up.
    Form1->show();
    const QSize start = Form1->size();
    Form1->resize(100, 30);
    // Lets the events that the resize posted run before the bars are looked at.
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
    // The handler is called directly, so an exception from it would end the test instead of
    // reaching the error display; the key presses in the next test take the other way.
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
            // Sent straight to the button, so the press needs neither focus nor an active window.
            // Both buttons raise because no file is open.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(button, &press);
        });
        EXPECT_EQ(seen.text, "No MCI device open.");
        EXPECT_EQ(seen.title.toStdString(), Application->Title());
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
    }
}

// A file name is text, not markup: "<b>" in a name shows as typed.
TEST_F(MainForm, ErrorBoxShowsAFileNameAsTyped)
{
    // The name also holds a ready-made entity. Read as rich text, the tags would vanish and &amp;
    // would shrink to a bare ampersand.
    const String name = "/nonexistent/<b>Chapter</b> &amp; 1.bmk";
    const BoxSeen seen = AnswerBox([&name] {
        Application->ShowException(EFOpenError(Format(SysConst::SFOpenError, name)));
    });
    EXPECT_EQ(seen.text.toStdString(), "Cannot open file " + name + ".");
    // Qt's default, AutoText, judges by the content whether a text is rich, and this name would
    // look rich to it.
    EXPECT_EQ(seen.format, Qt::PlainText);
}

// Both kinds of box sit over the main window, wherever it has moved between them, and
// each is sized to its own text.
TEST_F(MainForm, BoxesAreTransientForTheWindowAndCentredOverIt)
{
    Form1->show();
    const QPoint start = Form1->pos();
    const auto about = [] { Form1->BitBtn6Click(Form1->BitBtn6); };
    const auto error = [] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(Form1->BitBtn4, &press);  // Play with nothing open
    };
    // Kept as the measure for the last check, which needs the size of this box before a long
    // message has been shown.
    const BoxSeen first = AnswerBox(about);
    // Both kinds of box are raised at each place, so one that kept an earlier position would be
    // off centre at the next.
    for (const QPoint& place : {QPoint(192, 107), QPoint(420, 260), QPoint(300, 150)}) {
        Form1->move(place);
        QApplication::processEvents();
        // Taken after the events have run, so that it is the centre of the window's new place.
        const QPoint centre = Form1->frameGeometry().center();
        for (const auto& action : {std::function<void()>(about), std::function<void()>(error)}) {
            const BoxSeen seen = AnswerBox(action);
            EXPECT_EQ(seen.transientParent, Form1->windowHandle()) << seen.text.toStdString();
            // manhattanLength() adds the horizontal and vertical differences, so 2 leaves one
            // pixel each way for the rounding of halved odd and even sizes.
            EXPECT_LE((seen.frame.center() - centre).manhattanLength(), 2)
                << seen.text.toStdString() << " at " << seen.frame.x() << "," << seen.frame.y() << " over "
                << centre.x() << "," << centre.y();
        }
    }
    // A long message first leaves the next short one its own size.
    AnswerBox([] { Application->MessageBox(std::string(300, 'x') + " " + std::string(300, 'y'), QMessageBox::Critical); });
    // The message before had 300 + 1 + 300 = 601 characters; equal sizes show that none of its
    // width or height stays with the next box.
    EXPECT_EQ(AnswerBox(about).frame.size(), first.frame.size());
    Form1->move(start);
}

} // namespace
