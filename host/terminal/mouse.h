// The mouse tracker: turns the terminal's mouse reports (absolute cells)
// into the emulated driver's relative motion and button changes.
#pragma once

#include "host/terminal/decoder.h"

namespace terminal {

// The emulated mouse driver is relative, like the PC's: each report moves
// its pointer by the difference from the terminal's previous report, so the
// real pointer's place does not matter. The wheel moves three rows a notch.
struct MouseTracker {
    bool seen = false;  // a report has come: column and row hold it
    int column = 0, row = 0;
    bool left = false, right = false;
};

struct MouseChange {
    int dx_pixels = 0, dy_pixels = 0;  // 8 to a cell
    bool buttons_changed = false;
    bool left = false, right = false;  // the buttons held after the report
};

constexpr int wheel_rows = 3;

MouseChange track_mouse(MouseTracker& tracker, const MouseReport& report);

}  // namespace terminal
