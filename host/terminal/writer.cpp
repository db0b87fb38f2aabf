// The writer's frame: a whole redraw's clear, the size notice for a terminal
// too small, and render_frame, which puts the runs and the cursor together
// and wraps in synchronized output what could tear.
#include "host/terminal/writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/modes.h"
#include "host/terminal/writer_parts.h"

namespace terminal {
namespace {

// Clears the whole terminal to black and forgets what it showed.
void append_clear(std::string& out, ColourMode mode, Shown& shown) {
    out += "\x1b[0;";
    append_colour(out, false, 0, mode);
    out += "m\x1b[2J";
    shown.pen = -1;
    shown.at_row = shown.at_column = -1;
}

std::string size_text(int columns, int rows) {
    return std::to_string(columns) + " x " + std::to_string(rows);
}

// How much larger the window must be, in words: "one row taller", "10
// columns wider", "2 rows taller and 4 columns wider".
std::string what_to_grow(int more_columns, int more_rows) {
    static constexpr const char* small_numbers[] = {"",     "one", "two",   "three", "four",
                                                    "five", "six", "seven", "eight", "nine"};
    const auto count = [](int n, const char* one, const char* many) {
        return (n < 10 ? std::string(small_numbers[n]) : std::to_string(n)) + " " +
               (n == 1 ? one : many);
    };
    std::string text;
    if (more_rows > 0) {
        text = count(more_rows, "row", "rows") + " taller";
    }
    if (more_columns > 0) {
        text += (text.empty() ? "" : " and ") + count(more_columns, "column", "columns") + " wider";
    }
    return text;
}

// A terminal too small for the screen: a centred notice of the size it needs,
// the size it has, what to do (grow the window, or take the program's own
// window, which needs no terminal) and the way out, on a cleared terminal
// with no cursor, in the PC's own light grey on black (the terminal's
// default colours may be black on white).
void append_notice(std::string& out, const console::TextScreen& screen, int columns, int rows,
                   const Output& output, Shown& shown) {
    const ColourMode mode = output.colours;
    // A terminal just taken over shows its cursor, whatever was sent before.
    shown.cursor_on = true;
    append_cursor_off(out, shown);
    append_clear(out, mode, shown);
    std::vector<std::string> lines = {
        "This screen needs a terminal of " + size_text(screen_columns, screen.rows),
        "this one is " + size_text(columns, rows)};
    if (output.caller) {
        // A caller cannot start the program otherwise: the terminal is set,
        // or the screen shown cut to the rows it has, as doors do.
        lines.push_back("set your terminal to " + size_text(screen_columns, screen.rows));
        if (columns >= screen_columns && rows > 0) {
            lines.push_back("or press Enter to go on with " + std::to_string(rows) +
                            (rows == 1 ? " row" : " rows"));
        }
    } else {
        lines.push_back("make the window " + what_to_grow(std::max(0, screen_columns - columns),
                                                          std::max(0, screen.rows - rows)));
        lines.push_back("or start tarnwell --window: it needs no terminal");
    }
    lines.push_back("Ctrl-C ends the program");
    const int count = static_cast<int>(lines.size());
    append_pen(out, shown.pen, 0x07, mode);
    shown.pen = 0x07;
    const int top = (rows - count) / 2;
    for (int i = 0; i < count; ++i) {
        if (top + i < 0 || top + i >= rows) {
            continue;
        }
        std::string_view line = lines[i];
        if (static_cast<int>(line.size()) > columns) {
            line = line.substr(0, static_cast<size_t>(columns));
        }
        out += jump(-1, -1, top + i, (columns - static_cast<int>(line.size())) / 2, false);
        out += line;
    }
    shown.at_row = shown.at_column = -1;
}

}  // namespace

bool could_tear(const console::TextScreen& screen, const console::TextScreen& was) {
    // The first and the last changed cell, found a row at a time.
    const auto row_alike = [&](int r) {
        const auto from = static_cast<size_t>(r) * screen_columns;
        return std::memcmp(&screen.cells[from], &was.cells[from],
                           screen_columns * sizeof(uint16_t)) == 0;
    };
    int first_row = 0, last_row = screen.rows - 1;
    while (first_row < screen.rows && row_alike(first_row)) {
        ++first_row;
    }
    if (first_row == screen.rows) {
        return false;
    }
    while (row_alike(last_row)) {
        --last_row;
    }
    if (first_row != last_row) {
        return true;
    }
    int first = first_row * screen_columns, last = first + screen_columns - 1;
    while (screen.cells[static_cast<size_t>(first)] == was.cells[static_cast<size_t>(first)]) {
        ++first;
    }
    while (screen.cells[static_cast<size_t>(last)] == was.cells[static_cast<size_t>(last)]) {
        --last;
    }
    for (int i = first; i <= last; ++i) {
        if (screen.cells[static_cast<size_t>(i)] != screen.cells[static_cast<size_t>(first)]) {
            return true;
        }
    }
    return false;
}

std::string render_frame(const console::TextScreen& screen, int columns, int rows,
                         const Output& output, Shown& shown) {
    std::string out;
    const bool fits = columns >= screen_columns && rows >= screen.rows;
    const bool whole = !shown.valid || shown.columns != columns || shown.rows != rows ||
                       shown.screen.rows != screen.rows || shown.notice == fits;
    const bool changes_apart = could_tear(screen, shown.screen);
    if (!fits) {
        if (whole) {
            append_notice(out, screen, columns, rows, output, shown);
        }
    } else {
        const int left = (columns - screen_columns) / 2, top = (rows - screen.rows) / 2;
        if (whole) {
            // A terminal just taken over (or given back by a shell) shows its
            // cursor: hide it whatever the last frame left. Its line-drawing
            // set may need enabling before it is switched to.
            shown.cursor_on = true;
            append_cursor_off(out, shown);
            append_clear(out, output.colours, shown);
            if (output.charset == Charset::line_drawing) {
                out += output.enable_line_drawing;
            }
        }
        append_cells(out, screen, columns, rows, left, top, whole, output, shown);
        append_cursor(out, screen, left, top, output.line_feed_moves, shown);
    }
    shown.valid = true;
    shown.columns = columns;
    shown.rows = rows;
    shown.notice = !fits;
    shown.screen = screen;
    if (out.empty() || (!whole && (!changes_apart || out.size() <= one_piece_bytes))) {
        return out;
    }
    return std::string(synchronized_output.on) + out + std::string(synchronized_output.off);
}

std::string render_frame(const console::TextScreen& screen, int columns, int rows, ColourMode mode,
                         Shown& shown) {
    Output output;
    output.colours = mode;
    return render_frame(screen, columns, rows, output, shown);
}

}  // namespace terminal
