// What the screen writer's parts share, inside the writer: its pen
// (writer_pen.cpp), its glyphs (writer_glyphs.cpp), its cursor
// (writer_cursor.cpp), its runs of cells (writer_runs.cpp) and the frame
// that puts them together (writer.cpp). The writer's contract is writer.h.
#pragma once

#include <cstdint>
#include <string>

#include "console/display.h"
#include "host/terminal/writer.h"

namespace terminal {

// ---- The pen

// The SGR parameter of one of the adapter's colours in the terminal's mode,
// as the foreground or the background.
void append_colour(std::string& out, bool foreground, int colour, ColourMode mode);

// The SGR that turns the pen from `pen` (-1 unknown) into `attribute`:
// only what differs, with 22 and 25 to take bold and blink back.
void append_pen(std::string& out, int pen, int attribute, ColourMode mode);

// ---- The glyphs

// The bytes of one cell's character, switching the line-drawing set in or
// out as it needs: not for a character that shows alike in both.
void append_glyph(std::string& out, uint8_t code, const Output& output, bool& line_drawing);

// ---- The cursor

// The shortest bytes that take the cursor from where the terminal has it
// (row -1: unknown; column -1 on a known row: waiting to wrap past the last
// column) to row, column. LF only goes down a row without scrolling here: the
// cursor is never on the terminal's last row when it is sent, since the
// target lies below it; without line_feed (output.line_feed_moves) it is
// never sent.
std::string jump(int from_row, int from_column, int row, int column, bool line_feed);

void append_cursor_off(std::string& out, Shown& shown);

// The cursor where the adapter shows it, in its shape, or hidden.
void append_cursor(std::string& out, const console::TextScreen& screen, int left, int top,
                   bool line_feed, Shown& shown);

// ---- The runs

// The cells that changed since the last frame (every cell when whole), with
// the fewest bytes: the shortest jump to each run, or the unchanged cells
// before it written again where that is shorter; the pen changed only where
// it differs; runs of blanks erased, and runs of one character repeated on
// over its unchanged cells where the terminal can; and where the screen spans
// a terminal that waits to wrap, written on past the last column into the
// next row. Where its last cell is the bottom-right one of a terminal that
// wraps at once, that cell is written without writing there (which would
// scroll the screen): its glyph a column early, moved on by an insertion.
void append_cells(std::string& out, const console::TextScreen& screen, int columns, int rows,
                  int left, int top, bool whole, const Output& output, Shown& shown);

}  // namespace terminal
