#pragma once
// Answers the next modal box or dialog while the code under test waits in it:
// polls the event loop for the active modal widget, lets the test look at it, then
// runs the test's answer (close it, type a name...).

#include <functional>

#include <QApplication>
#include <QTimer>
#include <QWidget>

inline void OnNextModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}
