// The terminal host's start and its end: the terminal checked and taken,
// the seam installed, and the one way out that gives everything back.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "console/cp437.h"
#include "console/seam.h"
#include "host/callers/caller_log.h"
#include "host/kit/kit.h"
#include "host/terminal/answers.h"
#include "host/terminal/caller.h"
#include "host/terminal/caller_answers.h"
#include "host/terminal/line.h"
#include "host/terminal/pictures.h"
#include "host/terminal/reads.h"
#include "host/terminal/show.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/tones.h"
#include "host/terminal/waits.h"
#include "host/terminal/writes.h"

namespace terminal {

TerminalHost term;

namespace {

// Asks the terminal what only it can say, where it may be asked, and goes
// on at once: the answers are acted on whenever they come (reads.cpp), over
// a slow link after the first frame. The first frame is drawn in text, and
// where the answers say the terminal shows pictures the screen is drawn
// again whole in pictures over it. Until the terminal has said which cursor
// style it has, the host leaves the style as it is; one that cannot be asked
// gets its default back at the end.
void ask_terminal(bool ask_colour) {
    if (!can_be_asked({std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY"),
                       std::getenv("TERM_PROGRAM")})) {
        term.cursor_style_known = true;
        set_leave_bytes(0);
        return;
    }
    write_framed(questions(ask_colour, term.pictures.draw != nullptr));
}

// Why a caller's session ended, for its line in the log.
std::string end_reason(int code) {
    if (!term.end_why.empty()) {
        return term.end_why;
    }
    switch (code) {
        case 0:
            return "quit";
        case 129:
            return "hang-up";
        case 143:
            return "sigterm";
        case 255:
            return "break";
        default:
            return "exit-" + std::to_string(code);
    }
}

// The caller's session's one line on standard error (the journal's under
// systemd; never the caller's).
void log_caller(int code) {
    callers::CallerSummary summary;
    summary.address = term.address;
    summary.transport = callers::transport_name(term.transport);
    if (term.answers.complete || term.presented_writes != ~static_cast<uint64_t>(0)) {
        summary.terminal = term.profile.kind == ProfileKind::cterm         ? "cterm"
                           : term.profile.output.charset == Charset::cp437 ? "cp437"
                                                                           : "utf-8";
        summary.columns = term.columns;
        summary.rows = term.rows;
    }
    summary.bytes_in = term.bytes_in;
    summary.bytes_out = term.bytes_out;
    summary.duration_us = host::monotonic_us() - term.began_us;
    summary.end = end_reason(code);
    const std::string text = callers::caller_log_line(summary);
    (void)!write(2, text.data(), text.size());
}

void host_console_line(std::string_view text) {
    kit::keep_console_line(term.console_lines, text);
}

[[noreturn]] void host_exit(int code) {
    // Nothing interrupts the way out, nor ends it another way: not a second
    // SIGTERM, nor a Ctrl-\ or Ctrl-Z typed once the shell's modes are back.
    ignore_all_signals();
    kit::close_speaker(term.speaker);
    if (line.in >= 0) {
        put_size_back();
        // The console's lines (the break key's "^C", a fatal error) were
        // written on the emulated screen; the user sees them here too.
        std::string lines;
        for (const std::string& text : term.console_lines.lines) {
            lines +=
                (term.profile.output.charset == Charset::cp437 ? text
                                                               : console::cp437_to_utf8(text)) +
                "\r\n";
        }
        if (const std::string note = pictures_note(); !note.empty()) {
            lines += note + "\r\n";
        }
        if (line.caller) {
            take_answers_due();
            set_caller_leave();
        }
        if (term.transport == callers::Transport::web) {
            leave_web_caller(term.unsent, lines);
        } else {
            std::string framed;
            callers::put_on(term.transport, lines, framed);
            leave_terminal(term.unsent, framed);
        }
        term.unsent.clear();
    }
    if (term.transport != callers::Transport::terminal) {
        log_caller(code);
    }
    // A normal end (not _exit): what the program holds is let go as a
    // program's is, and the sanitizers' leak check runs.
    std::exit(code);
}

// ---- The start: a chain of steps, each refusing with the line to show or
// going on; a refusal undoes what the steps before it did. -------------------

constexpr char not_interactive[] = "tarnwell: needs an interactive terminal";

struct Start {
    int input_fd, output_fd;
    const HostOptions& options;
};

// A caller's connection, not a terminal.
std::string check_caller(const Start& start) {
    return check_connection(start.options.transport, start.input_fd, start.output_fd);
}

// Both descriptors a terminal whose modes can be read (kept to give back).
std::string check_interactive(const Start& start) {
    if (start.input_fd < 0 || start.output_fd < 0 || !isatty(start.input_fd) ||
        !isatty(start.output_fd) || tcgetattr(start.input_fd, &line.saved) != 0) {
        return not_interactive;
    }
    return {};
}

// A terminal that cannot place its cursor is told so before anything is
// sent to it. Otherwise its entry and the locale say how to write to it.
std::string choose_output(const Start& start) {
    const TerminalEntry entry = read_terminal_entry(start.output_fd);
    if (std::string why = unusable_terminal(std::getenv("TERM"), entry); !why.empty()) {
        return why;
    }
    const bool utf8 = locale_is_utf8();
    Output output = output_for(entry, std::getenv("COLORTERM"), std::getenv("XTERM_VERSION"),
                               std::getenv("TERM"), utf8, start.options.cp437);
    output.phosphor = start.options.phosphor;
    term.profile = local_profile(output, start.options.mouse);
    if (output.charset == Charset::line_drawing) {
        set_leave_line_drawing(output.leave_line_drawing);
    }
    term.pictures.draw = start.options.draw_pc;
    // Keys come in the locale's character set too.
    if (!utf8) {
        term.decoder.high_bytes = locale_high_bytes();
    }
    return {};
}

// Started in the background: stop before touching the terminal, as full-
// screen programs do, and go on once brought forward.
std::string come_forward(const Start& start) {
    // The whole process group, so that a parent in the job (sh -c, make)
    // stops with it and fg continues them both.
    for (int tries = 0; tcgetpgrp(start.input_fd) != getpgrp() && tries < 3; ++tries) {
        kill(0, SIGTTOU);
    }
    if (tcgetpgrp(start.input_fd) != getpgrp()) {
        return "tarnwell: needs the terminal in the foreground";
    }
    return {};
}

// The seam's calls installed, the descriptors taken (descriptions of the
// host's own where they can be, line.h), the signals taken (the ending ones
// give the terminal back from now on).
std::string take_signals(const Start& start) {
    take_lines(start.input_fd, start.output_fd);
    host::install_host({host_now_us, host_present, host_wait, host::real_loop_count_ns,
                        host_speaker, host::local_date, host_console_line, host_exit});
    // Without the pipe a signal wakes no wait at once, but is still seen.
    open_wake_pipe();
    set_leave_bytes(-1);
    install_signals();
    return {};
}

// Raw mode, the alternate screen, mouse reporting.
std::string take_terminal(const Start&) {
    return enter_terminal() ? std::string() : not_interactive;
}

// The caller's connection taken: telnet, the probe, the caller's profile.
std::string take_caller(const Start& start) {
    // A caller's terminal is not asked for its cursor style: the PC's is shown.
    term.cursor_style_known = true;
    // The browser's page may show the PC's pixels; a BBS terminal is shown text.
    if (start.options.transport == callers::Transport::web) {
        term.pictures.draw = start.options.draw_pc;
    }
    term.idle_us = start.options.idle_us;
    term.music_allowed = start.options.music;
    return take_connection(start.options.transport, start.options.door, start.options.phosphor,
                           start.options.proxied, start.options.facts);
}

// The end of a door's minutes, and how the program is ended then; a
// caller's session began as its connection was taken, a local user's now
// (the time's warning counts from it).
std::string start_clock(const Start& start) {
    term.end_at_us = start.options.end_at_us;
    term.time_up = start.options.time_up;
    if (term.began_us == 0) {
        term.began_us = host::monotonic_us();
    }
    return {};
}

// The terminal's answers, then the speaker.
std::string ask_and_listen(const Start& start) {
    ask_terminal(term.profile.output.colours != ColourMode::truecolor);
    if (start.options.sound) {
        kit::open_speaker(term.speaker, start.options.speaker_program);
    }
    return {};
}

struct StartStep {
    std::string (*take)(const Start& start);
};

constexpr StartStep start_steps[] = {
    {check_interactive}, {choose_output},  {come_forward}, {take_signals},
    {take_terminal},     {ask_and_listen}, {start_clock},
};

// A caller's: no terminal to check, take or ask; no speaker but the music.
constexpr StartStep caller_steps[] = {
    {check_caller},
    {take_signals},
    {take_caller},
    {start_clock},
};

// The one undo of a start refused: what the steps did, given back.
void undo_start() {
    if (line.entered) {
        leave_terminal();
    }
    uninstall_signals();
    close_wake_pipe();
    let_lines_go();
    line = Line{};
    term = TerminalHost{};
}

}  // namespace

int start_host(int input_fd, int output_fd, const HostOptions& options) {
    const Start start{input_fd, output_fd, options};
    for (const StartStep& step : options.transport != callers::Transport::terminal
                                     ? std::span<const StartStep>(caller_steps)
                                     : std::span<const StartStep>(start_steps)) {
        if (const std::string refusal = step.take(start); !refusal.empty()) {
            undo_start();
            std::fprintf(stderr, "%s\n", refusal.c_str());
            return 1;
        }
    }
    return 0;
}

uint64_t keys_dropped() {
    return term.keys.dropped;
}

}  // namespace terminal
