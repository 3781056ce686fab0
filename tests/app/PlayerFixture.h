// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real main window in this test process, playing through SDL's disk driver into
// a file of the test's own, with generated MP3s and their reference decode.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

#include "Form1Buttons.h"
#include "TestMedia.h"
#include "TestSound.h"

class QWidget;

// Creates Form1 once per process and shows it.
void MakeMainForm();

// Answers for the modal dialogs and boxes a click opens.
std::function<void(QWidget*)> TypeName(const std::string& path);  // types a name in the file dialog, confirms
std::function<void(QWidget*)> CancelDialog();
std::function<void(QWidget*)> ReadBox(QString& text, QString* title = nullptr);  // reads a message box, OKs it

// Clicks a button of the main window as a user would, while answers handles the
// modal windows it opens; returns when the click and every answer are done.
void ClickAnswering(QWidget* button, std::vector<std::function<void(QWidget*)>> answers);
// The same for any action: a drop, a file named on the command line.
void DoAnswering(const std::function<void()>& action, std::vector<std::function<void(QWidget*)>> answers);
// Clicks the button, answering as ClickAnswering does; the text of a box shown after the
// answers, "" when none showed.
std::string BoxOfClick(QWidget* button, std::vector<std::function<void(QWidget*)>> answers = {});

using mcitest::ExpectSameSound;

class PlayerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new MP3 in the scratch folder, its name unique to this process.
    std::filesystem::path MakeMp3(const std::string& stem, const mcitest::TMp3Format& format = {});
    // Real time divided by speedup, the disk driver's pace for the next open.
    void SetPace(int speedup);

    // Waits until the player's position equals its length.
    void WaitForEnd();
    void WaitForPositionAbove(std::int32_t ms);
    // Closes the device and returns what it wrote, without silence.
    std::vector<int16_t> Written();
    std::vector<int16_t> ReferenceFrom(const std::filesystem::path& mp3, std::int64_t frame);

    mcitest::TScratchDir FDir;
    std::filesystem::path FAudioFile;
    int FChannels = 2;
};
