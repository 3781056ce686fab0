// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets or unsets an environment variable for the scope, putting the old value back after.

#include <cstdlib>
#include <optional>
#include <string>

class TEnvironment {
public:
    TEnvironment(const char* name, std::optional<std::string> value) : FName(name)
    {
        if (const char* old = std::getenv(name))
            FOld = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;
    ~TEnvironment() { FOld ? setenv(FName, FOld->c_str(), 1) : unsetenv(FName); }

private:
    const char* FName;
    std::optional<std::string> FOld;
};
