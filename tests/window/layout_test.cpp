// Where the picture lies in the window, in the monitor's 4:3 or in the
// adapter's own pixels, and the mouse in driver pixels.
#include "host/window/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowLayout, WholeFactorsOfTheShape) {
    struct Case {
        window_host::Shape shape;
        int window_width, window_height;
        int x, y, width, height;
    };
    const window_host::Shape vga{720, 540}, ega{640, 480};
    // Exact pixels: the VGA's and the CGA's own pictures, square pixels.
    const window_host::Shape vga_exact{720, 400}, cga_exact{640, 200};
    const Case cases[] = {
        {vga, 720, 540, 0, 0, 720, 540},
        {vga, 800, 600, 40, 30, 720, 540},
        {vga, 1920, 1080, 240, 0, 1440, 1080},
        {vga, 1440, 1100, 0, 10, 1440, 1080},
        {vga, 2880, 2160, 0, 0, 2880, 2160},
        {vga, 640, 480, 0, 0, 640, 480},
        {vga, 400, 600, 0, 150, 400, 300},
        {vga, 700, 300, 150, 0, 400, 300},
        {ega, 640, 480, 0, 0, 640, 480},
        {ega, 1920, 1080, 320, 60, 1280, 960},
        {ega, 720, 540, 40, 30, 640, 480},  // the VGA's window, an EGA's picture
        {ega, 400, 600, 0, 150, 400, 300},
        {vga_exact, 720, 540, 0, 70, 720, 400},  // the 4:3 window, exact pixels
        {vga_exact, 1920, 1080, 240, 140, 1440, 800},
        {vga_exact, 1440, 799, 360, 199, 720, 400},  // a line short of twice: once
        {vga_exact, 2160, 1200, 0, 0, 2160, 1200},
        {vga_exact, 400, 600, 0, 189, 400, 222},
        {vga_exact, 700, 300, 80, 0, 540, 300},
        {cga_exact, 1280, 1024, 0, 312, 1280, 400},
    };
    for (const Case& c : cases) {
        const window_host::Viewport v =
            window_host::fit_picture(c.window_width, c.window_height, c.shape);
        SCOPED_TRACE(std::to_string(c.shape.width) + "x" + std::to_string(c.shape.height) + " in " +
                     std::to_string(c.window_width) + "x" + std::to_string(c.window_height));
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, c.y);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
    }
}

TEST(WindowLayout, TheMonitorsShapeOrTheAdaptersOwn) {
    struct Case {
        int adapter_width, adapter_height;
        bool exact_pixels;
        int width, height;
    };
    const Case cases[] = {
        {720, 400, false, 720, 540}, {720, 350, false, 720, 540}, {640, 200, false, 640, 480},
        {640, 350, false, 640, 480}, {720, 400, true, 720, 400},  {720, 350, true, 720, 350},
        {640, 200, true, 640, 200},  {640, 350, true, 640, 350},
    };
    for (const Case& c : cases) {
        const window_host::Shape shape =
            window_host::shape_of(c.adapter_width, c.adapter_height, c.exact_pixels);
        EXPECT_EQ(shape.width, c.width) << c.adapter_width << "x" << c.adapter_height;
        EXPECT_EQ(shape.height, c.height) << c.adapter_width << "x" << c.adapter_height;
    }
}

TEST(WindowLayout, OneCellIsEightPixels) {
    window_host::MotionScaler s;
    const window_host::Viewport v{0, 0, 720, 540};
    int dx = 0, dy = 0;
    // A cell of the 720 x 540 picture is 9 pixels across and 21.6 down.
    window_host::scale_motion(s, 9, 0, v, 25, dx, dy);
    EXPECT_EQ(dx, 8);
    EXPECT_EQ(dy, 0);
    window_host::scale_motion(s, -18, 27, v, 25, dx, dy);
    EXPECT_EQ(dx, -16);
    EXPECT_EQ(dy, 10);
    // Twice the size: twice the pixels for the same motion of the driver.
    window_host::MotionScaler big;
    window_host::scale_motion(big, 18, 0, {0, 0, 1440, 1080}, 25, dx, dy);
    EXPECT_EQ(dx, 8);
}

TEST(WindowLayout, SlowMotionAddsUp) {
    window_host::MotionScaler s;
    const window_host::Viewport v{0, 0, 720, 540};
    int total_x = 0, total_y = 0;
    for (int i = 0; i < 9; ++i) {
        int dx = 0, dy = 0;
        window_host::scale_motion(s, -1, 0, v, 25, dx, dy);
        total_x += dx;
    }
    for (int i = 0; i < 54; ++i) {
        int dx = 0, dy = 0;
        window_host::scale_motion(s, 0, 1, v, 25, dx, dy);
        total_y += dy;
    }
    EXPECT_EQ(total_x, -8);
    EXPECT_EQ(total_y, 20);
}

}  // namespace
