// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: title, icon (the resource the program compiles in as
// ":/MAINICON"), tooltip settings, the forms, the message loop and the default error
// display. An exception that leaves the handling of one
// event (a click, a timer tick, painting, OnCreate) is caught where the component
// library calls the handler, before it could unwind through Qt's event delivery,
// and shown here; the loop then goes on with the next event. notify() catches what
// anything else lets through.

#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "SysUtils.h"

class TForm;

class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    const String& Title() const { return FTitle; }
    // Full path of the running executable as the system reports it.
    const String& ExeName() const { return FExeName; }

    // Makes a form of class T, storing it in reference before its layout is read;
    // the first form made becomes the main form.
    template <class T> void CreateForm(T*& reference)
    {
        auto* form = new T;
        reference = form;
        Adopt(form);
        form->Create();
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and runs the loop until it is closed; destroys the forms.
    int Run();

    // The default error display: releases any mouse grab, then a modal box with the
    // message (a full stop added after a last character above '.'), the title as
    // caption, the stop icon and one OK button. The handler HandleException calls; a
    // name of its own, so that a call here can never reach the free function and come back.
    void ShowException(const std::exception& error);
    // The error display for what another program asked for (a call over the bus, a hand-over,
    // a drop): the box comes from the loop once no box is up. Failures that come while one is
    // up fold into one box, with the last one's message, shown when it has closed; so no number
    // of them stacks boxes, nor nested loops on the stack.
    void ShowExceptionLater(const std::exception& error);

    // The program's message box, for ShowMessage and the error display: the title as
    // caption, the text, the icon and one OK button (Enter and Escape), modal to the
    // whole application, transient for the main form and centred over it. Returns when
    // it is closed.
    void MessageBox(const String& text, QMessageBox::Icon icon);

    bool notify(QObject* receiver, QEvent* event) override;

    // Tooltip timings in milliseconds.
    static constexpr int HintPause = 500;
    static constexpr int HintHidePause = 2500;

private:
    void Adopt(TForm* form);
    void QueueLaterMessage();
    void ShowLaterMessage();

    String FExeName;
    String FTitle;
    TForm* FMainForm = nullptr;
    std::vector<std::unique_ptr<TForm>> FForms;
    QPointer<QMessageBox> FMessageBox;
    int FBoxesUp = 0;
    std::optional<String> FLaterMessage;  // the folded failures' box, while it waits
    bool FLaterQueued = false;
};

extern TApplication* Application;

// The title rule: the executable's file name without its folder, cut at its first
// full stop, every character after the first in lower case.
String ApplicationTitleFromExeName(const String& exePath);

// What an exception says: an Exception's Message(), any other's what().
String ExceptionMessage(const std::exception& error);

// The error box's text: the message, with "." added when it is not empty and its
// last character sorts after ".".
String ErrorDisplayText(const String& message);
