// SPDX-License-Identifier: GPL-3.0-or-later
// The marquee's pictures on a real Wayland compositor (a private weston or GNOME Shell,
// tests/e2e/own_weston.py):
// what the compositor shows of its own surface must be what Qt's painting of the control gives,
// each commit damages only what moved, a picture that only moves brings no buffer, and no frame
// goes while the compositor shows the window nowhere.

#include <cstdio>
#include <functional>
#include <string>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "MarqueeTestSupport.h"
#include "TBlocks.h"
#include "TWaylandImage.h"

namespace {

// The window's own colour, found on no title bar: where it starts on the screen is where the
// window's client area does.
const QColor kClientColor(255, 0, 255);

// What the compositor's output shows, in its pixels: weston's screenshooter, or GNOME Shell's
// Screenshot method where own_weston.py started the Shell.
QImage CompositorPixels()
{
    QTemporaryDir dir;
    QProcess shooter;
    shooter.setWorkingDirectory(dir.path());
    if (qEnvironmentVariable("QUILLO_TEST_COMPOSITOR") == "gnome-shell")
        shooter.start("gdbus", {"call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                                "/org/gnome/Shell/Screenshot", "--method", "org.gnome.Shell.Screenshot.Screenshot",
                                "false", "false", dir.filePath("screen.png")});
    else
        shooter.start("weston-screenshooter", {});
    if (!shooter.waitForFinished(20000) || shooter.exitStatus() != QProcess::NormalExit || shooter.exitCode() != 0)
        return {};
    const QStringList shots = QDir(dir.path()).entryList({"*.png"});
    return shots.isEmpty() ? QImage() : QImage(dir.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}

// The control's rectangle as the compositor shows it, in its device pixels.
QImage OnScreen(const QWidget& control)
{
    const QImage screen = CompositorPixels();
    const QRgb client = kClientColor.rgb();
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixel(x, y) != client)
                continue;
            const qreal ratio = control.devicePixelRatioF();
            const QPoint at = QPoint(x, y) + (QPointF(control.mapTo(control.window(), QPoint())) * ratio).toPoint();
            return screen.copy(QRect(at, (QSizeF(control.size()) * ratio).toSize()));
        }
    }
    return {};
}

// Runs the event loop as the program does, sleeping between events (the surface dispatches its
// Wayland events when the loop is about to sleep, which QTest::qWaitFor's loop never is), until
// done() or ms have passed.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Wait(int ms)
{
    WaitFor([] { return false; }, ms);
}

int Differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// The bounding rectangle of the pixels in which a and b differ.
QRect Moved(const QImage& a, const QImage& b)
{
    QRect moved;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                moved |= QRect(x, y, 1, 1);
    return moved;
}

class WaylandScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "wayland")
            GTEST_SKIP() << "runs on Wayland (QT_QPA_PLATFORM=wayland)";
        FParent.resize(185, 50);
        QPalette palette = FParent.palette();
        palette.setColor(QPalette::Window, kClientColor);
        FParent.setPalette(palette);
        FParent.setAutoFillBackground(true);
        FMarquee = ScreenTestMarquee();
        FMarquee->SetParent(&FParent);
        FMarquee->SetBounds(8, 24, 169, 18);
        FParent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FParent));
        FSurface = FMarquee->findChild<TWaylandImage*>();
        ASSERT_NE(FSurface, nullptr) << "weston offers subsurfaces and shared memory: the direct path is taken";
    }

    // Ticks once and waits until the compositor has the picture.
    void TickAndCommit()
    {
        const int commits = FSurface->Commits();
        FMarquee->TimerTick(nullptr);
        ASSERT_TRUE(WaitFor([&] { return FSurface->Commits() > commits; }, 5000));
    }

    QWidget FParent;
    std::unique_ptr<TQmScrollingText> FMarquee;
    TWaylandImage* FSurface = nullptr;
};

TEST_F(WaylandScreenTest, TheCompositorShowsWhatQtWouldPaint)
{
    const TTextCase cases[] = {{FMarquee->Text(), 23}, {BookText(), 1700}};
    for (const TTextCase& c : cases) {
        FMarquee->SetText(c.text);
        FMarquee->SetPixelJump(c.jump);
        bool lettersSeen = false;
        for (int tick = 0; tick < 8; ++tick) {
            TickAndCommit();
            const QImage expected = ThroughQt(*FMarquee);
            EXPECT_EQ(FSurface->Image(), expected) << c.jump << " tick " << tick << ": the picture committed";
            // The screen shows a commit once weston has composited it.
            QImage shown;
            const bool same = WaitFor([&] { return (shown = OnScreen(*FMarquee)) == expected; }, 5000);
            EXPECT_TRUE(same) << c.jump << " tick " << tick << ": " << Differing(shown, expected)
                              << " pixels differ on the screen";
            lettersSeen = lettersSeen || !ColumnsNotOf(expected, Rgb(clSilver)).empty();
        }
        EXPECT_TRUE(lettersSeen) << c.jump;
    }
    EXPECT_GT(FMarquee->StripWidth(), 2 * TQmScrollingText::kStripPiece) << "the book's strip is held in pieces";
}

TEST_F(WaylandScreenTest, LayersAndPaintingShowTheSamePixels)
{
    struct TCase {
        const char* name;
        std::function<bool(int tick)> offer;
        bool buffersPerTick;
    };
    const TCase cases[] = {
        {"layers", [](int) { return true; }, false},
        {"painting", [](int) { return false; }, true},
        {"changing way every tick", [](int tick) { return tick % 2 == 0; }, true},
    };
    TBlocks blocks(&FParent);
    blocks.SetBounds(8, 4, 169, 18);
    blocks.show();
    ASSERT_TRUE(WaitFor([&] { return blocks.findChild<TWaylandImage*>() != nullptr; }, 5000));
    TWaylandImage& surface = *blocks.findChild<TWaylandImage*>();
    for (const TCase& c : cases) {
        for (int tick = 0; tick < 6; ++tick) {
            blocks.Offer = c.offer(tick);
            const QImage before = ThroughQt(blocks);
            const int commits = surface.Commits();
            const int attaches = surface.Attaches();
            blocks.Move(7);
            ASSERT_TRUE(WaitFor([&] { return surface.Commits() > commits; }, 5000)) << c.name << " tick " << tick;
            const QImage expected = ThroughQt(blocks);
            EXPECT_EQ(surface.Image(), expected) << c.name << " tick " << tick;
            QImage shown;
            EXPECT_TRUE(WaitFor([&] { return (shown = OnScreen(blocks)) == expected; }, 5000))
                << c.name << " tick " << tick << ": " << Differing(shown, expected) << " pixels differ on the screen";
            if (tick == 0)
                continue;
            EXPECT_EQ(surface.Attaches() > attaches, c.buffersPerTick) << c.name << " tick " << tick;
            // A change of way sends the whole picture: what the surface showed is not what it
            // was compared with.
            const QRect damage = c.offer(tick) == c.offer(tick - 1) ? Moved(before, expected) : expected.rect();
            EXPECT_EQ(surface.Damage(), damage) << c.name << " tick " << tick;
        }
    }
}

TEST_F(WaylandScreenTest, EachCommitDamagesWhatMovedOnly)
{
    FMarquee->SetPixelJump(2);
    for (int tick = 0; tick < 12; ++tick)
        TickAndCommit();
    const QSize device = FSurface->Image().size();
    for (int tick = 0; tick < 6; ++tick) {
        const QImage before = ThroughQt(*FMarquee);
        TickAndCommit();
        const QRect moved = Moved(before, ThroughQt(*FMarquee));
        ASSERT_FALSE(moved.isEmpty()) << "tick " << tick;
        EXPECT_EQ(FSurface->Damage(), moved) << "tick " << tick;
        // The letters' band, not the strip's background rows above and below.
        EXPECT_LT(moved.height(), device.height()) << "tick " << tick;
    }
    // The text only moved: the compositor was given no buffer for it.
    const int attaches = FSurface->Attaches();
    TickAndCommit();
    EXPECT_EQ(FSurface->Attaches(), attaches);
    // A tick that moves nothing commits nothing.
    FMarquee->SetEnabled(false);
    const int commits = FSurface->Commits();
    FMarquee->TimerTick(nullptr);
    Wait(100);
    EXPECT_EQ(FSurface->Commits(), commits);
}

TEST_F(WaylandScreenTest, NoFramesWhileTheCompositorShowsTheWindowNowhere)
{
    struct TCase {
        const char* name;
        std::function<void(QWidget&)> hide, show;
    };
    const TCase cases[] = {
        {"hidden", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
        // xdg-shell lets no client undo minimizing, and weston's desktop shell brings a window
        // back only through its switcher (a seat's keys); a window hidden and shown is mapped anew.
        {"minimized", [](QWidget& w) { w.showMinimized(); },
         [](QWidget& w) {
             w.hide();
             w.show();
         }},
    };
    FMarquee->SetText(std::string(200, 'W'));  // a pass of seconds: no wrap within the test
    FMarquee->SetSpeed(10);
    for (const TCase& c : cases) {
        int commits = FSurface->Commits();
        ASSERT_TRUE(WaitFor([&] { return FSurface->Commits() > commits + 3; }, 5000)) << c.name << ": ticks";
        c.hide(FParent);
        // Within the 300 ms the ticks take to stop, and a tick.
        Wait(350);
        commits = FSurface->Commits();
        const int offset = FMarquee->StripOffset();
        Wait(300);
        EXPECT_EQ(FSurface->Commits(), commits) << c.name << ": no frame while shown nowhere";
        EXPECT_EQ(FMarquee->StripOffset(), offset) << c.name << ": no tick while shown nowhere";
        c.show(FParent);
        ASSERT_TRUE(WaitFor([&] { return FSurface->Commits() > commits; }, 5000)) << c.name << ": frames again";
        // 300 ms at 10 ms a tick: the text has moved on by the ticks missed, not only by new ones.
        EXPECT_LE(FMarquee->StripOffset(), offset - 25) << c.name << ": caught up";
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == "wayland" && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::puts("No Wayland compositor (WAYLAND_DISPLAY is empty): skipped; tests/e2e/own_weston.py starts one.");
        return 77;
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
