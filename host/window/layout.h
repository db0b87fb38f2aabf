// Where the picture lies in the window, and the mouse's motion in the
// driver's pixels. Pure.
#pragma once

namespace window_host {

// The PC monitor's picture: 4:3, as wide as the adapter's picture (720 x 540
// for a picture 720 across, 640 x 480 for one 640 across) for each whole
// factor.
constexpr int monitor_height_of(int picture_width) {
    return picture_width * 3 / 4;
}
constexpr int picture_width = 720;
constexpr int picture_height = monitor_height_of(picture_width);

// The size the window shows the adapter's picture at before any whole
// factor: the monitor's 4:3 of it, or with exact pixels the picture's own
// (720 x 400, 640 x 200), every pixel square.
struct Shape {
    int width = picture_width, height = picture_height;
};
Shape shape_of(int adapter_width, int adapter_height, bool exact_pixels);

struct Viewport {
    int x = 0, y = 0, width = picture_width, height = picture_height;
};

// The picture in that shape centred in a window of that size: the largest
// whole multiple of the shape that fits, or, in a smaller window, as large
// as fits in the shape's proportions.
Viewport fit_picture(int window_width, int window_height, Shape shape = {});

// The driver counts 8 pixels a cell, 640 across and 8 a row down. Motion in
// window pixels is turned into those, carrying the fractions over so that
// slow motion adds up.
struct MotionScaler {
    int remainder_x = 0, remainder_y = 0;
};
void scale_motion(MotionScaler& scaler, int dx_window, int dy_window, const Viewport& viewport,
                  int rows, int& dx_driver, int& dy_driver);

}  // namespace window_host
