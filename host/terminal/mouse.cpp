#include "host/terminal/mouse.h"

namespace terminal {

MouseChange track_mouse(MouseTracker& t, const MouseReport& r) {
    MouseChange change;
    if (t.seen) {
        change.dx_pixels = (r.column - t.column) * 8;
        change.dy_pixels = (r.row - t.row) * 8;
    }
    t.seen = true;
    t.column = r.column;
    t.row = r.row;
    bool left = t.left, right = t.right;
    switch (r.action) {
        case MouseReport::Action::wheel_up:
            change.dy_pixels -= wheel_rows * 8;
            break;
        case MouseReport::Action::wheel_down:
            change.dy_pixels += wheel_rows * 8;
            break;
        case MouseReport::Action::press:
            if (r.button == 0) {
                left = true;
            }
            if (r.button == 2) {
                right = true;
            }
            break;
        case MouseReport::Action::release:
            if (r.button == 0 || r.button < 0) {
                left = false;
            }
            if (r.button == 2 || r.button < 0) {
                right = false;
            }
            break;
        case MouseReport::Action::motion:
            // Motion with no button held: a release the terminal did not send.
            if (r.button < 0) {
                left = right = false;
            }
            break;
    }
    change.buttons_changed = left != t.left || right != t.right;
    t.left = change.left = left;
    t.right = change.right = right;
    return change;
}

}  // namespace terminal
