#include "host/terminal/caller.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/seam.h"
#include "host/callers/connection.h"
#include "host/callers/probe.h"
#include "host/terminal/reads.h"
#include "host/terminal/show.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/tty.h"
#include "host/terminal/waits.h"

namespace terminal {

namespace {

// How long the start waits for the terminal's answers to the probe: a
// terminal that stays silent is taken as showing code page 437.
constexpr int64_t probe_bound_us = 1'000'000;

// The screen cleared in the terminal's own colours, autowrap off.
constexpr char enter_sequence[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?7l";
// Mouse buttons and any motion, reported in SGR form.
constexpr char mouse_sequence[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";

// The offers, the probe, and what the terminal said to it. Keys typed
// meanwhile are kept for the program.
void probe_terminal(console::Phosphor phosphor) {
    write_verbatim(callers::open_connection(term.transport));
    write_all(callers::probe_request());
    std::string came;
    callers::ProbeAnswers answers;
    const int64_t until_us = host::monotonic_us() + probe_bound_us;
    bool input = false, woken = false;
    while (!answers.device_attributes && tty.entered && !tty.hung_up &&
           wait_for_input_or_wake(tty.in, until_us, input, woken)) {
        if (woken) {
            // The signals' flags stay set for the first wait to act on.
            drain_wake_pipe();
            if (exit_requested()) {
                break;
            }
        }
        if (!input) {
            continue;
        }
        char buf[1024];
        const ssize_t n = read(tty.in, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            tty.hung_up = 1;
            break;
        }
        if (n > 0) {
            const callers::Came from =
                callers::take_from(term.transport, std::string_view(buf, static_cast<size_t>(n)));
            if (!from.replies.empty()) {
                write_verbatim(from.replies);
            }
            if (from.size.columns > 0 && from.size.rows > 0) {
                term.columns = from.size.columns;
                term.rows = from.size.rows;
            }
            if (from.hang_up) {
                tty.hung_up = 1;
                break;
            }
            came += from.input;
        }
        answers = callers::scan_answers(came);
    }
    term.profile = caller_profile({answers.cursor_column, answers.cterm, answers.mouse}, phosphor);
    take_typed(answers.rest);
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
    term.columns = 80;
    term.rows = 25;
    // Neither descriptor may block the machine: reads and writes wait in ppoll.
    fcntl(tty.in, F_SETFL, tty.in_flags | O_NONBLOCK);
    fcntl(tty.out, F_SETFL, tty.out_flags | O_NONBLOCK);
    tty.entered = 1;
    tty.caller = 1;
    set_caller_leave_bytes(false);
    probe_terminal(phosphor);
    set_caller_leave_bytes(term.profile.mouse);
    write_all(std::string(enter_sequence) + (term.profile.mouse ? mouse_sequence : ""));
    term.shown.valid = false;
    term.presented_writes = ~static_cast<uint64_t>(0);
    return {};
}

}  // namespace terminal
