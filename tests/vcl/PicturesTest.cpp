// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled-in pictures: readable by Qt, 16-colour, of the sizes and transparent
// colours the buttons and the window rely on.

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>
#include <QtTest>

namespace {

// The standard VGA palette, in the order Windows keeps it.
const QList<QRgb> kVgaPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

const QStringList kVgaNames = {
    "black", "maroon", "green", "olive", "navy", "purple", "teal", "silver",
    "gray", "red", "lime", "yellow", "blue", "fuchsia", "aqua", "white",
};

// The picture its text pixel map describes ("c = colour" lines, then one row per
// pixel row), read independently of the generator so the whole chain is checked.
QImage FromPixelMap(const QString& resourcePath)
{
    QFile file(QStringLiteral(PIXEL_MAPS) + "/" + QFileInfo(resourcePath).fileName() + ".txt");
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QHash<QChar, QRgb> legend;
    QStringList rows;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.mid(1, 3) == " = ") {
            const QString name = line.mid(4);
            legend[line[0]] = name == "none" ? 0 : kVgaPalette.value(kVgaNames.indexOf(name));
        } else {
            rows << line;
        }
    }
    QImage image(int(rows.value(0).size()), int(rows.size()), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, legend.value(rows[y][x], qRgb(1, 2, 3)));
    }
    return image;
}

quint16 Word(const QByteArray& data, int offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

} // namespace

class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void buttonPictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRgb>("transparent");
        const QRgb silver = qRgb(192, 192, 192), fuchsia = qRgb(255, 0, 255);
        QTest::newRow("open mp3") << ":/resources/bitbtn1.bmp" << QSize(20, 20) << silver;
        QTest::newRow("open bookmark") << ":/resources/bitbtn2.bmp" << QSize(20, 20) << fuchsia;
        QTest::newRow("save bookmark") << ":/resources/bitbtn3.bmp" << QSize(20, 20) << silver;
        QTest::newRow("play") << ":/resources/bitbtn4.bmp" << QSize(20, 20) << silver;
        QTest::newRow("stop") << ":/resources/bitbtn5.bmp" << QSize(20, 20) << fuchsia;
        QTest::newRow("about") << ":/resources/bitbtn6.bmp" << QSize(24, 24) << qRgb(255, 0, 0);
    }

    void buttonPictures()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(QRgb, transparent);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QCOMPARE(data.left(2), QByteArray("BM"));
        QCOMPARE(Word(data, 28), 4);  // bits per pixel

        const QImage image(path);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.colorTable(), kVgaPalette);
        QCOMPARE(image.pixel(0, size.height() - 1), transparent);
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), FromPixelMap(path));
    }

    void mainIcon()
    {
        QFile file(":/MAINICON");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QCOMPARE(Word(data, 2), 1);   // an icon, not a cursor
        QCOMPARE(Word(data, 4), 1);   // one image
        QCOMPARE(data.at(8), 16);     // palette colours
        QCOMPARE(Word(data, 12), 4);  // bits per pixel

        const QImage icon(":/MAINICON");
        QCOMPARE(icon.size(), QSize(32, 32));
        QVERIFY(icon.hasAlphaChannel());
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);  // the mask clears the corners
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32), FromPixelMap("mainicon.ico"));
    }
};

QTEST_GUILESS_MAIN(PicturesTest)
#include "PicturesTest.moc"
