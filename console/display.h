// The display facts of the emulated PC: what its adapter and monitor make of
// video memory. The sixteen colours, the monochrome display's attribute rules
// and its phosphors, each adapter's picture and character cell, the cursor's
// scan lines, and the visible screen taken whole. Every host draws from
// these (the terminal in its colours, the window in pixels), so no two of
// them can show one attribute byte two ways.
#pragma once

#include <array>
#include <cstdint>

#include "console/machine.h"

namespace console {

// ---- The sixteen colours ------------------------------------------------------------

// The colour of a PC colour 0 to 15 (its low four bits) as 0xRRGGBB: the
// CGA's, which the EGA's and the VGA's text modes keep (colour 6 is brown,
// not dark yellow).
uint32_t palette_rgb(int colour);

// ---- The monochrome display ------------------------------------------------------------

// The tint of a monochrome display's phosphor.
enum class Phosphor : uint8_t { white, green, amber };

// The phosphor's two shades, normal and intense, as the PC colours that show
// them: light grey and white, green and light green, brown and yellow.
struct PhosphorShades {
    uint8_t normal = 7, intense = 15;
};
PhosphorShades phosphor_shades(Phosphor phosphor);

// What a monochrome adapter shows for an attribute byte. It knows no
// colours: background 0 with foreground 0 (00h, 08h, 80h, 88h) shows
// nothing; background 7 with foreground 0 (70h, 78h, F0h, F8h) is reverse
// video, the character dark in a lit cell; a foreground of 1 on any
// background is underlined; everything else is normal text, lit on dark.
// Bit 3 makes lit text intense (not the dark character of reverse video),
// bit 7 makes the character blink.
struct MonochromeLook {
    bool shown = true;  // false: nothing but the dark cell
    bool reverse = false;
    bool intense = false;
    bool underline = false;
    bool blink = false;
};
MonochromeLook monochrome_look(uint8_t attribute);

// ---- A cell's look ----------------------------------------------------------------------

// The PC colours that one cell's attribute shows in, its underline and its
// blink. On a colour adapter: the attribute's foreground (bits 0 to 3) and
// background (bits 4 to 6), blinking with bit 7. On a monochrome display:
// its look above, in the phosphor's shades on black.
struct CellLook {
    uint8_t foreground = 7, background = 0;
    bool underline = false;
    bool blink = false;
};
CellLook cell_look(uint8_t attribute, bool monochrome, Phosphor phosphor);

// ---- Each adapter's picture ----------------------------------------------------------------

// The picture an adapter makes of a text mode: its character cell (dots
// across, scan lines down) and the whole picture (pixels across, scan lines
// down). The monochrome adapter shows 720 x 350 of 9 x 14 cells; the CGA
// 640 x 200 of 8 x 8; the EGA 640 x 350 of 8 x 14, or of 8 x 8 in 43 rows;
// the VGA 720 x 400 of 9 x 16, or of 9 x 8 in 50 rows, and 720 x 350 of 9 x 8
// in 43 rows. Rows an adapter never had are drawn in its cell, as many as
// are asked for.
struct TextDisplay {
    int cell_width = 9, cell_height = 16;
    int width = 720, height = 400;
};
TextDisplay text_display(Adapter adapter, int rows);

// Whether the adapter has a text mode of 80 columns and that many rows: 25
// on every one, 43 on the EGA and the VGA, 50 on the VGA alone.
bool adapter_has_rows(Adapter adapter, int rows);

// The 9-dot cells of the monochrome adapter and the VGA repeat a character's
// eighth column in the ninth for the line-drawing codes C0h to DFh, so their
// lines join; the ninth column of every other code is background.
constexpr bool repeats_eighth_column(uint8_t code) {
    return code >= 0xC0 && code <= 0xDF;
}

// The monochrome display underlines on the last scan line of its 14.
constexpr int monochrome_underline_line = 13;

// ---- The cursor ---------------------------------------------------------------------------

// The scan lines of the cell that the cursor lights, from its shape as the
// BIOS holds it (function 01h's start and end lines). Start bit 5, or a
// start below the end, hides it; lines past the cell are not drawn. The
// EGA's and the VGA's BIOS take a shape given for the CGA's 8-line cell
// (end line below 8) in a taller cell as the CGA would have shown it: a
// shape in the top half stays; a tall one (more than three lines) runs to
// the cell's last line, from its middle when it started below line 3; a
// thin one keeps its height and ends one line above the cell's last. So
// mode 3's lines 6 and 7 are lines 13 and 14 of the VGA's 16, 11 and 12 of
// the EGA's 14. The monochrome adapter and the CGA take lines as given.
struct CursorLines {
    bool shown = false;
    int first = 0, last = 0;
};
CursorLines cursor_lines(uint8_t start_line, uint8_t end_line, Adapter adapter, int cell_height);

// ---- The visible screen --------------------------------------------------------------------

constexpr int text_columns = 80;
constexpr int max_text_rows = 60;

// What the adapter shows now: its page of cells, the cursor as the BIOS
// holds it, taken whole at one moment.
struct TextScreen {
    Adapter adapter = Adapter::vga;
    int rows = 25;            // 1 to max_text_rows
    bool monochrome = false;  // video mode 7: monochrome attributes
    // Row by row, 80 to a row: character in the low byte, attribute in the high.
    std::array<uint16_t, text_columns * max_text_rows> cells{};
    int cursor_column = 0;  // 0-based; off the screen hides the cursor
    int cursor_row = 0;
    uint8_t cursor_start = 6;  // scan lines as function 01h was given them
    uint8_t cursor_end = 7;
};

// The screen as the machine holds it now: its visible segment, the rows of
// its mode, the cursor of page 0.
TextScreen capture_screen();

// Whether `screen` is still what the machine shows, as far as anything but
// video memory goes (the cursor, the mode, the rows): video memory is
// compared through video_write_count().
bool screen_state_unchanged(const TextScreen& screen);

// The screen's picture and the cursor's lines in its cell; the cursor is
// not shown when it is off the screen.
TextDisplay display_of(const TextScreen& screen);
CursorLines cursor_of(const TextScreen& screen);

}  // namespace console
