// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that run inside the program's own application object, so errors that leave a click
// or a call reach its error display as they would for a user.
#include <gtest/gtest.h>

#include "TApplication.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Off-screen unless a test run asks for a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
