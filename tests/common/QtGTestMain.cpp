// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest's main with a QApplication. The application is made only when tests run,
// not when the build lists them, so listing needs no display.

#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class TQtEnvironment : public ::testing::Environment {
public:
    TQtEnvironment(int& argc, char** argv) : FArgc(argc), FArgv(argv) {}
    void SetUp() override { FApplication = std::make_unique<QApplication>(FArgc, FArgv); }
    void TearDown() override { FApplication.reset(); }

private:
    int& FArgc;
    char** FArgv;
    std::unique_ptr<QApplication> FApplication;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment(argc, argv));
    return RUN_ALL_TESTS();
}
