// SPDX-License-Identifier: GPL-3.0-or-later
#include "HandleException.h"

#include <QtGlobal>

namespace {
// Keeps one handler for the whole process, built on first use and so ready during static
// initialisation; an empty one restores the warning output.
TExceptionHandler& Handler()
{
    static TExceptionHandler handler;
    return handler;
}
} // namespace

void SetExceptionHandler(TExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void HandleException(const std::exception& e)
{
    if (Handler())
        Handler()(e);
    else
        qWarning("%s", e.what());
}
