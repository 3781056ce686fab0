// Widget tests need an application object; a plain QApplication keeps exceptions
// visible to the test instead of showing them in a box.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    // Off-screen unless a test run asks for a real display; test discovery has none.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
