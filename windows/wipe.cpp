#include "windows/wipe.h"

#include <algorithm>

#include "console/bytes.h"
#include "console/services.h"
#include "screen/output.h"
#include "windows/store.h"

namespace windows {

namespace {

using console::low_byte;

constexpr int row_cells = 80;
constexpr uint16_t wipe_step_ms = 50;

}  // namespace

void restore_screen_part(uint8_t slot, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2,
                         uint8_t dest_x, uint8_t dest_y) {
    const ScreenSlot* entry = slot_record(slot);
    if (entry == nullptr) {
        toolkit_error(7);
        return;
    }
    last_error = 0;
    const int w = low_byte(x2 - x1 + 1);
    const int image_cells = entry->rows * row_cells;
    for (int r = y1; r <= y2; ++r) {
        // Only the part of the run that lies inside the slot's image is copied:
        // a row past the slot's rows, or before its first, brings back nothing.
        const int first = (r - 1) * row_cells + (x1 - 1);
        const int from = std::max(first, 0);
        const int to = std::min(first + w, image_cells);
        if (from >= to) {
            continue;
        }
        const console::FarAddress destination = console::cell_address(
            {screen::screen_base, 0}, dest_x - 1 + (from - first), dest_y + r - y1 - 1);
        copy_to_screen(entry->image + from, destination, static_cast<uint16_t>(to - from));
    }
}

std::vector<WipeStep> wipe_steps(uint8_t type, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    std::vector<WipeStep> steps;
    switch (type) {
        case 0:  // rises from the bottom edge: the top rows first, at the bottom
            for (int i = y2; i >= y1; --i) {
                steps.push_back({x1, y1, x2, low_byte(y1 + y2 - i), x1, low_byte(i)});
            }
            break;
        case 1:  // slides down from the top edge: the bottom rows first, at the top
            for (int i = y1; i <= y2; ++i) {
                steps.push_back({x1, low_byte(y1 + y2 - i), x2, y2, x1, y1});
            }
            break;
        case 2:  // comes in from the right edge: the left columns first, at the right
            for (int i = x1; i <= x2; ++i) {
                steps.push_back({x1, y1, low_byte(i), y2, low_byte(x1 + x2 - i), y1});
            }
            break;
        case 3:  // comes in from the left edge: the right columns first, at the left
            for (int i = x2; i >= x1; --i) {
                steps.push_back({low_byte(i), y1, x2, y2, x1, y1});
            }
            break;
        default:
            break;
    }
    return steps;
}

uint16_t wipe_pause_ms(uint8_t type) {
    return (type == 0 || type == 1) ? wipe_step_ms : 0;
}

void wipe_restore(uint8_t slot, uint8_t type, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    if (slot_record(slot) == nullptr) {
        toolkit_error(7);
        return;
    }
    last_error = 0;
    const uint16_t pause = wipe_pause_ms(type);
    for (const WipeStep& s : wipe_steps(type, x1, y1, x2, y2)) {
        restore_screen_part(slot, s.x1, s.y1, s.x2, s.y2, s.dest_x, s.dest_y);
        if (pause != 0) {
            console::pause_ms(pause);
        }
    }
}

}  // namespace windows
