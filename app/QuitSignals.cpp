// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "TApplication.h"
#include "TForm.h"

namespace {

// Read end, then write end. Global because a signal handler is given nothing but the number; -1
// until QuitOnSignals has made the pipe.
int gSignalPipe[2] = {-1, -1};

// Async-signal-safe: one write, errno kept for the code it interrupted.
void OnQuitSignal(int signalNumber)
{
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

void QuitFromLoop()
{
    // Empties the pipe, so several signals waiting together make one quit. The loop ends because a
    // read from an empty non-blocking pipe fails at once.
    char drained[16];
    while (read(gSignalPipe[0], drained, sizeof drained) > 0) {
    }
    if (Application && Application->MainForm())
        Application->MainForm()->close();
    // Also ends the nested loops of a box or dialog that is open.
    QCoreApplication::quit();
}

} // namespace

void QuitOnSignals()
{
    if (gSignalPipe[0] >= 0)
        return;
    // Non-blocking at both ends: a full pipe must not hold up the handler, nor an empty one the
    // event loop.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "quillo: signals not handled: %s\n", std::strerror(errno));
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, QuitFromLoop);

    // The handlers go in last, once the pipe and its reader exist.
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}
