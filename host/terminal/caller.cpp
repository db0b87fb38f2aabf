#include "host/terminal/caller.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "console/seam.h"
#include "host/callers/connection.h"
#include "host/callers/probe.h"
#include "host/terminal/line.h"
#include "host/terminal/modes.h"
#include "host/terminal/state.h"
#include "host/terminal/tones.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// How long after the probe the tones are held for its answers: a terminal
// that answers does so within a round trip; one that has not by then is
// taken as a BBS terminal that plays none.
constexpr int64_t answers_bound_us = 1'000'000;

// The screen cleared in the terminal's own colours.
constexpr std::string_view clear_screen = "\x1b[0m\x1b[2J\x1b[H";

// The caller's socket tuned for the call. Each frame and tone leaves at
// once, not held back for more to send with it (Nagle's algorithm would hold
// the first for a round trip); a door's socket gets its own setting back at
// the end. A --telnet caller who vanishes without a word (a line dropped, a
// NAT that forgot the connection) is found by TCP's keepalive, not left
// holding a process; a door's socket is the BBS's, whose keepalive is its own.
void tune_socket(int fd, bool door) {
    const int on = 1;
    if (!door) {
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    }
    int found = 0;
    socklen_t size = sizeof found;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &found, &size) == 0 &&
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) {
        line.nodelay_found = found;  // not TCP (a local socket): nothing held back
    }
}

// What gives the caller's terminal and connection back as they were found,
// after the leave bytes: CTerm's status line, then telnet's options.
std::string give_back() {
    std::string bytes;
    if (term.status_display_hidden) {
        bytes = "\x1b[" + std::to_string(term.answers.status_display) + "$~";
    }
    return bytes + callers::close_connection(term.transport);
}

}  // namespace

void set_caller_leave() {
    set_caller_leave_bytes(term.profile.mouse, give_back());
}

void fit_caller_window() {
    if (!term.answers_taken) {
        return;
    }
    if (term.answers.cterm) {
        // SyncTERM's status line takes the screen's last row: hidden (DECSSDT
        // 0) for the PC's 25, and shown again at the end.
        if (term.answers.status_display > 0 && !term.status_display_hidden) {
            write_framed("\x1b[0$~");
            term.status_display_hidden = true;
            set_caller_leave();
        }
        return;
    }
    // Another terminal is asked once to become 80 x 25 (XTWINOPS 8, which
    // PuTTY honours unless its user said not to), and put back at the end.
    if ((term.columns < screen_columns || term.rows < 25) && term.grown_from_columns == 0 &&
        term.columns > 0) {
        term.grown_from_columns = term.columns;
        term.grown_from_rows = term.rows;
        write_framed("\x1b[8;" + std::to_string(std::max(term.rows, 25)) + ";" +
                     std::to_string(std::max(term.columns, screen_columns)) + "t");
    }
}

std::string check_connection(int input_fd, int output_fd) {
    struct stat in {
    }, out{};
    if (fstat(input_fd, &in) != 0 || fstat(output_fd, &out) != 0 || !S_ISSOCK(in.st_mode) ||
        !S_ISSOCK(out.st_mode)) {
        return "tarnwell: --telnet needs a caller's connection as standard input and output "
               "(from inetd or a systemd socket)";
    }
    return {};
}

std::string take_connection(callers::Transport transport, bool settled,
                            console::Phosphor phosphor) {
    term.transport = transport;
    // A BBS terminal in code page 437 until the answers say more: the first
    // frame goes at once, the tones wait for the answers.
    term.profile = caller_profile({}, phosphor);
    term.profile.tones = ToneSink::held;
    term.columns = screen_columns;
    term.rows = 25;
    // The socket's file flags stay as they are: each read and write is
    // non-blocking by itself (line.h).
    line.socket = true;
    tune_socket(line.out, settled);
    line.entered = 1;
    set_caller_leave_bytes(false, callers::close_connection(transport));
    write_raw(callers::open_connection(transport, settled));
    // The probe, then the screen cleared, autowrap off (the bottom-right
    // cell written without scrolling): the terminal answers the probe as it
    // reads it, before what follows.
    write_framed(callers::probe_request() + std::string(clear_screen) + std::string(autowrap.off));
    term.answers_due_us = host::monotonic_us() + answers_bound_us;
    term.shown.valid = false;
    term.presented_writes = ~static_cast<uint64_t>(0);
    return {};
}

bool take_caller_answers() {
    if (term.profile.local || term.answers_taken || !term.answers.complete) {
        return false;
    }
    term.answers_taken = true;
    const Profile was = term.profile;
    term.profile = caller_profile(term.answers, was.output.phosphor);
    if (term.profile.mouse) {
        write_framed(mouse_reporting.on);
    }
    if (term.answers.cterm) {
        write_framed("\x1bP$q$~\x1b\\");  // DECRQSS: the status display's type
    }
    set_caller_leave();
    release_held_tones();
    fit_caller_window();
    return term.profile.output.charset != was.output.charset ||
           term.profile.output.c0_glyphs != was.output.c0_glyphs;
}

}  // namespace terminal
