// What the terminal's terminfo entry and the locale say about writing to
// it: its colours, its line-drawing set, whether it erases with the pen's
// background and repeats characters, and whether it can address the cursor.
#pragma once

#include <string>

#include "host/terminal/writer.h"

namespace terminal {

struct TerminalEntry {
    bool found = false;              // TERM named an entry terminfo has
    int colours = -1;                // colors, -1 unknown
    bool cursor_addressing = false;  // cup
    // cup in another form than the ANSI one (ESC [ row ; column H) that the
    // writer sends, as a VT52's ESC Y row column
    bool foreign_cursor_addressing = false;
    std::string enter_line_drawing, leave_line_drawing, line_drawing_pairs;  // smacs, rmacs, acsc
    std::string enable_line_drawing;                                         // enacs
    bool erase_keeps_background = false;                                     // bce
    bool repeat = false;                                                     // rep
    bool auto_margins = false;   // am with xenl: the cursor waits to wrap past the last column
    bool wraps_at_once = false;  // am without xenl: it wraps as the last column is written
};

// The entry of TERM for the terminal on fd.
TerminalEntry read_terminal_entry(int fd);

// Why the program cannot run on this terminal ("" when it can): TERM unset,
// empty or dumb, or an entry without cursor addressing or with addressing of
// another form than the ANSI one.
std::string unusable_terminal(const char* term, const TerminalEntry& entry);

// How to write to it: the colours as colour_mode_for gives them, the
// character set from the locale's (UTF-8, or the line-drawing set and ASCII)
// unless the terminal shows code page 437, and ECH and REP where the entry
// has them (REP not inside tmux or GNU screen, which do not take it whatever
// TERM says).
Output output_for(const TerminalEntry& entry, const char* colorterm, const char* xterm_version,
                  const char* term, bool utf8_locale, bool cp437_terminal);

// Whether the character set of the user's locale (LC_CTYPE) is UTF-8.
bool locale_is_utf8();

}  // namespace terminal
