/*
 * Checks how the 1040 x 760 design canvas is placed in a window, first as numbers and then as
 * drawn pixels. The first test sets a window size, calls fitCanvas and reads back the scale and
 * origin. The second draws a panel through a Ui of that size and probes pixels on both sides of
 * its edges, so an error of one pixel shows.
 */
#include "ui/look.h"
#include "ui/widgets.h"
#include "ui_window.h"

#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

TEST(Canvas, FitsUniformlyAndCentres) {
    struct Case {
        int width, height;
        float scale, originX, originY;
    };
    // The scale is the smaller of width / 1040 and height / 760, and the spare room is halved:
    // 1040 x 1520 gives min(1, 2) = 1 and (1520 - 760) / 2 = 380 above.
    const Case cases[] = {
        {1040, 760, 1.0f, 0.0f, 0.0f},    {2080, 1520, 2.0f, 0.0f, 0.0f},
        {1040, 1520, 1.0f, 0.0f, 380.0f}, {780, 570, 0.75f, 0.0f, 0.0f},
        {1600, 760, 1.0f, 280.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Ui ui;
        ui.input.screenWidth = c.width;
        ui.input.screenHeight = c.height;
        fitCanvas(ui);
        EXPECT_FLOAT_EQ(ui.scale, c.scale);
        EXPECT_FLOAT_EQ(ui.originX, c.originX);
        EXPECT_FLOAT_EQ(ui.originY, c.originY);
    }
}

// A flat panel's one-unit outline and its fill land on the pixels the scale and
// origin say, in windows that scale, letterbox and pillarbox the canvas.
TEST(Canvas, DrawsDesignRectanglesAtScaleAndOrigin) {
    struct Case {
        int width, height;
        int left, top, border; // expected screen edge of design (100, 100) and outline width
    };
    // An edge lies at origin + 100 * scale: 280 + 100 = 380 in the 1600 x 760 window.
    const Case cases[] = {
        {2080, 1520, 200, 200, 2},
        {1040, 1520, 100, 480, 1},
        {1600, 760, 380, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Ui ui = makeUi(c.width, c.height);
        Canvas canvas(c.width, c.height);
        canvas.draw([&] { ui.panel(100, 100, 200, 50); });
        EXPECT_TRUE(near(canvas.pixel(c.left - 1, c.top + 20), BLACK));
        EXPECT_TRUE(near(canvas.pixel(c.left, c.top + 20), palette::panelBorder));
        EXPECT_TRUE(near(canvas.pixel(c.left + c.border - 1, c.top + 20), palette::panelBorder));
        EXPECT_TRUE(near(canvas.pixel(c.left + c.border, c.top + 20), palette::panelFill));
        // The first pixel past the panel: at scale 2, 200 + 400 = 600, so 599 is outline and 600
        // is background.
        const int right = c.left + 200 * c.border; // the scale equals the border width here
        EXPECT_TRUE(near(canvas.pixel(right - 1, c.top + 20), palette::panelBorder));
        EXPECT_TRUE(near(canvas.pixel(right, c.top + 20), BLACK));
        const int bottom = c.top + 50 * c.border;
        EXPECT_TRUE(near(canvas.pixel(c.left + 20, bottom - 1), palette::panelBorder));
        EXPECT_TRUE(near(canvas.pixel(c.left + 20, bottom), BLACK));
    }
}
