// SPDX-License-Identifier: GPL-3.0-or-later
// The marquee's pictures on a real X server: what reaches the screen past Qt's backing store
// must be what Qt's own painting of the control gives, and a tick that only moves the text sends
// the server no picture, as the server counts what it is sent; the ticks of a period handed over
// ahead show at their times while the program sleeps. (On Wayland:
// QmScrollingTextWaylandTest.)

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "MarqueeTestSupport.h"
#include "TBlocks.h"
#include "TRequestRecorder.h"
#include "TScreenImage.h"
#include "TWaylandImage.h"

namespace {

xcb_connection_t* QtsConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The pixels that the X server holds for a window, as an RGB32 image.
QImage ServerPixels(WId window, QSize size)
{
    auto* connection = QtsConnection();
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

QSize DeviceSize(const QWidget& control)
{
    return (QSizeF(control.size()) * control.devicePixelRatioF()).toSize();
}

// The major opcode of an extension of the X server's, 0 where it has none.
int Opcode(const char* extension)
{
    auto* connection = QtsConnection();
    std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
        xcb_query_extension_reply(connection,
                                  xcb_query_extension(connection, std::uint16_t(std::strlen(extension)), extension),
                                  nullptr),
        &std::free);
    return reply && reply->present ? reply->major_opcode : 0;
}

class X11ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "runs on X11 (QT_QPA_PLATFORM=xcb)";
        FParent.resize(169, 42);
        FMarquee = ScreenTestMarquee();
        FMarquee->SetParent(&FParent);
        FMarquee->SetTop(24);
        FMarquee->SetPixelJump(23);
        // The server's pixels are what shows: in the screen's bottom-right corner, away from the
        // windows of tests that share the display (placed at the top left or centred).
        const QRect screenArea = QGuiApplication::primaryScreen()->geometry();
        FParent.move(screenArea.right() - FParent.width() - 8, screenArea.bottom() - FParent.height() - 8);
        FParent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FParent));
        FScreen = FMarquee->findChild<TScreenImage*>();
        ASSERT_NE(FScreen, nullptr) << "an X server of 24-bit TrueColor: the direct path is taken";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FScreen->windowHandle()));
    }

    QWidget FParent;
    std::unique_ptr<TQmScrollingText> FMarquee;
    TScreenImage* FScreen = nullptr;
};

TEST_F(X11ScreenTest, TheFramesSentStraightToTheScreenAreThoseQtWouldPaint)
{
    const TTextCase cases[] = {{FMarquee->Text(), 23}, {BookText(), 1700}};
    // QT_SCALE_FACTOR gives the ratio: the picture goes at the window's size in device pixels.
    const QSize deviceSize = DeviceSize(*FMarquee);
    for (const TTextCase& c : cases) {
        FMarquee->SetText(c.text);
        FMarquee->SetPixelJump(c.jump);
        bool lettersSeen = false;
        for (int tick = 0; tick < 12; ++tick) {
            FMarquee->TimerTick(nullptr);
            const QImage sent = ServerPixels(FScreen->winId(), deviceSize);
            ASSERT_FALSE(sent.isNull());
            ASSERT_EQ(FScreen->Image().size(), deviceSize) << c.jump << " tick " << tick;
            QImage kept = FScreen->Image();
            kept.setDevicePixelRatio(1);
            EXPECT_EQ(kept, sent) << c.jump << " tick " << tick << ": the server holds the picture sent";
            EXPECT_EQ(sent, ThroughQt(*FMarquee)) << c.jump << " tick " << tick;
            lettersSeen = lettersSeen || !ColumnsNotOf(sent, Rgb(clSilver)).empty();
        }
        EXPECT_TRUE(lettersSeen) << c.jump;
    }
    EXPECT_GT(FMarquee->StripWidth(), 2 * TQmScrollingText::kStripPiece) << "the book's strip is held in pieces";
}

TEST_F(X11ScreenTest, ATickThatOnlyMovesTheTextSendsNoPicture)
{
    const TTextCase cases[] = {{FMarquee->Text(), 1}, {FMarquee->Text(), 23}, {BookText(), 300}};
    const QSize deviceSize = DeviceSize(*FMarquee);
    const std::uint64_t picture = std::uint64_t(deviceSize.width()) * std::uint64_t(deviceSize.height()) * 4;
    // No picture by shared memory either.
    const int shm = Opcode("MIT-SHM");
    TRequestRecorder recorder(QtsConnection());
    for (const TTextCase& c : cases) {
        FMarquee->SetText(c.text);
        FMarquee->SetPixelJump(c.jump);
        // The new strip goes to the server once.
        FMarquee->TimerTick(nullptr);
        ASSERT_TRUE(recorder.Start()) << "the X server records its clients' requests (RECORD)";
        int pieces = 0;
        int left = FMarquee->TextStripLeft();
        constexpr int kTicks = 40;
        for (int tick = 0; tick < kTicks; ++tick) {
            FMarquee->TimerTick(nullptr);
            const int now = FMarquee->TextStripLeft();
            pieces += now != left;
            left = now;
        }
        const TRequestRecorder::TCount sent = recorder.Stop();
        const TBitmap& strip = FMarquee->TextStrip();
        const std::uint64_t piece = std::uint64_t(strip.Width()) * std::uint64_t(strip.Height()) * 4;
        const auto bytes = [&](int opcode) { return sent.Bytes.count(opcode) ? sent.Bytes.at(opcode) : 0; };
        const int puts = sent.Requests.count(XCB_PUT_IMAGE) ? sent.Requests.at(XCB_PUT_IMAGE) : 0;
        // Each piece of a long strip once, its rows in as few requests as the server takes.
        const std::uint64_t room = std::uint64_t{xcb_get_maximum_request_length(QtsConnection())} * 4 - 24;
        EXPECT_LE(puts, pieces * int((piece + room - 1) / room)) << c.jump << ", " << pieces << " pieces";
        EXPECT_LE(bytes(XCB_PUT_IMAGE), pieces * (piece + 4096)) << c.jump << ", " << pieces << " pieces";
        EXPECT_EQ(sent.Requests.count(shm), 0u) << c.jump;
        // All the rest, for all the ticks, is less than one picture.
        EXPECT_GT(sent.AllBytes(), 0u) << c.jump << ": the ticks moved the text";
        EXPECT_LT(sent.AllBytes() - bytes(XCB_PUT_IMAGE), picture) << c.jump;
        if (c.text.size() > 1000) {
            EXPECT_GT(pieces, 0) << "the ticks went from piece to piece";
        }
    }
    // A tick that moves nothing sends nothing.
    FMarquee->SetEnabled(false);
    ASSERT_TRUE(recorder.Start());
    FMarquee->TimerTick(nullptr);
    EXPECT_TRUE(recorder.Stop().Requests.empty());
    // Yet when the window's pixels are lost (cleared to black, and the window told to paint), the
    // picture shows again.
    const QImage shown = ThroughQt(*FMarquee);
    const std::uint32_t black = 0;
    xcb_change_window_attributes(QtsConnection(), xcb_window_t(FScreen->winId()), XCB_CW_BACK_PIXEL, &black);
    xcb_clear_area(QtsConnection(), 1, xcb_window_t(FScreen->winId()), 0, 0, 0, 0);
    xcb_flush(QtsConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerPixels(FScreen->winId(), deviceSize) != shown; }))
        << "the window was cleared";
    QImage again;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (again = ServerPixels(FScreen->winId(), deviceSize)) == shown; }));
}

TEST_F(X11ScreenTest, TheServerShowsTheTicksOfAPeriodAtTheirTimesWhileTheProgramSleeps)
{
    struct TCase {
        const char* name;
        std::function<void(TQmScrollingText&)> duringPeriod;
    };
    const TCase cases[] = {
        {"as handed over", [](TQmScrollingText&) {}},
        {"text changed in the period", [](TQmScrollingText& m) { m.SetText("Chapter 2 of the Book"); }},
    };
    const QSize deviceSize = DeviceSize(*FMarquee);
    const int shift = int(std::lround(FMarquee->devicePixelRatioF()));
    const int margin = 40 * shift;  // away from the faded edges, which do not move with the text
    const auto movedBy = [&](const QImage& before, const QImage& after) {
        for (int y = 0; y < deviceSize.height(); ++y)
            for (int x = margin; x < deviceSize.width() - margin; ++x)
                if (after.pixel(x, y) != before.pixel(x + shift, y))
                    return false;
        return true;
    };
    FMarquee->SetPixelJump(1);
    for (const TCase& c : cases) {
        FMarquee->SetText("Tunorra v2 Beta Writes Bookmarks");
        // The marquee's own timer from here: its first tick hands a period over.
        const int before = FMarquee->StripOffset();
        FMarquee->SetSpeed(25);
        ASSERT_TRUE(QTest::qWaitFor([&] { return FMarquee->StripOffset() != before; })) << c.name;
        c.duringPeriod(*FMarquee);
        // No event is handled from here on, so no tick of the program's comes: what changes on
        // the screen, the server shows on its own.
        std::vector<QImage> seen{ServerPixels(FScreen->winId(), deviceSize)};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            const QImage now = ServerPixels(FScreen->winId(), deviceSize);
            ASSERT_FALSE(now.isNull());
            if (now != seen.back())
                seen.push_back(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FMarquee->SetSpeed(0);
        EXPECT_GE(seen.size(), 3u) << c.name << ": pictures came while the program slept";
        if (std::strcmp(c.name, "as handed over") == 0) {
            for (std::size_t i = 1; i < seen.size(); ++i)
                EXPECT_TRUE(movedBy(seen[i - 1], seen[i])) << c.name << ": picture " << i << " one tick on";
        }
        // The period's last picture is the control's as it stands, changed text included.
        EXPECT_EQ(seen.back(), ThroughQt(*FMarquee)) << c.name;
    }
}

TEST_F(X11ScreenTest, LayersAndPaintingShowTheSamePixels)
{
    struct TCase {
        const char* name;
        std::function<bool(int tick)> offer;
    };
    const TCase cases[] = {
        {"layers", [](int) { return true; }},
        {"painting", [](int) { return false; }},
        {"changing way every tick", [](int tick) { return tick % 2 == 0; }},
    };
    TBlocks blocks(&FParent);
    blocks.SetBounds(0, 2, 169, 18);
    blocks.show();
    auto* screen = blocks.findChild<TScreenImage*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen->windowHandle()));
    TRequestRecorder recorder(QtsConnection());
    for (const TCase& c : cases) {
        for (int tick = 0; tick < 6; ++tick) {
            blocks.Offer = c.offer(tick);
            ASSERT_TRUE(recorder.Start());
            blocks.Move(7);
            const TRequestRecorder::TCount sent = recorder.Stop();
            const QImage expected = ThroughQt(blocks);
            EXPECT_EQ(ServerPixels(screen->winId(), DeviceSize(blocks)), expected) << c.name << " tick " << tick;
            // The layers went to the server with the first tick that gave them.
            if (tick > 0) {
                EXPECT_EQ(sent.Requests.count(XCB_PUT_IMAGE) > 0, !blocks.Offer) << c.name << " tick " << tick;
            }
        }
    }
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
