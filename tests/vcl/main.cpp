// Widget tests need an application object; a plain QApplication keeps exceptions
// visible to the test instead of showing them in a box.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
