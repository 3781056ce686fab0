// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerFixture.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "ModalWatcher.h"
#include "TApplication.h"
#include "TMediaPlayer.h"
#include "TOpenDialog.h"
#include "TSdlOutput.h"
#include "Unit1.h"

using namespace std::chrono_literals;

// Form1 itself is the flag that the window exists, so later tests get the same window with the
// state earlier ones left in it.
void MakeMainForm()
{
    if (Form1)
        return;
    Application->CreateForm(Form1);
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
}

// The answer holds the path by value, since it runs after the caller's argument may be gone. A
// failed ASSERT inside it leaves the answer, not the test.
std::function<void(QWidget*)> TypeName(const std::string& path)
{
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        // Set, not typed: the name box's completer would take the Return key.
        QLineEdit* box = FileNameBox(*dialog);
        ASSERT_NE(box, nullptr);
        // The dialog selects the name it was given once its folder has loaded, which on a busy
        // machine can come after the name was set: set it again until it has held for a while.
        const QString name = QString::fromStdString(path);
        // Needs three matching reads in a row, 20 ms apart: set on the first try, then counted 1,
        // 2, 3, about 80 ms in all. A name changed by the dialog starts the count again. qWait
        // keeps events running, so the dialog can go on loading; after 100 tries the loop gives
        // up.
        for (int held = 0, tries = 0; held < 3 && tries < 100; ++tries) {
            held = box->text() == name ? held + 1 : 0;
            if (!held)
                box->setText(name);
            QTest::qWait(20);
        }
        ASSERT_EQ(box->text(), name);
        QTest::keyClick(box, Qt::Key_Return);
    };
}

std::function<void(QWidget*)> CancelDialog()
{
    return [](QWidget* w) {
        ASSERT_NE(qobject_cast<QFileDialog*>(w), nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_Escape);
    };
}

// The answer writes to text by reference, so text has to outlive it; title may be null.
std::function<void(QWidget*)> ReadBox(QString& text, QString* title)
{
    return [&text, title](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        if (title)
            *title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    };
}

void ClickAnswering(QWidget* button, std::vector<std::function<void(QWidget*)>> answers)
{
    DoAnswering([button] { QTest::mouseClick(button, Qt::LeftButton); }, std::move(answers));
}

void DoAnswering(const std::function<void()>& action, std::vector<std::function<void(QWidget*)>> answers)
{
    // Polling begins before the action, because an open dialog keeps the action from returning:
    // the timer then fires inside the dialog's own event loop. An empty list is done at once.
    TModalAnswers modal(std::deque<TModalAnswers::TAnswer>(answers.begin(), answers.end()));
    action();
    // Boxes shown after the action returned (a queued open) are answered here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return modal.Done(); }, 5000)) << "a modal window did not show";
}

std::string BoxOfClick(QWidget* button, std::vector<std::function<void(QWidget*)>> answers)
{
    QString text;
    // Queued last, so one answer left after the click means that no box came and text is still
    // empty, while two or more mean that a dialog is missing.
    answers.push_back(ReadBox(text));
    TModalAnswers modal(std::deque<TModalAnswers::TAnswer>(answers.begin(), answers.end()));
    QTest::mouseClick(button, Qt::LeftButton);
    // The dialogs the click was to bring have come and gone; only the box may not have come.
    EXPECT_LE(modal.Left(), 1u) << "a dialog the click was to open did not show";
    return text.toStdString();
}

void PlayerTest::SetUp()
{
    MakeMainForm();
    FAudioFile = FDir / "out.raw";
    // SDL reads these variables when it opens the audio device, so they are set before the test's
    // first open.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", FAudioFile.c_str(), 1);
    SetPace(20);
}

void PlayerTest::TearDown()
{
    // Ends the writing before FDir is destroyed along with the fixture.
    Form1->MediaPlayer1->Close();
}

std::filesystem::path PlayerTest::MakeMp3(const std::string& stem, const mcitest::TMp3Format& format)
{
    const auto path = FDir / (stem + "-" + std::to_string(getpid()) + ".mp3");
    mcitest::WriteFile(path, mcitest::EncodeMp3(format));
    FChannels = format.Channels;
    return path;
}

void PlayerTest::SetPace(int speedup)
{
    // Whole milliseconds of one buffer. If it held 1024 frames, that would be 23 ms, and the delay
    // 5 ms at speedup 4 or 1 ms at 20.
    const int bufferMs = mci::TSdlOutput::CallbackFrames(44100) * 1000 / 44100;
    setenv("SDL_DISKAUDIODELAY", std::to_string(bufferMs / speedup).c_str(), 1);
}

void PlayerTest::WaitForEnd()
{
    TMediaPlayer* player = Form1->MediaPlayer1;
    const std::int32_t length = player->Length();
    // A length of 0 would equal a position of 0 and pass for the end at once.
    ASSERT_GT(length, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->Position() == length; }, 20000))
        << "position " << player->Position() << " of " << length;
}

void PlayerTest::WaitForPositionAbove(std::int32_t ms)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->MediaPlayer1->Position() > ms; }, 20000));
}

std::vector<int16_t> PlayerTest::Written()
{
    // Closed first, so that the driver has finished the file before it is read.
    Form1->MediaPlayer1->Close();
    return mcitest::WrittenSound(FAudioFile, FChannels);
}

std::vector<int16_t> PlayerTest::ReferenceFrom(const std::filesystem::path& mp3, std::int64_t frame)
{
    return mcitest::ReferenceFrom(mcitest::DecodeReference(mp3), frame);
}
