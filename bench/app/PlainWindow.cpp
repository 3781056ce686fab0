// SPDX-License-Identifier: GPL-3.0-or-later
// The player's window written in plain Qt Widgets, the yardstick for its start-up: the same
// 169 x 42 client area, six tool buttons with the six pictures and their tooltips, and a label
// with the start-up text in the marquee's font, so that it pays for image decoding and
// fontconfig as the player does, but reads no stored layout and runs no marquee.

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Plain");
    window.setWindowIcon(QIcon(":/resources/mainicon.ico"));
    window.resize(169, 42);
    struct TButton {
        int left, width;
        const char* hint;
    };
    const TButton buttons[] = {{0, 33, "Open MP3"},  {32, 33, "Open BookMark"}, {64, 33, "Save Bookmark"},
                               {96, 25, "Play"},     {120, 25, "Stop"},         {144, 25, "About"}};
    for (int i = 0; i < 6; ++i) {
        auto* button = new QToolButton(&window);
        button->setGeometry(buttons[i].left, 0, buttons[i].width, 25);
        button->setIcon(QIcon(QString(":/resources/bitbtn%1.bmp").arg(i + 1)));
        button->setToolTip(buttons[i].hint);
    }
    auto* label = new QLabel("Tunorra v.2 Beta Written By Zembrak", &window);
    label->setGeometry(0, 24, 169, 18);
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    font.setBold(true);
    font.setItalic(true);
    font.setStyleStrategy(QFont::NoAntialias);
    label->setFont(font);
    label->setStyleSheet("color: teal");
    window.show();
    return application.exec();
}
