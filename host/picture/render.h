// The renderer: the emulated PC's text screen as its adapter draws it, pixel
// for pixel. Pure: the cells, the cursor and the blink phase in, pixels out
// as the PC's palette indices; the window and the screenshots show them in
// the palette's colours, the terminal's pictures (--pixels) send them as
// they are.
//
// The picture is the adapter's own (console::text_display): its cells of 8
// or 9 dots by 8, 14 or 16 lines, the font's 8 columns and, in a 9-dot cell,
// a ninth that repeats the eighth for the line-drawing codes C0h to DFh and
// is background for every other code. Colours and monochrome looks come from
// console::cell_look, the cursor's lines from console::cursor_of.
#pragma once

#include <cstdint>
#include <vector>

#include "console/display.h"
#include "host/picture/font.h"

namespace picture {

// The two blink signals of the adapter, both taken from its frame counter:
// the cursor blinks once every 16 frames (8 on, 8 off), blinking characters
// once every 32 (16 and 16).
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

bool cursor_shown(const console::TextScreen& screen);
// True while some cell has its blink bit set (bit 7 of the attribute).
bool has_blinking_cells(const console::TextScreen& screen);

// Draws the screen into pixels (the PC's palette index of each, row by row,
// the adapter's picture wide and high: console::display_of), resized to
// fit; a monochrome screen in the phosphor's shades. The font is the one of
// the cell's height; a font of another height is drawn from its top, blank
// below its last line.
void render_indices(const Font& font, const console::TextScreen& screen, BlinkPhase phase,
                    console::Phosphor phosphor, std::vector<uint8_t>& pixels);

// The same in the palette's colours (0xRRGGBB).
void render_screen(const Font& font, const console::TextScreen& screen, BlinkPhase phase,
                   console::Phosphor phosphor, std::vector<uint32_t>& pixels);

}  // namespace picture
