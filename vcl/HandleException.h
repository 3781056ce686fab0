// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an exception goes that leaves the handling of a tick or a paint. Qt calls an
// exception that leaves an event handler undefined behaviour, so the stand-ins catch
// it here; the application object installs its default error display as the handler,
// and until it does the message goes to Qt's warning output.

#include <exception>
#include <functional>

using TExceptionHandler = std::function<void(const std::exception& e)>;

void SetExceptionHandler(TExceptionHandler handler);
void HandleException(const std::exception& e);

// Runs f; an exception that leaves it goes to HandleException.
template <typename F>
void CallGuarded(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        HandleException(e);
    }
}
