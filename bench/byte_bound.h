// The fewest bytes a frame could have been sent in: what the terminal showed
// before, what it shows after, and what it offers (terminfo's ECH and REP, its
// line-drawing set, its colours). Only the cells whose look changed are
// written (a blank's foreground counts only where it shows:
// terminal::foreground_shows), or the few unchanged ones between them where
// that is shorter; each cursor move in its shortest form (CUP with what it can
// leave out, CHA, VPA, CUU, CUD, CUF, CUB, CR, LF, BS, or the wrap past the
// last column); the pen changed only by what differs, a blank written in any
// foreground; the line-drawing set switched in only for a glyph that needs
// it, and out again before the frame ends (the terminal may be given back to
// the shell after any frame); runs repeated and blanks erased only where the
// terminal offers REP and ECH.
#pragma once

#include <cstddef>

#include "host/terminal/writer.h"

namespace bench {

// What the terminal holds between frames, as far as the next frame's bytes
// depend on it.
struct Held {
    int row = -1, column = -1;  // the cursor, -1 unknown; column 80: waiting to wrap
    int pen = -1;               // the pen's attribute, -1 unknown
    bool line_drawing = false;
    bool cursor_on = true;
    terminal::CursorShape shape = terminal::CursorShape::hidden;  // hidden: none set yet
};

// Where the bound may part from the writer's own rules.
struct Rules {
    // The line-drawing set switched out before each frame ends, as the writer
    // does; false: it may stay switched in between frames (the one switch out
    // before the terminal is given back is the caller's to count).
    bool set_out_each_frame = true;
};

// The least bytes that bring a terminal showing `from` with `held` to `to`
// (cells, cursor place, visibility and shape), not counting the synchronized
// output around them; updates `held` to what the terminal then holds.
std::size_t least_bytes(const console::TextScreen& from, const console::TextScreen& to,
                        const terminal::Output& output, Held& held, const Rules& rules = {});

}  // namespace bench
