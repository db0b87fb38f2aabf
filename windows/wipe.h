// Partial restores of a screen slot: one rectangle copied anywhere, and the
// wipe that slides a rectangle of the slot back into place row by row or
// column by column.
#pragma once

#include <cstdint>

namespace windows {

// Error 7 for an empty slot; the cursor is not changed.
void restore_screen_part(uint8_t slot, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2,
                         uint8_t dest_x, uint8_t dest_y);
// Type 0 rises from the bottom edge, 1 slides down from the top, each step
// followed by 50 ms; 2 comes in from the right, 3 from the left, no pauses;
// any other type draws nothing.
void wipe_restore(uint8_t slot, uint8_t type, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

}  // namespace windows
