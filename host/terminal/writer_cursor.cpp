// The writer's cursor: the shortest bytes that move it, and showing it where
// and as the adapter does, or hiding it.
#include "host/terminal/writer_parts.h"

#include <cstddef>
#include <string>
#include <utility>

namespace terminal {
namespace {

std::string csi(int n, char final) {
    return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final;
}

// The shortest bytes that move the cursor along its row (from -1: a column
// not to be relied on, which only CR and CHA leave).
std::string horizontal_move(int from, int to) {
    if (from == to) {
        return {};
    }
    std::string best = "\x1b[" + (to == 0 ? std::string() : std::to_string(to + 1)) + "G";  // CHA
    const auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) {
            best = std::move(candidate);
        }
    };
    // No relative move from the wait to wrap: some terminals count it from
    // the last column, some past it.
    if (from >= 0 && to > from) {
        consider(csi(to - from, 'C'));
    } else if (from >= 0) {
        consider(csi(from - to, 'D'));
        if (from - to < 4) {
            consider(std::string(static_cast<std::size_t>(from - to), '\b'));
        }
    }
    if (to == 0) {
        consider("\r");
    }
    return best;
}

}  // namespace

std::string jump(int from_row, int from_column, int row, int column, bool line_feed) {
    const std::string row_part = row == 0 ? std::string() : std::to_string(row + 1);
    const std::string column_part = column == 0 ? std::string() : ";" + std::to_string(column + 1);
    std::string best = "\x1b[" + row_part + column_part + "H";  // CUP
    if (from_row < 0) {
        return best;
    }
    std::string vertical;
    if (row > from_row) {
        vertical = line_feed && row - from_row <= 3
                       ? std::string(static_cast<std::size_t>(row - from_row), '\n')
                       : csi(row - from_row, 'B');
    } else if (row < from_row) {
        vertical = csi(from_row - row, 'A');
    }
    // From the wait to wrap, CR or CHA first: it ends the wait on the row,
    // so that the rows after are counted from it.
    std::string relative = from_column < 0 ? horizontal_move(from_column, column) + vertical
                                           : vertical + horizontal_move(from_column, column);
    return relative.size() < best.size() ? relative : best;
}

void append_cursor_off(std::string& out, Shown& shown) {
    if (shown.cursor_on) {
        out += "\x1b[?25l";
    }
    shown.cursor_on = false;
}

CursorShape cursor_shape(const console::TextScreen& screen) {
    const console::CursorLines lines = console::cursor_of(screen);
    if (!lines.shown) {
        return CursorShape::hidden;
    }
    const int cell_height = console::display_of(screen).cell_height;
    return (lines.last - lines.first + 1) * 2 >= cell_height ? CursorShape::block
                                                             : CursorShape::underline;
}

void append_cursor(std::string& out, const console::TextScreen& screen, int left, int top,
                   bool line_feed, Shown& shown) {
    const CursorShape cursor = cursor_shape(screen);
    if (cursor == CursorShape::hidden) {
        append_cursor_off(out, shown);
        return;
    }
    const int row = top + screen.cursor_row, column = left + screen.cursor_column;
    if (shown.at_row != row || shown.at_column != column) {
        out += jump(shown.at_row, shown.at_column, row, column, line_feed);
    }
    shown.at_row = row;
    shown.at_column = column;
    if (shown.shape != cursor) {
        // DECSCUSR: 1 blinking block, 3 blinking underline, as the adapter blinks it.
        out += cursor == CursorShape::block ? "\x1b[1 q" : "\x1b[3 q";
        shown.shape = cursor;
    }
    if (!shown.cursor_on) {
        out += "\x1b[?25h";
    }
    shown.cursor_on = true;
}

}  // namespace terminal
