// The screen writer: turns the emulated PC's text screen into the bytes that
// make a terminal show it. Pure: cells in, bytes out; the host does the I/O.
//
// Each frame carries only the cells that changed since the frame before, with
// as few cursor moves and colour changes as it can, wrapped in synchronized
// output (DEC private mode 2026) so the terminal shows it in one piece where
// it could tear: a whole redraw, and a frame of more than one run of one
// character that is too long to reach the terminal in one piece
// (one_piece_bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/display.h"

namespace terminal {

constexpr int screen_columns = console::text_columns;
constexpr int max_screen_rows = console::max_text_rows;

// How the terminal shows the adapter's sixteen colours.
enum class ColourMode : uint8_t {
    truecolor,    // the VGA palette's exact RGB (the cube's index where it has it)
    cube256,      // the nearest entry of the 256-colour cube
    ansi16,       // the 16 ANSI colours, PC order mapped to ANSI order
    ansi8,        // 8 ANSI colours, bold for the bright foregrounds, a bright
                  // colour on its own dim half swapped for the nearest other (a
                  // terminal that may show bold in the dim colour)
    bold_bright,  // 8 ANSI colours and bold, which the terminal shows bright:
                  // the PC's own colours (every BBS terminal brightens bold)
};

// COLORTERM (may be null), terminfo's colour count (-1 when unknown),
// XTERM_VERSION and TERM (either may be null). xterm clears COLORTERM and is
// often run as TERM=xterm (8 colours), yet takes direct colour from patch 331
// on: without this its ANSI blue would stand in for the adapter's. Terminals
// of the xterm family (xterm, rxvt, screen, tmux) take the bright colours of
// SGR 90 to 97 and 100 to 107 whatever their entry says: 16 colours.
ColourMode colour_mode_for(const char* colorterm, int terminfo_colours,
                           const char* xterm_version = nullptr, const char* term = nullptr);

// The character set the terminal shows the PC's characters in.
enum class Charset : uint8_t {
    utf8,          // every glyph of code page 437, as UTF-8
    line_drawing,  // one byte a cell: frames and shades from the terminal's
                   // line-drawing set, the nearest ASCII for the rest
    cp437,         // the PC's own bytes, for a code page 437 terminal
};

// How a terminal is written to: what it takes, from terminfo and the locale.
struct Output {
    console::Phosphor phosphor = console::Phosphor::white;  // for a monochrome adapter's screen
    ColourMode colours = ColourMode::ansi8;
    Charset charset = Charset::utf8;
    // The line-drawing set: terminfo's smacs, rmacs and acsc (pairs of the
    // VT100's line-drawing character and the terminal's own for it).
    std::string enter_line_drawing = "\x1b(0";
    std::string leave_line_drawing = "\x1b(B";
    std::string line_drawing_pairs;
    // terminfo's enacs: what makes smacs switch to the line-drawing set on a
    // terminal that needs it designated first (GNU screen's smacs is SO).
    std::string enable_line_drawing;
    bool erase_keeps_background = false;  // terminfo bce: ECH erases in the pen's background
    bool repeat = false;                  // terminfo rep: REP repeats the character before it
    // terminfo am with xenl: a glyph in the last column leaves the cursor
    // waiting to wrap, and the next glyph lands on the next row's first.
    bool auto_margins = false;
    // terminfo am without xenl (the ANSI consoles: ansi, cons25, sun): a
    // glyph in the last column moves the cursor to the next row at once, and
    // one in the bottom-right cell scrolls the screen.
    bool wraps_at_once = false;
    // LF moves the cursor down a row and keeps its column: not so through a
    // relay that makes every LF a CR LF (a BBS's, a pty's onlcr), where a
    // move down is CUD or CUP.
    bool line_feed_moves = true;
    // In code page 437, the C0 codes the terminal does not act on are drawn
    // as the PC's glyphs (CTerm's: all but NUL, BEL, BS, HT, LF, CR and ESC).
    bool c0_glyphs = false;
    // A caller's terminal: a notice of its size says what to set in the
    // terminal, and that Enter goes on with the rows it has.
    bool caller = false;
};

// The byte a line-drawing terminal is sent for a character of code page 437,
// and whether it is from the line-drawing set. The set's characters are used
// only where line_drawing_pairs has them (all of the VT100's when empty).
struct LineDrawingByte {
    char byte = '?';
    bool line_drawing = false;
};
LineDrawingByte line_drawing_byte(uint8_t code, std::string_view line_drawing_pairs);

// Whether a byte shows alike whichever set is switched in, so that writing it
// needs no switch: what the VT100's line-drawing set leaves alone (20h to 5Eh:
// the space, digits, capitals and most signs), less any byte line_drawing_pairs
// has the set draw as something else.
bool alike_in_both_sets(char byte, std::string_view line_drawing_pairs);

// Whether a C0 code is one CTerm draws as its code page 437 glyph, not a
// control it acts on.
bool draws_as_glyph(uint8_t code);

// The pen a cell's attribute is written in: the colour attribute of its look
// (console::cell_look: on a monochrome screen the phosphor's shades on black)
// with bit 8 for underline.
int cell_pen(int attribute, bool monochrome, console::Phosphor phosphor);

// The 256-colour cube entry (16 to 231) nearest to 0xRRGGBB, and the
// 0xRRGGBB of an entry.
int cube_index(uint32_t rgb);
uint32_t cube_rgb(int index);

enum class CursorShape : uint8_t { hidden, underline, block };

// The cursor the terminal shows for the adapter's: hidden where the adapter
// draws none (console::cursor_of), a block where it lights half the
// character cell or more, an underline otherwise.
CursorShape cursor_shape(const console::TextScreen& screen);

// What the terminal shows, as the writer left it.
struct Shown {
    bool valid = false;  // false: the next frame clears and redraws whole
    console::TextScreen screen;
    int columns = 0, rows = 0;                // the terminal size that frame was made for
    bool notice = false;                      // the terminal was too small: the size notice shows
    int pen = -1;                             // the terminal's pen (cell_pen's form), -1 unknown
    bool cursor_on = false;                   // cursor shown (mode 25)
    CursorShape shape = CursorShape::hidden;  // last DECSCUSR sent, hidden: none yet
    // The terminal's cursor, -1 unknown; at_column -1 on a known row: waiting
    // to wrap past the last column.
    int at_column = -1, at_row = -1;
    bool line_drawing = false;  // the line-drawing set is switched in
    // The cells whose foreground in the terminal may be another than their
    // pen's: blanks written in the foreground of the pen at hand, which shows
    // nowhere on them but under the cursor.
    std::array<bool, max_screen_rows * screen_columns> loose{};
};

// Whether a cell's foreground shows: not on a blank (a space, NUL or 0FFh,
// whose glyph lights no dot) unless it is underlined (in cell_pen's form, bit
// 8) or the cursor shows on it. A blank's foreground is free: the writer
// leaves it as the pen at hand has it.
bool foreground_shows(uint16_t cell, int pen, bool under_cursor);

// The longest frame that reaches the terminal in one piece, and so is never
// wrapped: the host writes a frame at once, the tty layer passes a write on
// in pieces of 2048 bytes, a TCP segment carries at least 536 (the least
// every IPv4 host takes), and terminals read some kilobytes at a time.
// The terminals that take synchronized output draw between the reads they
// parse, so a frame that comes in one read shows whole; a menu's move of its
// bar (two rows) is some 100 bytes, a page's frame several thousand.
constexpr std::size_t one_piece_bytes = 512;

// Whether the frame could tear without synchronized output: it changes more
// than one run of one character in one pen (which one character, one ECH or
// a character and its REP writes, as the terminal reads them). Such a frame
// is sent in a synchronized-output block where it is longer than
// one_piece_bytes.
bool could_tear(const console::TextScreen& screen, const console::TextScreen& was);

// The bytes that bring a terminal of columns x rows from `shown` to `screen`
// (empty when nothing changed), and updates `shown`. A screen smaller than the
// terminal is centred on a black margin; a terminal too small for it gets a
// centred notice naming both sizes and the way out instead, with the cursor
// hidden. A size different from the last frame's redraws whole.
//
// A cell is written where what it shows changed: its glyph, its pen, but a
// blank's foreground only where it shows (foreground_shows).
//
// Each cursor jump takes the shortest form the terminal has (CR, LF, BS,
// CUF, CUB, CHA, CUP with what it can leave out, or the cells rewritten);
// only what differs of the pen is changed; with bce a run of blanks is
// erased (ECH) and with rep a run of one character repeated (REP), on over
// its unchanged cells where that is shorter. Where the screen spans a
// terminal with auto margins the cells go on past the last column into the
// next row without a move. On a
// line-drawing terminal the set is switched only for a character that shows
// otherwise in the set switched in, enabled first (enacs) on a whole redraw,
// and switched out before the frame ends.
std::string render_frame(const console::TextScreen& screen, int columns, int rows,
                         const Output& output, Shown& shown);
// The same for a UTF-8 terminal without ECH or REP.
std::string render_frame(const console::TextScreen& screen, int columns, int rows, ColourMode mode,
                         Shown& shown);

}  // namespace terminal
