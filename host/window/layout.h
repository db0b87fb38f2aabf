// Where the picture lies in the window, and the mouse's motion in the
// driver's pixels. Pure.
#pragma once

namespace window_host {

// The PC monitor's picture: 4:3, at 720 x 540 for each whole factor.
constexpr int picture_width = 720;
constexpr int picture_height = 540;

struct Viewport {
    int x = 0, y = 0, width = picture_width, height = picture_height;
};

// The 4:3 picture centred in a window of that size: the largest whole
// multiple of 720 x 540 that fits, or, in a smaller window, as large as fits.
Viewport fit_picture(int window_width, int window_height);

// The driver counts 8 pixels a cell, 640 across and 8 a row down. Motion in
// window pixels is turned into those, carrying the fractions over so that
// slow motion adds up.
struct MotionScaler {
    int remainder_x = 0, remainder_y = 0;
};
void scale_motion(MotionScaler& scaler, int dx_window, int dy_window, const Viewport& viewport,
                  int rows, int& dx_driver, int& dy_driver);

}  // namespace window_host
