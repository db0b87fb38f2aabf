#include "host/terminal/caller.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "console/seam.h"
#include "host/callers/connection.h"
#include "host/callers/probe.h"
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
// other input is (read_input): keys typed meanwhile go to the queue, and
// reading stops while the queue has no room, the rest left in the kernel
// (an answer behind them comes too late, and the caller gets the profile of
// a terminal that did not answer).
void probe_terminal(console::Phosphor phosphor) {
    write_raw(callers::open_connection(term.transport));
    write_framed(callers::probe_request());
    const int64_t until_us = host::monotonic_us() + probe_bound_us;
    bool input = false, woken = false;
    while (!term.answers.complete && !line.hung_up) {
        const bool room = term.keys.keys.size() < queue_room;
        if (!wait_for_input_or_wake(room ? line.in : -1, until_us, input, woken)) {
            break;
        }
        if (woken) {
            // The signals' flags stay set for the first wait to act on.
            drain_wake_pipe();
            if (exit_requested()) {
                break;
            }
        }
        if (input && read_input(false).gone) {
            break;
        }
    }
    term.profile = caller_profile(term.answers, phosphor);
}

}  // namespace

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
    line.entered = 1;
    set_caller_leave_bytes(false);
    probe_terminal(phosphor);
    set_caller_leave_bytes(term.profile.mouse);
    // Autowrap off: the bottom-right cell is written without scrolling.
    write_framed(std::string(clear_screen) + std::string(autowrap.off) +
                 std::string(term.profile.mouse ? mouse_reporting.on : ""));
    term.shown.valid = false;
    term.presented_writes = ~static_cast<uint64_t>(0);
    return {};
}

}  // namespace terminal
