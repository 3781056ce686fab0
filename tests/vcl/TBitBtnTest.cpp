// SPDX-License-Identifier: GPL-3.0-or-later
// The picture button as a user meets it: its pixels in each state, the ways it is
// pressed, and what a screen reader sees.

#include <memory>

#include <QAccessible>
#include <QtTest>

#include "HandleException.h"
#include "ScaledScreen.h"
#include "SysUtils.h"
#include "TBitBtn.h"
#include "TColor.h"
#include "TestColors.h"

namespace {

// Drives a TBitBtn in a shown window and compares its grabbed pixels, its click count and its
// accessible interface with what is expected. Qt Test calls init() before and cleanup() after each
// test function and data row, so each starts with a new window and an unfocused button. A slot
// ending in _data fills the table that the slot of the same name fetches its row from. The OnClick
// handler set in init() counts presses in FClicks, which the input tests read afterwards.
constexpr QSize kButtonSize(33, 25);
const QPoint kCentre(16, 12);
// Right of the button's 33 pixels and left of the second button at 60, so it lies on neither.
const QPoint kOutside(40, 12);

// RGB32 gives all pixels full alpha, so grabbed pixels and converted pictures compare directly as
// QRgb values. The image is in device pixels, so on a scaled screen it is larger than the widget's
// logical size.
QImage Pixels(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The columns skip the first and last row, so corners are listed once: 2 * 33 + 2 * 23 = 112
// points for a 33 x 25 button.
QList<QPoint> Perimeter(QSize size)
{
    QList<QPoint> points;
    for (int x = 0; x < size.width(); ++x)
        points << QPoint(x, 0) << QPoint(x, size.height() - 1);
    for (int y = 1; y < size.height() - 1; ++y)
        points << QPoint(0, y) << QPoint(size.width() - 1, y);
    return points;
}

} // namespace

class TBitBtnTest : public QObject {
    Q_OBJECT

private slots:
    // Focus ends on the second button, so tests meet the first one unfocused unless they focus it
    // themselves. The wait matters because a widget has keyboard focus only while its window is
    // active.
    void init()
    {
        FWindow = std::make_unique<QWidget>();
        FWindow->resize(100, 40);
        FButton = new TBitBtn(FWindow.get());
        FOther = new TBitBtn(FWindow.get());
        FButton->SetBounds(0, 0, kButtonSize.width(), kButtonSize.height());
        FOther->SetBounds(60, 0, 25, 25);
        FButton->SetHint("Open MP3");
        FClicks = 0;
        // A wrong sender makes QCOMPARE leave the lambda before the count goes up. SetEvent
        // returns whether it accepts the event name, which the OnDblClick line checks from the
        // other side.
        QVERIFY(FButton->SetEvent("OnClick", [this](TObject* sender) {
            QCOMPARE(sender, FButton);
            ++FClicks;
        }));
        QVERIFY(!FButton->SetEvent("OnDblClick", {}));
        FWindow->show();
        FWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
        FOther->setFocus();
    }

    // Deletes both buttons too, as children of the window; the raw pointers are not valid again
    // until the next init().
    void cleanup() { FWindow.reset(); }

    // Transparent pixels show the face, the rest the picture, which sits centred and
    // moves one pixel right and down while the button is held.
    void picture_data()
    {
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QPoint>("topLeft");
        // Centring rounds down: (33 - 20) / 2 = 6 and (25 - 20) / 2 = 2, and holding adds one to
        // each. The 24-pixel picture in a 25-pixel button starts at 0, so its border falls under
        // the bevels.
        QTest::newRow("wide, up") << ":/resources/bitbtn1.bmp" << kButtonSize << false << QPoint(6, 2);
        QTest::newRow("wide, held") << ":/resources/bitbtn1.bmp" << kButtonSize << true << QPoint(7, 3);
        QTest::newRow("square, up") << ":/resources/bitbtn5.bmp" << QSize(25, 25) << false << QPoint(2, 2);
        QTest::newRow("square, held") << ":/resources/bitbtn5.bmp" << QSize(25, 25) << true << QPoint(3, 3);
        QTest::newRow("large picture") << ":/resources/bitbtn6.bmp" << QSize(25, 25) << false << QPoint(0, 0);
    }

    void picture()
    {
        QFETCH(QString, glyph);
        QFETCH(QSize, size);
        QFETCH(bool, held);
        QFETCH(QPoint, topLeft);
        FButton->SetGlyph(glyph.toStdString());
        FButton->SetBounds(0, 0, size.width(), size.height());
        // Pressing also gives the button focus, so the held rows have a focus ring to leave out
        // below.
        if (held)
            QTest::mousePress(FButton, Qt::LeftButton, {}, QPoint(2, 2));
        else
            FOther->setFocus();

        const QImage shown = Pixels(*FButton);
        const QImage picture = QImage(glyph).convertToFormat(QImage::Format_RGB32);
        // The bottom-left pixel names the picture's transparent colour.
        const QRgb transparent = picture.pixel(0, picture.height() - 1);
        // Inside the bevels, every pixel but the focus ring's is the face or the picture.
        const QRect face = QRect(QPoint(0, 0), size).adjusted(2, 2, -2, -2);
        const QRect ring = face.adjusted(2, 2, -2, -2);
        // With true as second argument, contains() leaves out the rectangle's own edge, so the two
        // calls together pick just the one-pixel outline.
        const auto onRing = [&ring](QPoint p) { return ring.contains(p) && !ring.contains(p, true); };
        int transparentSeen = 0, opaqueSeen = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QPoint at = topLeft + QPoint(x, y);
                if (!face.contains(at) || (FButton->hasFocus() && onRing(at)))
                    continue;
                const QRgb pixel = picture.pixel(x, y);
                const bool isTransparent = pixel == transparent;
                ++(isTransparent ? transparentSeen : opaqueSeen);
                QCOMPARE(shown.pixel(at), isTransparent ? Rgb(clBtnFace) : pixel);
            }
        }
        // Keeps the test from passing on nothing: both kinds of pixel must have been compared.
        QVERIFY(transparentSeen > 0 && opaqueSeen > 0);
        // Ends the hold away from the button, so no click follows.
        QTest::mouseRelease(FButton, Qt::LeftButton, {}, kOutside);
    }

    // On a scaled screen each picture pixel is a block of k x k device pixels of its 1x
    // colour, the picture centred in device pixels: k = 2 at 2; at 1.5 the nearest whole
    // factor, 2, would make the pictures taller than the buttons, so 1.
    void pictureScaled_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("factor");
        QTest::newRow("2, wide") << 2.0 << ":/resources/bitbtn1.bmp" << kButtonSize << 2;
        QTest::newRow("2, large picture") << 2.0 << ":/resources/bitbtn6.bmp" << QSize(25, 25) << 2;
        QTest::newRow("1.5, wide") << 1.5 << ":/resources/bitbtn1.bmp" << kButtonSize << 1;
    }

    void pictureScaled()
    {
        QFETCH(qreal, ratio);
        QFETCH(QString, glyph);
        QFETCH(QSize, size);
        QFETCH(int, factor);
        QWidget window;
        // Comes before the window is sized and shown, since the button's pixels depend on the
        // ratio of the screen it is on.
        if (!PutOnScreen(window, ratio))
            QSKIP("no screen of that ratio (tests/common/screens.json not given to Qt)");
        window.resize(100, 40);
        auto* button = new TBitBtn(&window);
        button->setFocusPolicy(Qt::NoFocus);  // no dotted ring over the picture
        button->SetBounds(0, 0, size.width(), size.height());
        button->SetGlyph(glyph.toStdString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QImage shown = Pixels(*button);
        // Halves round away from zero: at 1.5 the 33 x 25 button is 49.5 x 37.5, so 50 x 38 device
        // pixels.
        const auto device = [ratio](int logical) { return int(std::lround(logical * ratio)); };
        QCOMPARE(shown.size(), QSize(device(size.width()), device(size.height())));
        const QImage picture = QImage(glyph).convertToFormat(QImage::Format_RGB32);
        const QRgb transparent = picture.pixel(0, picture.height() - 1);
        // At ratio 2 the wide button is 66 x 50 and the picture 40 x 40, which puts it at (13, 5).
        const QPoint at((shown.width() - factor * picture.width()) / 2,
                        (shown.height() - factor * picture.height()) / 2);
        // Inside the bevels (two logical pixels), with a device pixel to spare at fractional edges.
        const QRect face = QRect(QPoint(0, 0), shown.size()).adjusted(device(2) + 1, device(2) + 1, -device(2) - 1,
                                                                      -device(2) - 1);
        int checked = 0;
        for (int y = 0; y < picture.height() * factor; ++y) {
            for (int x = 0; x < picture.width() * factor; ++x) {
                const QPoint p = at + QPoint(x, y);
                if (!face.contains(p))
                    continue;
                // Integer division maps a block back to its source pixel: with factor 2, x = 6 and
                // x = 7 both read column 3.
                const QRgb pixel = picture.pixel(x / factor, y / factor);
                QCOMPARE(shown.pixel(p), pixel == transparent ? Rgb(clBtnFace) : pixel);
                ++checked;
            }
        }
        // More than half the picture must lie inside the bevels. The 48 x 48 one at ratio 2 is cut
        // to 40 x 40, so 1600 of 2304 pixels count.
        QVERIFY(checked > picture.width() * picture.height() * factor * factor / 2);
    }

    // Up and unfocused: light top-left, dark bottom-right. Focused: a black outline
    // and a dotted ring four pixels in. Held: black outline, shadow line, flat face.
    void edges()
    {
        const QSize size = kButtonSize;
        QImage shown = Pixels(*FButton);
        QCOMPARE(shown.pixel(0, 0), Rgb(clBtnHighlight));
        QCOMPARE(shown.pixel(0, size.height() - 1), Rgb(cl3DDkShadow));
        QCOMPARE(shown.pixel(size.width() - 1, 0), Rgb(cl3DDkShadow));
        // Pixel (1, 1) tells the states apart, and later tests rely on it: cl3DLight is raised
        // without focus, clBtnHighlight raised with focus, clBtnShadow held.
        QCOMPARE(shown.pixel(1, 1), Rgb(cl3DLight));
        QCOMPARE(shown.pixel(size.width() - 2, size.height() - 2), Rgb(clBtnShadow));
        QCOMPARE(shown.pixel(4, 4), Rgb(clBtnFace));

        FButton->setFocus();
        shown = Pixels(*FButton);
        for (const QPoint& p : Perimeter(size))
            QCOMPARE(shown.pixel(p), Rgb(clBlack));
        // The black outline takes the outermost line, so the highlight seen at (0, 0) without
        // focus is now one pixel further in.
        QCOMPARE(shown.pixel(1, 1), Rgb(clBtnHighlight));
        // The ring's dots are the face colour with its red, green and blue bits inverted; the next
        // pixel down is a gap.
        QCOMPARE(shown.pixel(4, 4), Rgb(clBtnFace) ^ 0x00FFFFFFu);  // the dotted ring
        QCOMPARE(shown.pixel(4, 5), Rgb(clBtnFace));
        QCOMPARE(shown.pixel(size.width() - 5, size.height() - 5), Rgb(clBtnFace) ^ 0x00FFFFFFu);

        // The button already has focus here, so what changes in the picture comes from the press
        // alone.
        QTest::mousePress(FButton, Qt::LeftButton, {}, kCentre);
        shown = Pixels(*FButton);
        for (const QPoint& p : Perimeter(size))
            QCOMPARE(shown.pixel(p), Rgb(clBlack));
        QCOMPARE(shown.pixel(1, 1), Rgb(clBtnShadow));
        QCOMPARE(shown.pixel(size.width() - 2, size.height() - 2), Rgb(clBtnShadow));
        QCOMPARE(shown.pixel(2, 2), Rgb(clBtnFace));

        // Dragged off while held, the button pops up; released there, it does not click.
        QTest::mouseMove(FButton, kOutside);
        QCOMPARE(Pixels(*FButton).pixel(1, 1), Rgb(clBtnHighlight));
        QTest::mouseRelease(FButton, Qt::LeftButton, {}, kOutside);
        QCOMPARE(FClicks, 0);
    }

    void presses_data()
    {
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<int>("clicks");
        // Each row gets its own event list, filled by the lambda passed in and copied into the
        // table.
        const auto row = [](const char* name, int clicks, auto fill) {
            QTestEventList events;
            fill(events);
            QTest::newRow(name) << events << clicks;
        };
        row("mouse click", 1, [](QTestEventList& e) { e.addMouseClick(Qt::LeftButton, {}, kCentre); });
        row("released outside", 0, [](QTestEventList& e) {
            e.addMousePress(Qt::LeftButton, {}, kCentre);
            e.addMouseRelease(Qt::LeftButton, {}, kOutside);
        });
        row("dragged out and back", 1, [](QTestEventList& e) {
            e.addMousePress(Qt::LeftButton, {}, kCentre);
            e.addMouseMove(kOutside);
            e.addMouseMove(kCentre);
            e.addMouseRelease(Qt::LeftButton, {}, kCentre);
        });
        row("right button", 0, [](QTestEventList& e) { e.addMouseClick(Qt::RightButton, {}, kCentre); });
        row("space", 1, [](QTestEventList& e) { e.addKeyClick(Qt::Key_Space); });
        // A press with no release: together with the row before, it shows that space clicks when
        // the key comes up.
        row("space still down", 0, [](QTestEventList& e) { e.addKeyPress(Qt::Key_Space); });
        row("return", 1, [](QTestEventList& e) { e.addKeyClick(Qt::Key_Return); });
        row("keypad enter", 1, [](QTestEventList& e) { e.addKeyClick(Qt::Key_Enter, Qt::KeypadModifier); });
        row("shift+return", 0, [](QTestEventList& e) { e.addKeyClick(Qt::Key_Return, Qt::ShiftModifier); });
        row("ctrl+return", 0, [](QTestEventList& e) { e.addKeyClick(Qt::Key_Return, Qt::ControlModifier); });
        // Keypad Enter carries KeypadModifier by itself, which must not stop a click; Alt must.
        row("alt+enter", 0,
            [](QTestEventList& e) { e.addKeyClick(Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier); });
        row("escape", 0, [](QTestEventList& e) { e.addKeyClick(Qt::Key_Escape); });
    }

    void presses()
    {
        QFETCH(QTestEventList, events);
        QFETCH(int, clicks);
        FButton->setFocus();
        events.simulate(FButton);
        QCOMPARE(FClicks, clicks);
    }

    // The release is sent straight to the first button although focus has moved on. No click
    // therefore means that losing focus ended the hold, and the last check finds the button raised
    // and unfocused.
    void spaceCancelledByLosingFocus()
    {
        FButton->setFocus();
        QTest::keyPress(FButton, Qt::Key_Space);
        FOther->setFocus();
        QTest::keyRelease(FButton, Qt::Key_Space);
        QCOMPARE(FClicks, 0);
        QCOMPARE(Pixels(*FButton).pixel(1, 1), Rgb(cl3DLight));
    }

    // The window holds just two buttons, so the second Tab wraps round to the first.
    void focusByClickAndTab()
    {
        QTest::mouseClick(FButton, Qt::LeftButton, {}, kCentre);
        QVERIFY(FButton->hasFocus());
        QTest::keyClick(FButton, Qt::Key_Tab);
        QVERIFY(FOther->hasFocus());
        QTest::keyClick(FOther, Qt::Key_Tab);
        QVERIFY(FButton->hasFocus());
    }

    // The handler runs last: when it throws, the error goes to the error display, never
    // through Qt's event delivery, and the button is already up and works again.
    void throwingHandler()
    {
        QStringList shown;
        // The lambda refers to the local list, so it must not stay installed once this function
        // has returned.
        SetExceptionHandler([&shown](const std::exception& e) { shown += e.what(); });
        // Replaces the handler from init(). It counts before it throws, so three clicks and three
        // messages show that mouse, space and Return each reached it and that no throw blocked the
        // next press.
        FButton->SetEvent("OnClick", [this](TObject*) {
            ++FClicks;
            throw EInvalidOperation("handler failed");
        });
        QTest::mouseClick(FButton, Qt::LeftButton, {}, kCentre);
        QCOMPARE(Pixels(*FButton).pixel(1, 1), Rgb(clBtnHighlight));  // focused, raised
        QTest::keyClick(FButton, Qt::Key_Space);
        QTest::keyClick(FButton, Qt::Key_Return);
        SetExceptionHandler(nullptr);
        QCOMPARE(FClicks, 3);
        QCOMPARE(shown, QStringList(3, "handler failed"));
    }

    void glyphByName()
    {
        // setProperty() returns true only for a declared property whose type accepts the value, so
        // this also checks that Glyph can be set by name.
        QVERIFY(FButton->setProperty("Glyph", QVariant::fromValue(String(":/resources/bitbtn4.bmp"))));
        QCOMPARE(FButton->Glyph(), ":/resources/bitbtn4.bmp");
        try {
            FButton->SetGlyph(":/resources/missing.bmp");
            QFAIL("no exception");
        } catch (const EFOpenError& e) {
            QCOMPARE(e.Message(), "Cannot open file :/resources/missing.bmp");
        }
        // A failed load must leave the earlier picture's name in place.
        QCOMPARE(FButton->Glyph(), ":/resources/bitbtn4.bmp");
    }

    // A picture has no text to read out, so the accessible name is the hint set in init(). The
    // press action has to end in OnClick just as a mouse click does.
    void accessible()
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(FButton);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), "Open MP3");
        QAccessibleActionInterface* actions = accessible->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(FClicks, 1);
    }

private:
    // Owns both buttons, which are its children.
    std::unique_ptr<QWidget> FWindow;
    TBitBtn* FButton = nullptr;
    TBitBtn* FOther = nullptr;
    int FClicks = 0;
};

// Creates a QApplication, which widgets need, before the tests run.
QTEST_MAIN(TBitBtnTest)
#include "TBitBtnTest.moc"
