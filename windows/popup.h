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
    TextCell* image;  // (x2 - x1 + 1) * (y2 - y1 + 1) cells, row by row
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

// The store's own steps, for its tests.
bool push_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2, screen::FrameStyle style);
void save_rectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, TextCell* buffer);
void restore_rectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const TextCell* buffer);

}  // namespace windows
