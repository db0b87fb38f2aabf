// The renderer: the emulated PC's text screen as a VGA draws it, pixel for
// pixel. Pure: the cells, the cursor and the blink phase in, pixels out; the
// window and the screenshots both show what it makes.
//
// A cell is 9 x 16 pixels: the font's 8 columns and a ninth that repeats the
// eighth for the line-drawing codes C0h to DFh (so their lines join) and is
// background for every other code. 80 x 25 cells make 720 x 400.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/window/font.h"

namespace window_host {

constexpr int cell_width = 9;
constexpr int cell_height = glyph_height;
constexpr int text_columns = 80;
constexpr int max_text_rows = 60;
constexpr int screen_width = text_columns * cell_width;  // 720

// What the adapter shows: the visible page, the cursor as the BIOS holds it.
struct TextScreen {
    int rows = 25;  // 1 to max_text_rows
    // Row by row, 80 to a row: character in the low byte, attribute in the high.
    std::array<uint16_t, text_columns * max_text_rows> cells{};
    int cursor_column = 0;  // 0-based; off the screen hides the cursor
    int cursor_row = 0;
    uint8_t cursor_start = 6;  // scan lines as function 01h was given them
    uint8_t cursor_end = 7;
    bool monochrome = false;  // video mode 7: monochrome attributes and shades
};

// The screen as the machine holds it now (its visible segment and rows).
TextScreen capture_screen();

// The two blink signals of the adapter, both taken from its frame counter:
// the cursor turns every 8 frames, blinking characters every 16.
struct BlinkPhase {
    bool cursor_on = true;
    bool characters_on = true;
};

// The VGA's 720 x 400 mode refreshes at 70.086 Hz.
constexpr int64_t refresh_millihertz = 70'086;

// The phase at a time on the host's clock, and the first time after `now_us`
// at which a shown signal turns (only the characters' when no cursor shows).
BlinkPhase blink_phase_at(int64_t now_us);
int64_t next_blink_change_us(int64_t now_us, bool cursor_shown);

// The cursor's scan lines in a 16-line cell. A shape given in the CGA's
// 8-line terms (end line below 8) is scaled as the VGA BIOS's cursor
// emulation does; start bit 5, or a start below the end, hides it.
struct CursorLines {
    bool shown = false;
    int first = 0, last = 0;
};
CursorLines cursor_lines(uint8_t start_line, uint8_t end_line);

bool cursor_shown(const TextScreen& screen);
// True while some cell has its blink bit set (bit 7 of the attribute).
bool has_blinking_cells(const TextScreen& screen);

// The palette entry of a colour 0 to 15, as 0xRRGGBB.
uint32_t colour_rgb(int colour);
// The monochrome display's phosphor: its normal and bright shades (off is
// black), the same tints the terminal host shows it in.
struct Phosphor {
    uint32_t normal = 0xAAAAAA, bright = 0xFFFFFF;
};
constexpr uint32_t mono_off = 0x000000;
constexpr Phosphor white_phosphor{0xAAAAAA, 0xFFFFFF};
constexpr Phosphor green_phosphor{0x00AA00, 0x55FF55};
constexpr Phosphor amber_phosphor{0xAA5500, 0xFFFF55};

// Draws the screen into pixels (0xRRGGBB, row by row, 720 wide, rows x 16
// high), resized to fit; a monochrome screen in the phosphor's tint.
void render_screen(const Font& font, const TextScreen& screen, BlinkPhase phase,
                   const Phosphor& phosphor, std::vector<uint32_t>& pixels);

}  // namespace window_host
