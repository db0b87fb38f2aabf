#include "host/terminal/show.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/machine.h"
#include "console/seam.h"
#include "host/terminal/caller.h"
#include "host/terminal/pictures.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/tty.h"

namespace terminal {

namespace {

// Alternate screen; mouse buttons and any motion, reported in SGR form.
constexpr std::string_view alternate_screen = "\x1b[?1049h";
constexpr std::string_view mouse_reporting = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";

int needed_rows() {
    return std::max<int>(25, console::screen_rows_of_mode());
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
    write_all("\x1b[8;" + std::to_string(std::max(term.rows, needed_rows())) + ";" +
              std::to_string(std::max(term.columns, screen_columns)) + "t");
    const int64_t until_us = host::monotonic_us() + 300'000;
    while (too_small() && host::monotonic_us() < until_us) {
        pollfd p{wake_fd(), POLLIN, 0};
        poll(&p, 1, 20);
        read_size();
    }
}

// How long a write waits for the terminal to take it: until a door's time
// is up, and once it is, for the Quit's wipe a little longer.
int64_t write_deadline_us() {
    constexpr int64_t quit_grace_us = 5'000'000;
    if (term.end_at_us == INT64_MAX) {
        return INT64_MAX;
    }
    return term.quitting_for_time ? term.end_at_us + quit_grace_us : term.end_at_us;
}

}  // namespace

void write_all(std::string_view s) {
    if (term.caller.telnet) {
        write_verbatim(to_connection(s));
    } else {
        write_verbatim(s);
    }
}

void write_verbatim(std::string_view s) {
    if (tty.hung_up || !term.unsent.empty()) {
        return;  // gone, or on the way out: the rest goes when the terminal is left
    }
    const char* data = s.data();
    size_t size = s.size();
    while (size > 0) {
        ssize_t n = write(tty.out, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A terminal that is slow to take output (a stalled link) is
            // waited for however long it takes: it is still there. A signal
            // that ends the program ends the wait, and so does a door's time
            // (and the moment its Quit is given after it).
            const int64_t deadline_us = write_deadline_us();
            const int64_t left_us =
                deadline_us == INT64_MAX ? INT64_MAX : deadline_us - host::monotonic_us();
            if (exit_requested() || left_us <= 0) {
                term.unsent.assign(data, size);
                return;
            }
            pollfd p{tty.out, POLLOUT, 0};
            const int timeout_ms =
                left_us == INT64_MAX
                    ? -1
                    : static_cast<int>(std::min<int64_t>((left_us + 999) / 1000, INT32_MAX));
            if (poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                tty.hung_up = 1;
                return;
            }
        } else {
            tty.hung_up = 1;
            return;
        }
    }
}

void read_size() {
    winsize ws{};
    if (ioctl(tty.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        term.columns = ws.ws_col;
        term.rows = ws.ws_row;
        term.window_pixel_width = ws.ws_xpixel;
        term.window_pixel_height = ws.ws_ypixel;
    }
}

bool too_small() {
    return term.columns < screen_columns || term.rows < needed_rows();
}

void put_size_back() {
    if (term.grown_from_columns == 0) {
        return;
    }
    read_size();
    if (term.columns != term.grown_from_columns || term.rows != term.grown_from_rows) {
        write_all("\x1b[8;" + std::to_string(term.grown_from_rows) + ";" +
                  std::to_string(term.grown_from_columns) + "t");
    }
    term.grown_from_columns = 0;
}

bool enter_terminal() {
    if (!take_modes()) {
        return false;
    }
    term.away = false;
    term.modes_given_back = false;
    write_all(term.mouse_reporting ? std::string(alternate_screen) + std::string(mouse_reporting)
                                   : std::string(alternate_screen));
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
    if (!tty.entered || term.size_settles_at_us != 0) {
        return;
    }
    term.screen = console::capture_screen();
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
    std::string bytes = render_frame(term.screen, term.columns, term.rows, term.output, term.shown);
    write_all(bytes);
    term.presented_writes = console::video_write_count();
}

}  // namespace terminal
