// Frames, fills and effects, drawn through the cell writers into write_target.
//
// Rectangles are left, top, right, bottom, inclusive, from 1. "int16_t"
// parameters are computed with as signed 16-bit numbers and reach the cell
// writers as their low 8 bits; "uint8_t" ones use only their low 8 bits.
// Nothing is clipped but clear_region's right edge at column 80.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/output.h"

namespace screen {

// Frame styles 0 (blanks) to 4; any other value draws all six parts with the
// character of its low byte (219: full blocks).
using FrameStyle = int16_t;

// count copies of the character; 0 gives the empty text, above 80 ONE copy.
std::string repeat_char(uint8_t count, uint8_t character);

void set_region_attribute(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                          uint8_t foreground, uint8_t background);
void clear_region(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                  uint8_t background);
void draw_frame(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                uint8_t background, FrameStyle style);
void draw_filled_frame(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                       uint8_t background, FrameStyle style);
// Filled frames growing from the middle of the rectangle to its full size, a
// counting-loop wait of the low 16 bits of grow_delay * 1000 after each.
void draw_growing_frame(int16_t left, int16_t top, int16_t right, int16_t bottom,
                        uint8_t foreground, uint8_t background, FrameStyle style);
// The text typed in from its last character back to its first, at the same
// starting cell, each step followed by 20 ms of 500 Hz and 30 ms of silence.
void write_with_tone(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background,
                     std::string_view text);

// ---- The growing frame's decisions, apart from the drawing ----------------------

struct FrameRectangle {
    int16_t left, top, right, bottom;
    bool operator==(const FrameRectangle&) const = default;
};

// Columns added to each side per step: 2 when twice the height exceeds the
// width, so a wide rectangle and a tall one fill out at the same time.
int16_t growing_frame_step(int16_t left, int16_t top, int16_t right, int16_t bottom);
// The rectangles drawn before each wait, in order, from the 4 x 4 start about
// the middle; the full rectangle, drawn after the last wait, is not listed.
// Sides that wrap round the 16-bit range and never all meet stop growing after
// 2 x 65536 rectangles; every rectangle that does reach its full size gets there
// sooner.
std::vector<FrameRectangle> growing_frame_rectangles(int16_t left, int16_t top, int16_t right,
                                                     int16_t bottom);
// The counting loop's count: the low 16 bits of delay * 1000 as a signed
// number, so 200 gives 3392 and 33 a negative count (no wait at all).
int16_t growing_frame_wait_count(int32_t delay);

}  // namespace screen
