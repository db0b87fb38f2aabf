// Partial restores of a screen slot: one rectangle copied anywhere, and the
// wipe that slides a rectangle of the slot back into place row by row or
// column by column.
#pragma once

#include <cstdint>
#include <vector>

namespace windows {

// Error 7 for an empty slot; the cursor is not changed.
void restore_screen_part(uint8_t slot, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2,
                         uint8_t dest_x, uint8_t dest_y);
// Type 0 rises from the bottom edge, 1 slides down from the top, each step
// followed by 50 ms; 2 comes in from the right, 3 from the left, no pauses;
// any other type draws nothing.
void wipe_restore(uint8_t slot, uint8_t type, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

// One step of a wipe: the slot's rectangle x1..x2 by y1..y2 put at (dest_x, dest_y).
struct WipeStep {
    uint8_t x1, y1, x2, y2, dest_x, dest_y;
    bool operator==(const WipeStep&) const = default;
};
// The steps of a wipe, in order; empty for a type other than 0 to 3.
std::vector<WipeStep> wipe_steps(uint8_t type, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
// The pause after every step of a wipe of this type: 50 ms rows, no pause columns.
uint16_t wipe_pause_ms(uint8_t type);

}  // namespace windows
