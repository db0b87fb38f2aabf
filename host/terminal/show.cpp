#include "host/terminal/show.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "console/machine.h"
#include "console/seam.h"
#include "host/terminal/line.h"
#include "host/terminal/modes.h"
#include "host/terminal/pictures.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

int needed_rows() {
    return std::max<int>(25, console::screen_rows_of_mode());
}

// The part of the screen the terminal shows: the rows a caller's terminal
// has where it goes on with them, the rest cut, the cursor hidden where it
// is on a row cut off.
console::TextScreen shown_part(console::TextScreen screen) {
    if (term.cut_rows && term.rows < screen.rows) {
        screen.rows = std::max(term.rows, 1);
        if (screen.cursor_row >= screen.rows) {
            screen.cursor_start = 0x20;
        }
    }
    return screen;
}

// A terminal smaller than the PC's screen is asked to grow (XTWINOPS 8,
// which xterm, VTE terminals and others honour), once, and given a moment
// to do so; its size is put back at the end.
void ask_to_grow() {
    if (!too_small() || term.grown_from_columns != 0) {
        return;
    }
    term.grown_from_columns = term.columns;
    term.grown_from_rows = term.rows;
    write_framed("\x1b[8;" + std::to_string(std::max(term.rows, needed_rows())) + ";" +
                 std::to_string(std::max(term.columns, screen_columns)) + "t");
    const int64_t until_us = host::monotonic_us() + 300'000;
    while (too_small() && host::monotonic_us() < until_us) {
        pollfd p{wake_fd(), POLLIN, 0};
        poll(&p, 1, 20);
        read_size();
    }
}

}  // namespace

void read_size() {
    winsize ws{};
    if (ioctl(line.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        term.columns = ws.ws_col;
        term.rows = ws.ws_row;
        term.window_pixel_width = ws.ws_xpixel;
        term.window_pixel_height = ws.ws_ypixel;
    }
}

bool too_small() {
    return term.columns < screen_columns || (term.rows < needed_rows() && !term.cut_rows);
}

void put_size_back() {
    if (term.grown_from_columns == 0) {
        return;
    }
    read_size();
    if (term.columns != term.grown_from_columns || term.rows != term.grown_from_rows) {
        write_framed("\x1b[8;" + std::to_string(term.grown_from_rows) + ";" +
                     std::to_string(term.grown_from_columns) + "t");
    }
    term.grown_from_columns = 0;
}

bool enter_terminal() {
    if (!set_raw_modes()) {
        return false;
    }
    term.away = false;
    term.modes_given_back = false;
    write_framed(term.profile.mouse
                     ? std::string(alternate_screen.on) + std::string(mouse_reporting.on)
                     : std::string(alternate_screen.on));
    read_size();
    ask_to_grow();
    term.shown.valid = false;
    // The terminal's own style was given back at a stop: the PC's is sent again.
    term.shown.shape = CursorShape::hidden;
    term.presented_writes = ~static_cast<uint64_t>(0);
    return true;
}

void present_frame(bool force) {
    // Mid-burst of size changes nothing is drawn: the burst's end draws whole.
    if (!line.entered || term.size_settles_at_us != 0) {
        return;
    }
    term.screen = console::capture_screen();
    term.notice_shown = false;  // drawn over
    if (present_pictures(force)) {
        term.presented_writes = console::video_write_count();
        return;
    }
    if (force) {
        term.shown.valid = false;
    }
    if (!term.cursor_style_known) {
        // Taken as shown: no style is sent before the one to give back is known.
        term.shown.shape = cursor_shape(term.screen);
    }
    write_framed(render_frame(shown_part(term.screen), term.columns, term.rows, term.profile.output,
                              term.shown));
    term.presented_writes = console::video_write_count();
}

void present_notice(std::string_view text) {
    if (!line.entered || term.size_settles_at_us != 0 || too_small()) {
        return;
    }
    // The pictures cannot carry the host's row: the screen is text until the
    // next frame, which sends them whole.
    set_pictures_aside();
    constexpr auto columns = static_cast<size_t>(screen_columns);
    console::TextScreen screen = shown_part(console::capture_screen());
    const size_t row = static_cast<size_t>(screen.rows - 1) * columns;
    const uint16_t attribute = screen.monochrome ? 0x70 : 0x4F;
    text = text.substr(0, columns);
    const size_t left = (columns - text.size()) / 2;
    for (size_t column = 0; column < columns; ++column) {
        const char c = column >= left && column - left < text.size() ? text[column - left] : ' ';
        screen.cells[row + column] =
            static_cast<uint16_t>(static_cast<uint8_t>(c) | attribute << 8);
    }
    if (!term.cursor_style_known) {
        term.shown.shape = cursor_shape(screen);
    }
    // The machine's own screen stays the one presented: the next frame it
    // draws, or a key, puts its row back.
    write_framed(render_frame(screen, term.columns, term.rows, term.profile.output, term.shown));
    term.notice_shown = true;
}

}  // namespace terminal
