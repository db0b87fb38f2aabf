// The screen writer: turns the emulated PC's text screen into the bytes that
// make a terminal show it. Pure: cells in, bytes out; the host does the I/O.
//
// Each frame carries only the cells that changed since the frame before, with
// as few cursor moves and colour changes as it can, wrapped in synchronized
// output (DEC private mode 2026) so the terminal shows it in one piece.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace terminal {

constexpr int screen_columns = 80;
constexpr int max_screen_rows = 60;

// How the terminal shows the adapter's sixteen colours.
enum class ColourMode : uint8_t {
    truecolor,  // the VGA palette's exact RGB
    cube256,    // the nearest entry of the 256-colour cube
    ansi16,     // the 16 ANSI colours, PC order mapped to ANSI order
    ansi8,      // 8 ANSI colours, bold for the bright foregrounds
};

// COLORTERM (may be null), terminfo's colour count (-1 when unknown) and
// XTERM_VERSION (may be null). xterm clears COLORTERM and is often run as
// TERM=xterm (8 colours), yet takes direct colour from patch 331 on: without
// this its ANSI blue would stand in for the adapter's.
ColourMode colour_mode_for(const char* colorterm, int terminfo_colours,
                           const char* xterm_version = nullptr);

// The VGA palette entry of a PC colour 0 to 15, as 0xRRGGBB.
uint32_t vga_rgb(int colour);
// The 256-colour cube entry (16 to 231) nearest to 0xRRGGBB.
int cube_index(uint32_t rgb);
// ANSI colour number (0 to 7) of a PC colour 0 to 7.
int ansi_colour(int pc_colour);

enum class CursorShape : uint8_t { hidden, underline, block };

// The cursor the adapter draws for its scan lines: a start line below the
// end line, or start bit 5, hides it; a shape covering half the character
// cell or more (8 lines tall, 14 on the monochrome adapter) is a block.
CursorShape cursor_shape(uint8_t start_line, uint8_t end_line, bool monochrome);

// The visible screen of the emulated PC.
struct Screen {
    int rows = 25;  // 1 to max_screen_rows
    // Row by row, 80 to a row: character in the low byte, attribute in the high.
    std::array<uint16_t, screen_columns * max_screen_rows> cells{};
    int cursor_column = 0;  // 0-based; off the screen hides the cursor
    int cursor_row = 0;
    CursorShape cursor = CursorShape::underline;
};

// What the terminal shows, as the writer left it.
struct Shown {
    bool valid = false;  // false: the next frame clears and redraws whole
    Screen screen;
    int columns = 0, rows = 0;                // the terminal size that frame was made for
    bool notice = false;                      // the terminal was too small: the size notice shows
    int pen = -1;                             // attribute of the terminal's pen, -1 unknown
    bool cursor_on = false;                   // cursor shown (mode 25)
    CursorShape shape = CursorShape::hidden;  // last DECSCUSR sent, hidden: none yet
    int at_column = -1, at_row = -1;          // the terminal's cursor, -1 unknown
};

// The bytes that bring a terminal of columns x rows from `shown` to `screen`
// (empty when nothing changed), and updates `shown`. A screen smaller than the
// terminal is centred on a black margin; a terminal too small for it gets a
// centred notice naming both sizes instead. A size different from the last
// frame's redraws whole.
std::string render_frame(const Screen& screen, int columns, int rows, ColourMode mode,
                         Shown& shown);

}  // namespace terminal
