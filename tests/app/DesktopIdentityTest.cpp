// SPDX-License-Identifier: GPL-3.0-or-later
// The name and icons the program shows the desktop.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>

#include "ApplicationId.h"
#include "DesktopIdentity.h"

namespace {

// Checks the desktop file name and the window icon that SetDesktopIdentity leaves in
// QGuiApplication. The expected pictures are built by hand from the :/MAINICON resource and
// compared with what the icon renders at each size. Both sides go through Argb first, because
// images in different pixel formats do not compare equal.
QImage Argb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(DesktopIdentity, NamesTheEntryAndGivesTheIconInTheThemeSizesUpTo64Crisp)
{
    SetDesktopIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), ApplicationId);
    const QIcon icon = QGuiApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // The loop found the six sizes, so a count of six rules out a seventh.
    EXPECT_EQ(sizes.size(), 6);

    // Whole steps of the 32-pixel icon, nearest neighbour; where no step fits, centred.
    const QImage original = Argb(QImage(":/MAINICON"));
    ASSERT_EQ(original.size(), QSize(32, 32));
    const auto centred = [](const QImage& picture, int size) {
        QImage square(size, size, QImage::Format_ARGB32);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        // A 16-pixel picture in a 22-pixel square starts at (22 - 16) / 2 = 3 on both axes.
        painter.drawImage((size - picture.width()) / 2, (size - picture.height()) / 2, picture);
        return square;
    };
    QImage half(16, 16, QImage::Format_ARGB32);
    // Takes the top left pixel of each 2 by 2 block, so no colours are blended.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            half.setPixel(x, y, original.pixel(2 * x, 2 * y));
    const struct {
        int size;
        QImage expected;
    } rows[] = {
        {16, half},
        {22, centred(half, 22)},
        {24, centred(half, 24)},
        {32, original},
        {48, centred(original, 48)},
        {64, original.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(Argb(icon.pixmap(QSize(row.size, row.size)).toImage()), Argb(row.expected));
    }
}

} // namespace
