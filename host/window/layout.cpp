#include "host/window/layout.h"

#include <algorithm>

namespace window_host {

Shape shape_of(int adapter_width, int adapter_height, bool exact_pixels) {
    return {adapter_width, exact_pixels ? adapter_height : monitor_height_of(adapter_width)};
}

Viewport fit_picture(int window_width, int window_height, Shape shape) {
    Viewport v;
    const int width = std::max(1, shape.width);
    const int height = std::max(1, shape.height);
    const int factor = std::min(window_width / width, window_height / height);
    if (factor >= 1) {
        v.width = width * factor;
        v.height = height * factor;
    } else {
        v.width = std::max(1, std::min(window_width, window_height * width / height));
        v.height = std::max(1, v.width * height / width);
    }
    v.x = (window_width - v.width) / 2;
    v.y = (window_height - v.height) / 2;
    return v;
}

void scale_motion(MotionScaler& s, int dx_window, int dy_window, const Viewport& viewport, int rows,
                  int& dx_driver, int& dy_driver) {
    const int width = std::max(1, viewport.width);
    const int height = std::max(1, viewport.height);
    const int total_x = s.remainder_x + dx_window * 640;
    const int total_y = s.remainder_y + dy_window * rows * 8;
    dx_driver = total_x / width;
    dy_driver = total_y / height;
    s.remainder_x = total_x - dx_driver * width;
    s.remainder_y = total_y - dy_driver * height;
}

}  // namespace window_host
