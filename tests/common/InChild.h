// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs body in a forked copy of the test process and returns the text it gave back: the copy may
// lower its limits or give up root without touching the test runner. Close media devices first,
// so no thread of theirs is caught holding a lock at the fork.

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

inline std::string RunInChild(const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string result = body();
        [[maybe_unused]] const ssize_t put = ::write(pipeFds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char chunk[256];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        result.append(chunk, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child crashed";
}
