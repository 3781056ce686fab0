// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Answers the modal boxes and dialogs that the code under test opens, in turn, while
// it waits in them: polls the event loop for the active modal widget and hands each
// new one to the next answer (read it, type a name, close it).

#include <cstddef>
#include <deque>
#include <functional>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class TModalAnswers : public QObject {
public:
    using TAnswer = std::function<void(QWidget*)>;

    explicit TModalAnswers(std::deque<TAnswer> answers) : FAnswers(std::move(answers))
    {
        connect(&FPoll, &QTimer::timeout, this, &TModalAnswers::Poll);
        FPoll.start(10);
    }
    bool Done() const { return FAnswers.empty(); }
    std::size_t Left() const { return FAnswers.size(); }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (FAnswers.empty() || !modal || !modal->isVisible() || modal == FLast)
            return;
        FLast = modal;
        TAnswer answer = std::move(FAnswers.front());
        FAnswers.pop_front();
        answer(modal);
        // Closed by its answer: the application shows its one box again for the next message.
        if (FLast && !FLast->isVisible())
            FLast = nullptr;
    }

    std::deque<TAnswer> FAnswers;
    QPointer<QWidget> FLast;
    QTimer FPoll;
};
