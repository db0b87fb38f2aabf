// Pop-up windows: framed, cleared rectangles over the screen, with an optional
// shadow, on a stack of ten. Opening saves what the window and its shadow
// cover and the cursor; closing the top window puts both back.
//
// A style of 5 to 9 is the frame of style - 5 with a shadow, drawn only when
// the window's left column is above 1.
#pragma once

#include <cstdint>

#include "screen/frames.h"
#include "windows/store.h"

namespace windows {

struct WindowRecord {
    TextCell* image;         // (x2 - x1 + 1) * (y2 - y1 + 1) cells, row by row
    uint8_t x1, y1, x2, y2;  // the saved rectangle
    uint8_t cursor_column, cursor_row, cursor_start, cursor_end;
};

constexpr int max_windows = 10;

extern uint8_t window_count;   // 0 to 10
extern uint8_t shadow_colour;  // foreground of shadows, on black

// The record of window n (1 = bottom), or nullptr above window_count.
const WindowRecord* window_record(int n);

// Errors 2 (ten open) and 3 (heap) leave the stack as it was, but the window
// is drawn all the same.
void open_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t foreground,
                 uint8_t background, screen::FrameStyle style);
void open_growing_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t foreground,
                         uint8_t background, screen::FrameStyle style);
// Closes the top window; with none open does nothing (last_error 0).
void close_window();

void fill_region(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t foreground,
                 uint8_t background, uint8_t character);

// Forgets every open window without releasing anything, as at program start;
// for tests, whose fresh machine has released the heap under the stack.
void reset_window_stack();

// The store's own steps, for its tests.
// Saves the rectangle and the cursor as a new top window: false, with the
// stack unchanged, on error 2 or 3. Images above 64 KiB count as error 3.
bool push_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2, screen::FrameStyle style);
// Row r of the rectangle is buffer cells (r - y1) * w onwards, w = (x2 - x1 + 1)
// mod 256. The buffer holds capacity cells; cells past it are not copied.
void save_rectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, TextCell* buffer,
                    uint32_t capacity);
void restore_rectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const TextCell* buffer,
                       uint32_t capacity);
// Cells of a window image with these saved corners: w * ((y2 - y1 + 1) mod 256).
uint32_t rectangle_cells(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

}  // namespace windows
