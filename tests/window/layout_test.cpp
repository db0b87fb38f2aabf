// Where the 4:3 picture lies in the window, and the mouse in driver pixels.
#include "host/window/layout.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowLayout, WholeFactors) {
    struct Case {
        int window_width, window_height;
        int x, y, width, height;
    };
    const Case cases[] = {
        {720, 540, 0, 0, 720, 540},       {800, 600, 40, 30, 720, 540},
        {1920, 1080, 240, 0, 1440, 1080}, {1440, 1100, 0, 10, 1440, 1080},
        {2880, 2160, 0, 0, 2880, 2160},   {640, 480, 0, 0, 640, 480},
        {400, 600, 0, 150, 400, 300},     {700, 300, 150, 0, 400, 300},
    };
    for (const Case& c : cases) {
        const window_host::Viewport v = window_host::fit_picture(c.window_width, c.window_height);
        EXPECT_EQ(v.x, c.x) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(v.y, c.y) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(v.width, c.width) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(v.height, c.height) << c.window_width << "x" << c.window_height;
    }
}

// A picture 640 across, by whole factors of 640 by 480.
TEST(Layout, WholeFactorsOf640By480) {
    struct Case {
        int window_width, window_height;
        int x, y, width, height;
    };
    const Case cases[] = {
        {640, 480, 0, 0, 640, 480},
        {1920, 1080, 320, 60, 1280, 960},
        {720, 540, 40, 30, 640, 480},  // the VGA's window, an EGA's picture
        {400, 600, 0, 150, 400, 300},
    };
    for (const Case& c : cases) {
        const window_host::Viewport v =
            window_host::fit_picture(c.window_width, c.window_height, 640);
        EXPECT_EQ(v.x, c.x) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(v.y, c.y) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(v.width, c.width) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(v.height, c.height) << c.window_width << "x" << c.window_height;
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
