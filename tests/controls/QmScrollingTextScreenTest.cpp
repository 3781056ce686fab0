// SPDX-License-Identifier: GPL-3.0-or-later
// The marquee's pictures on a real X server: what reaches the screen past Qt's backing store
// must be what Qt's own painting of the control gives. (On Wayland: QmScrollingTextWaylandTest.)

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "MarqueeTestSupport.h"
#include "TScreenImage.h"
#include "TWaylandImage.h"

namespace {

// The pixels that the X server holds for a window, as an RGB32 image.
QImage ServerPixels(WId window, QSize size)
{
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(window), 0, 0,
                                std::uint16_t(size.width()), std::uint16_t(size.height()), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(connection, cookie, nullptr),
                                                                       &std::free);
    QImage image(size, QImage::Format_RGB32);
    if (!reply || xcb_get_image_data_length(reply.get()) != int(image.sizeInBytes()))
        return {};
    std::memcpy(image.bits(), xcb_get_image_data(reply.get()), std::size_t(image.sizeInBytes()));
    return image;
}

TEST(ScreenTest, TheFramesSentStraightToTheScreenAreThoseQtWouldPaint)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "runs on X11 (QT_QPA_PLATFORM=xcb)";
    QWidget parent;
    parent.resize(169, 42);
    auto marquee = LoadedMarquee(169, 18, [](TQmScrollingText& m) {
        m.SetText("Tunorra v2 Beta Writes Bookmarks");
        m.Font()->SetColor(clTeal);
        m.SetBackgroundColor(clSilver);
        m.SetTextDirection(tdRightToLeft);
    });
    marquee->SetParent(&parent);
    marquee->SetTop(24);
    marquee->SetPixelJump(23);
    // The server's pixels are what shows: in the screen's bottom-right corner, away from the
    // windows of tests that share the display (placed at the top left or centred).
    const QRect screenArea = QGuiApplication::primaryScreen()->geometry();
    parent.move(screenArea.right() - parent.width() - 8, screenArea.bottom() - parent.height() - 8);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto* screen = marquee->findChild<TScreenImage*>();
    ASSERT_NE(screen, nullptr) << "an X server of 24-bit TrueColor: the direct path is taken";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen->windowHandle()));
    // QT_SCALE_FACTOR gives the ratio: the picture goes at the window's size in device pixels.
    const QSize deviceSize = (QSizeF(marquee->size()) * screen->devicePixelRatioF()).toSize();
    bool lettersSeen = false;
    for (int tick = 0; tick < 12; ++tick) {
        marquee->TimerTick(nullptr);
        const QImage sent = ServerPixels(screen->winId(), deviceSize);
        ASSERT_FALSE(sent.isNull());
        ASSERT_EQ(screen->Image().size(), deviceSize) << "tick " << tick;
        QImage kept = screen->Image();
        kept.setDevicePixelRatio(1);
        EXPECT_EQ(kept, sent) << "tick " << tick << ": the server holds the picture sent";
        EXPECT_EQ(sent, ThroughQt(*marquee)) << "tick " << tick;
        lettersSeen = lettersSeen || !ColumnsNotOf(sent, Rgb(clSilver)).empty();
    }
    EXPECT_TRUE(lettersSeen);
}

TEST(ScreenTest, OtherPlatformsKeepQtsPainting)
{
    if (QGuiApplication::platformName() == "xcb")
        GTEST_SKIP() << "runs on a platform other than X11 and Wayland (QT_QPA_PLATFORM=offscreen)";
    TQmScrollingText marquee;
    EXPECT_EQ(marquee.findChild<TScreenImage*>(), nullptr);
    EXPECT_EQ(marquee.findChild<TWaylandImage*>(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("No X display (DISPLAY is empty): skipped; scripts/test runs the tests under xvfb-run.");
        return 77;
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
