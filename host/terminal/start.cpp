// The terminal host's start and its end: the terminal checked and taken,
// the seam installed, and the one way out that gives everything back.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/host.h"
#include "host/kit/kit.h"
#include "host/terminal/answers.h"
#include "host/terminal/cp437.h"
#include "host/terminal/reads.h"
#include "host/terminal/show.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/tty.h"
#include "host/terminal/waits.h"

namespace terminal {

TerminalHost term;

namespace {

// How long the start waits for the terminal's answers to its questions: a
// terminal that stays silent holds it no longer.
constexpr int64_t answers_bound_us = 500'000;

int poll_ms(int64_t left_us) {
    return static_cast<int>(std::min<int64_t>(left_us / 1000 + 1, 1'000'000));
}

// Asks the terminal what only it can say, where it may be asked, and waits
// for the answers, a moment at most; keys typed meanwhile are kept, signals
// acted on.
void ask_terminal(bool ask_colour) {
    if (!can_be_asked({std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY"),
                       std::getenv("TERM_PROGRAM")})) {
        return;
    }
    write_all(questions(ask_colour));
    const int64_t until_us = host::monotonic_us() + answers_bound_us;
    while (!term.answers.complete && tty.entered) {
        const int64_t left_us = until_us - host::monotonic_us();
        if (left_us <= 0) {
            break;
        }
        pollfd p[2] = {{tty.in, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
        if (poll(p, 2, poll_ms(left_us)) <= 0) {
            continue;
        }
        if (p[1].revents) {
            handle_signals();
        }
        if (p[0].revents) {
            take_input(true);
        }
    }
}

void host_speaker(int64_t at_us, uint16_t divisor) {
    kit::forward_speaker(term.speaker, at_us, divisor);
}

void host_console_line(std::string_view text) {
    kit::keep_console_line(term.console_lines, text);
}

[[noreturn]] void host_exit(int code) {
    // Nothing interrupts the way out, nor ends it another way: not a second
    // SIGTERM, nor a Ctrl-\ or Ctrl-Z typed once the shell's modes are back.
    ignore_all_signals();
    kit::close_speaker(term.speaker);
    if (tty.in >= 0) {
        put_size_back();
        // The console's lines (the break key's "^C", a fatal error) were
        // written on the emulated screen; the user sees them here too.
        std::string lines;
        for (const std::string& line : term.console_lines.lines) {
            lines += cp437_to_utf8(line) + "\r\n";
        }
        leave_terminal(term.unsent, lines);
        term.unsent.clear();
    }
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace

int start_host(int input_fd, int output_fd, const HostOptions& options) {
    if (input_fd < 0 || output_fd < 0 || !isatty(input_fd) || !isatty(output_fd) ||
        tcgetattr(input_fd, &tty.saved) != 0) {
        std::fputs("tarnwell: needs an interactive terminal\n", stderr);
        return 1;
    }
    // A terminal that cannot place its cursor is told so before anything is
    // sent to it.
    const TerminalEntry entry = read_terminal_entry(output_fd);
    if (const std::string why = unusable_terminal(std::getenv("TERM"), entry); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // Started in the background: stop before touching the terminal, as full-
    // screen programs do, and go on once brought forward.
    for (int tries = 0; tcgetpgrp(input_fd) != getpgrp() && tries < 3; ++tries) {
        raise(SIGTTOU);
    }
    if (tcgetpgrp(input_fd) != getpgrp()) {
        std::fputs("tarnwell: needs the terminal in the foreground\n", stderr);
        return 1;
    }
    const bool utf8 = locale_is_utf8();
    term.output = output_for(entry, std::getenv("COLORTERM"), std::getenv("XTERM_VERSION"),
                             std::getenv("TERM"), utf8, options.cp437);
    term.output.phosphor = options.phosphor;
    // Keys come in the locale's character set too.
    if (!utf8) {
        term.decoder.high_bytes = locale_high_bytes();
    }
    tty.in = input_fd;
    tty.out = output_fd;
    host::install_host({host_now_us, host_present, host_wait, host::real_loop_count_ns,
                        host_speaker, host::local_date, host_console_line, host_exit});
    // Both flags are read before either changes: the two may be one open file
    // (one descriptor, or the shell's standard input and output).
    tty.in_flags = fcntl(tty.in, F_GETFL);
    tty.out_flags = fcntl(tty.out, F_GETFL);
    open_wake_pipe();
    set_leave_bytes(0);
    install_signals();
    if (!enter_terminal()) {
        std::fputs("tarnwell: needs an interactive terminal\n", stderr);
        return 1;
    }
    ask_terminal(term.output.colours != ColourMode::truecolor);
    if (options.sound) {
        kit::open_speaker(term.speaker, options.speaker_program);
    }
    return 0;
}

uint64_t keys_dropped() {
    return term.keys.dropped;
}

}  // namespace terminal
