// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <QTest>
#include <gtest/gtest.h>

#include "HandleException.h"
#include "SysUtils.h"
#include "TTimer.h"

namespace {

// Checks a timer's defaults, what starts and stops it, and its error paths, against the real
// clock. No test calls a start method: giving an enabled timer with a nonzero interval its OnTimer
// starts it, and taking away one of those three conditions stops it. Ticks arrive while
// QTest::qWaitFor or qWait runs the event loop, so handlers and test bodies share plain counters
// on one thread.
TEST(TTimerTest, IsCreatedEnabledWithOneSecond)
{
    TTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
}

TEST(TTimerTest, CallsOnTimerUntilStopped)
{
    struct TCase {
        const char* name;
        std::function<void(TTimer&)> stop;
    };
    const TCase cases[] = {
        {"Interval 0", [](TTimer& t) { t.SetInterval(0); }},
        {"Enabled False", [](TTimer& t) { t.SetEnabled(false); }},
        {"no OnTimer", [](TTimer& t) { t.SetOnTimer(nullptr); }},
    };
    for (const auto& c : cases) {
        TTimer timer;
        int ticks = 0;
        TObject* sender = nullptr;
        timer.SetInterval(5);
        timer.SetOnTimer([&](TObject* s) {
            ++ticks;
            sender = s;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000)) << c.name;
        EXPECT_EQ(sender, &timer);
        c.stop(timer);
        const int stoppedAt = ticks;
        // Twelve intervals of 5 ms fit in this wait, so a timer still running would raise the
        // count.
        QTest::qWait(60);
        EXPECT_EQ(ticks, stoppedAt) << c.name;
    }
}

TEST(TTimerTest, IntervalIsUnsignedAndLongOnesStart)
{
    TTimer timer;
    timer.SetOnTimer([](TObject*) {});
    // Signed, this would be -1 and Qt would refuse the timer.
    EXPECT_NO_THROW(timer.SetInterval(0xFFFFFFFFu));
    EXPECT_EQ(timer.Interval(), 0xFFFFFFFFu);
}

TEST(TTimerTest, FailsWithOutOfResourcesWhereNoTimerCanStart)
{
    // A thread without an event loop has no timers to give.
    std::optional<std::string> message;
    // The catch sits inside the thread because an exception leaving a std::thread's function ends
    // the process; only the text comes out, and join orders its write before the read below.
    std::thread worker([&] {
        TTimer timer;
        try {
            timer.SetOnTimer([](TObject*) {});
        } catch (const EOutOfResources& e) {
            message = e.Message();
        }
    });
    worker.join();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "Not enough timers available");
}

TEST(TTimerTest, ExceptionLeavingATickGoesToTheHandlerAndTicksGoOn)
{
    std::string shown;
    SetExceptionHandler([&](const std::exception& e) { shown = e.what(); });
    TTimer timer;
    timer.SetInterval(5);
    int ticks = 0;
    timer.SetOnTimer([&](TObject*) {
        if (++ticks == 1)
            throw ERangeError("first tick failed");
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    EXPECT_EQ(shown, "first tick failed");
    // The handler refers to the local string shown, so it is taken out before that string goes.
    SetExceptionHandler(nullptr);
}

} // namespace
