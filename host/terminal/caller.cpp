#include "host/terminal/caller.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "console/seam.h"
#include "host/callers/connection.h"
#include "host/callers/probe.h"
#include "host/callers/web.h"
#include "host/terminal/answers.h"
#include "host/terminal/line.h"
#include "host/terminal/modes.h"
#include "host/terminal/reads.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// How long the start waits for the terminal's answers to the probe: a
// terminal that stays silent is taken as a BBS terminal in code page 437.
constexpr int64_t probe_bound_us = 1'000'000;

// The screen cleared in the terminal's own colours.
constexpr std::string_view clear_screen = "\x1b[0m\x1b[2J\x1b[H";

// The offers, the probe, and the profile its answers say, read as every
// other input is (read_input): keys typed meanwhile go to the keyboard
// buffer as far as it has room, the rest dropped as the PC dropped them, and
// nothing is kept of them here.
void probe_terminal(console::Phosphor phosphor) {
    write_raw(callers::open_connection(term.transport));
    write_framed(callers::probe_request());
    const int64_t until_us = host::monotonic_us() + probe_bound_us;
    bool input = false, woken = false;
    while (!term.answers.complete && !line.hung_up) {
        if (!wait_for_input_or_wake(line.in, until_us, input, woken)) {
            break;
        }
        if (woken) {
            // The signals' flags stay set for the first wait to act on.
            drain_wake_pipe();
            if (exit_requested()) {
                break;
            }
        }
        if (input && read_input().gone) {
            break;
        }
    }
    term.profile = caller_profile(term.answers, phosphor);
}

// A browser's connection before its WebSocket opens: its requests for the
// page answered as they come (reads.cpp hands the bytes to the transport),
// until the page asks for the session. A client silent for web_idle_us (one
// that connects and sends nothing, or keeps a connection it no longer uses)
// is let go. True when the session is on; false when the connection is over.
bool serve_page() {
    int64_t until_us = host::monotonic_us() + web_idle_us;
    bool input = false, woken = false;
    while (!callers::web_open() && !callers::web_closed() && !line.hung_up) {
        if (!wait_for_input_or_wake(line.in, until_us, input, woken)) {
            return false;
        }
        if (woken) {
            drain_wake_pipe();
            if (exit_requested()) {
                return false;
            }
        }
        if (input) {
            if (read_input().gone) {
                return false;
            }
            until_us = host::monotonic_us() + web_idle_us;
        }
    }
    return callers::web_open() && !line.hung_up;
}

// The page's terminal is asked what only it can say (whether the image
// add-on loaded, the size of its cells) where the PC's pixels were asked
// for; the answers decide the pictures as they do for the local terminal.
void take_page(console::Phosphor phosphor, bool pictures) {
    term.profile = web_profile(phosphor);
    if (pictures) {
        write_framed(questions(false, true));
    } else {
        term.answers.complete = true;
    }
}

}  // namespace

std::string check_connection(callers::Transport transport, int input_fd, int output_fd) {
    struct stat in {
    }, out{};
    if (fstat(input_fd, &in) != 0 || fstat(output_fd, &out) != 0 || !S_ISSOCK(in.st_mode) ||
        !S_ISSOCK(out.st_mode)) {
        return transport == callers::Transport::web
                   ? "tarnwell: --web needs a browser's connection as standard input and output "
                     "(from a systemd socket)"
                   : "tarnwell: --telnet needs a caller's connection as standard input and output "
                     "(from inetd or a systemd socket)";
    }
    return {};
}

std::string take_connection(callers::Transport transport, console::Phosphor phosphor) {
    term.transport = transport;
    // A caller's from the first byte (no stop to a shell while the probe is
    // out), chosen again once the answers are in.
    term.profile = caller_profile({}, phosphor);
    term.columns = screen_columns;
    term.rows = 25;
    // Neither descriptor may block the machine: reads and writes wait in ppoll.
    fcntl(line.in, F_SETFL, line.in_flags | O_NONBLOCK);
    fcntl(line.out, F_SETFL, line.out_flags | O_NONBLOCK);
    if (transport == callers::Transport::web) {
        if (!serve_page()) {
            // The page was served, or the client went quiet: no call. A
            // signal that ended it ends the program as it would a call.
            host::exit(signalled.terminate ? 128 + SIGTERM : signalled.hangup ? 128 + SIGHUP : 0);
        }
        line.entered = 1;
        set_caller_leave_bytes(false);
        take_page(phosphor, term.pictures.draw != nullptr);
    } else {
        line.entered = 1;
        set_caller_leave_bytes(false);
        probe_terminal(phosphor);
    }
    set_caller_leave_bytes(term.profile.mouse);
    // Autowrap off: the bottom-right cell is written without scrolling.
    write_framed(std::string(clear_screen) + std::string(autowrap.off) +
                 std::string(term.profile.mouse ? mouse_reporting.on : ""));
    term.shown.valid = false;
    term.presented_writes = ~static_cast<uint64_t>(0);
    return {};
}

void leave_web_caller(std::string_view first, std::string_view last) {
    line.entered = 0;
    if (line.hung_up || !callers::web_open()) {
        return;
    }
    const int64_t deadline_us = host::monotonic_us() + web_close_bound_us;
    std::string out;
    callers::put_on(callers::Transport::web, first, out);
    callers::put_on(callers::Transport::web,
                    std::string_view(line.leave[line.leave_copy], line.leave_size[line.leave_copy]),
                    out);
    callers::put_on(callers::Transport::web, last, out);
    callers::web_begin_close(out);
    if (!write_until(out.data(), out.size(), deadline_us)) {
        return;
    }
    // The page's close answers ours: read until it comes (what comes
    // before it is no longer anyone's), or the bound is up.
    while (!callers::web_closed()) {
        const int64_t left_us = deadline_us - host::monotonic_us();
        pollfd p{line.in, POLLIN, 0};
        if (left_us <= 0 || poll(&p, 1, poll_ms(left_us)) <= 0) {
            return;
        }
        char buf[4096];
        const ssize_t n = read(line.in, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            return;
        }
        std::string replies;
        callers::web_take(std::string_view(buf, static_cast<size_t>(n)), replies);
        if (!replies.empty() && !write_until(replies.data(), replies.size(), deadline_us)) {
            return;
        }
    }
}

}  // namespace terminal
