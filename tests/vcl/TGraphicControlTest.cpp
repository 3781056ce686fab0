// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "HandleException.h"
#include "SysUtils.h"
#include "TGraphicControl.h"

namespace {

// Fills itself with red through the canvas the base class provides while painting. The using
// declarations make Canvas callable from the tests and take over the base class constructors.
class TRedControl : public TGraphicControl {
public:
    using TGraphicControl::Canvas;
    using TGraphicControl::TGraphicControl;
    // Raised before Fail is looked at, so a paint that throws is counted too.
    int Paints = 0;
    bool Fail = false;

protected:
    void Paint() override
    {
        ++Paints;
        if (Fail)
            throw EInvalidOperation("cannot paint");
        Canvas()->Brush().Color = clRed;
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
};

TEST(TGraphicControlTest, RepaintPaintsAtOnceOnlyWithAParentAndVisible)
{
    struct TCase {
        const char* name;
        bool parent, parentShown, visible;
        int paints;
    };
    const TCase cases[] = {
        {"no parent", false, false, true, 0},
        {"parent not shown", true, false, true, 0},
        {"hidden", true, true, false, 0},
        {"shown", true, true, true, 1},
    };
    for (const auto& c : cases) {
        QWidget parent;
        parent.resize(40, 30);
        TRedControl control;
        control.SetBounds(5, 5, 20, 10);
        if (c.parent)
            control.SetParent(&parent);
        control.SetVisible(c.visible);
        if (c.parentShown) {
            parent.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        }
        // Showing the parent queues paints of its own. They are worked off here and the counter is
        // reset after that, so the count shows what Repaint alone did before it returned.
        QCoreApplication::processEvents();
        control.Paints = 0;
        control.Repaint();
        EXPECT_EQ(control.Paints, c.paints) << c.name;
    }
}

TEST(TGraphicControlTest, PaintDrawsOnTheControlThroughItsCanvas)
{
    QWidget parent;
    parent.resize(40, 30);
    TRedControl control;
    control.SetBounds(5, 5, 20, 10);
    control.SetParent(&parent);
    EXPECT_EQ(control.Canvas(), nullptr) << "a canvas exists only while painting";
    // grab renders the widget into a pixmap, so the paint code runs although the parent is never
    // shown.
    const QImage image = control.grab().toImage();
    ASSERT_EQ(image.size(), QSize(20, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(image.pixel(x, y), QColor(Qt::red).rgb()) << x << "," << y;
}

TEST(TGraphicControlTest, ExceptionLeavingPaintGoesToTheHandler)
{
    std::string shown;
    // The handler keeps a reference to the local variable shown, so it must be removed before this
    // function ends; the last line does that.
    SetExceptionHandler([&](const std::exception& e) { shown = e.what(); });
    QWidget parent;
    TRedControl control;
    control.SetParent(&parent);
    control.Fail = true;
    control.grab();
    // The message arriving here shows that the exception was caught on its way out of Paint and
    // passed on, and did not travel through Qt's event code.
    EXPECT_EQ(shown, "cannot paint");
    SetExceptionHandler(nullptr);
}

} // namespace
