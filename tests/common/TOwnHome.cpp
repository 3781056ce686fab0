// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program runs in a home of its own, made before main: HOME, the XDG base folders and
// the runtime folder in a scratch folder, every other XDG_ variable unset (the system's data and
// config folders are then the defaults) and no session bus, so that nothing a test runs (the
// window, Qt's file dialog, a sound server's client) reads the caller's settings or writes into
// their folders. Started by the end-to-end harness, which gave it a home already (QUILLO_TEST_HOME
// names HOME), a program keeps that one: its runtime folder holds the compositor it talks to.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

class TOwnHome {
public:
    TOwnHome()
    {
        const char* home = std::getenv("HOME");
        const char* given = std::getenv("QUILLO_TEST_HOME");
        if (home && given && std::strcmp(home, given) == 0)
            return;
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillo-test-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            std::perror(("no home for the test in " + folder).c_str());
            std::exit(1);
        }
        FFolder = folder;
        FOwner = ::getpid();
        const std::string own = folder + "/home";
        const std::string runtime = folder + "/run";
        ::mkdir(own.c_str(), 0700);
        ::mkdir(runtime.c_str(), 0700);

        std::vector<std::string> foreign;
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "XDG_", 4) == 0)
                foreign.emplace_back(*entry, std::strcspn(*entry, "="));
        for (const std::string& name : foreign)
            ::unsetenv(name.c_str());
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const std::pair<const char*, std::string> ownVariables[] = {
            {"HOME", own},
            {"XDG_CONFIG_HOME", own + "/.config"},
            {"XDG_DATA_HOME", own + "/.local/share"},
            {"XDG_STATE_HOME", own + "/.local/state"},
            {"XDG_CACHE_HOME", own + "/.cache"},
            {"XDG_RUNTIME_DIR", runtime},
            {"QUILLO_TEST_HOME", own},
        };
        for (const auto& [name, value] : ownVariables)
            ::setenv(name, value.c_str(), 1);
    }
    TOwnHome(const TOwnHome&) = delete;
    TOwnHome& operator=(const TOwnHome&) = delete;

    // Only the process that made it: a forked child that exits normally leaves it to the test.
    ~TOwnHome()
    {
        std::error_code ignored;
        if (!FFolder.empty() && ::getpid() == FOwner)
            std::filesystem::remove_all(FFolder, ignored);
    }

private:
    std::string FFolder;
    pid_t FOwner = 0;
};

const TOwnHome OwnHome;

} // namespace
