// The smallest Qt Widgets program with a window: the yardstick for the player's start-up.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Minimal");
    window.resize(169, 42);
    window.show();
    return application.exec();
}
