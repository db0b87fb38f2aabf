// The terminal host: the emulated PC's screen, keyboard, mouse and speaker in
// the user's terminal. All terminal I/O goes through the descriptors it is
// handed (main opens /dev/tty), so standard output and error may be redirected. This file owns the
// descriptors, the terminal modes and the signals; what the bytes mean is the writer's and the
// decoder's business.
#include "host/terminal/host.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/machine.h"
#include "console/services.h"
#include "host/terminal/cp437.h"
#include "host/terminal/decoder.h"
#include "host/terminal/mouse.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/writer.h"

#include "host/speaker/audio.h"

namespace {

using namespace terminal;

// Alternate screen; mouse buttons and any motion, reported in SGR form.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?1000h\x1b[?1003h\x1b[?1006h";
// Everything switched back: synchronized output, pen, mouse, cursor style and
// visibility, the normal screen.
constexpr char leave_sequence[] =
    "\x1b[?2026l\x1b[0m\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[0 q\x1b[?25h\x1b[?1049l";

// Keys decoded but not yet in the emulated keyboard buffer (it holds only a
// few). While it is full the terminal is not read, so a paste waits in the
// kernel's buffer and neither memory nor the program suffers.
constexpr size_t queue_limit = 4096;
constexpr size_t console_lines_kept = 8;

struct TerminalHost {
    int in = -1, out = -1;  // the terminal, as handed to start_host (may be one descriptor)
    int in_flags = -1, out_flags = -1;    // their file status flags as found
    int wake_read = -1, wake_write = -1;  // the signal handlers' self-pipe
    termios saved{};
    bool entered = false;       // raw mode and the alternate screen are on
    bool hung_up = false;       // the terminal is gone: write nothing more
    bool input_unseen = false;  // input came in a wait that did not end on it
    Output output;              // how the terminal is written to
    int columns = 80, rows = 25;
    Shown shown;
    Screen screen;
    uint64_t presented_writes = ~static_cast<uint64_t>(0);
    Decoder decoder;
    std::deque<InputEvent> keys;
    MouseTracker mouse;
    std::vector<std::string> console_lines;
    bool audio = false;
    // Machine time stands still while the PC cannot be shown (the terminal
    // too small, the program stopped or in the background): the time it
    // stood is left out of the clock.
    int64_t stood_still_us = 0;
    // The size the terminal was asked to grow from, to put it back at the end.
    int grown_from_columns = 0, grown_from_rows = 0;
};

TerminalHost term;

volatile sig_atomic_t got_interrupt = 0, got_terminate = 0, got_hangup = 0;
volatile sig_atomic_t got_resize = 0, got_stop = 0, got_continue = 0;

int64_t real_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

bool in_foreground() {
    return tcgetpgrp(term.in) == getpgrp();
}

void wake() {
    if (term.wake_write >= 0) {
        char b = 0;
        [[maybe_unused]] ssize_t n = write(term.wake_write, &b, 1);
    }
}

void on_signal(int sig) {
    int saved_errno = errno;
    switch (sig) {
        case SIGINT:
            got_interrupt = 1;
            break;
        case SIGTERM:
            got_terminate = 1;
            break;
        case SIGHUP:
            got_hangup = 1;
            break;
        case SIGWINCH:
            got_resize = 1;
            break;
        case SIGTSTP:
            got_stop = 1;
            break;
        case SIGCONT:
            got_continue = 1;
            break;
    }
    wake();
    errno = saved_errno;
}

// A crash: give the terminal back with async-signal-safe calls only, then let
// the signal take its default course.
void on_crash(int sig) {
    if (term.entered && term.in >= 0) {
        [[maybe_unused]] ssize_t n = write(term.out, leave_sequence, sizeof leave_sequence - 1);
        tcsetattr(term.in, TCSANOW, &term.saved);
    }
    if (term.in >= 0) {
        fcntl(term.in, F_SETFL, term.in_flags);
        fcntl(term.out, F_SETFL, term.out_flags);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT}) {
        sigaction(sig, &sa, nullptr);
    }
    sa.sa_handler = on_crash;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);  // restoring the modes from the background must not stop us
}

void write_all(const char* data, size_t size) {
    while (size > 0 && !term.hung_up && term.out >= 0) {
        ssize_t n = write(term.out, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A terminal that is slow to take output (a stalled link) is
            // waited for however long it takes: it is still there. Only a
            // signal that ends the program gives the write up.
            if (got_terminate || got_hangup) {
                term.hung_up = true;
                break;
            }
            pollfd p{term.out, POLLOUT, 0};
            if (poll(&p, 1, -1) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                term.hung_up = true;
            }
        } else {
            term.hung_up = true;
        }
    }
}

void write_all(std::string_view s) {
    write_all(s.data(), s.size());
}

void read_size() {
    winsize ws{};
    if (ioctl(term.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        term.columns = ws.ws_col;
        term.rows = ws.ws_row;
    }
}

int needed_rows() {
    return std::max<int>(25, console::screen_rows_of_mode());
}

bool too_small() {
    return term.columns < screen_columns || term.rows < needed_rows();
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
    const std::string ask = "\x1b[8;" + std::to_string(std::max(term.rows, needed_rows())) + ";" +
                            std::to_string(std::max(term.columns, screen_columns)) + "t";
    write_all(ask);
    const int64_t until_us = real_us() + 300'000;
    while (too_small() && real_us() < until_us) {
        pollfd p{term.wake_read, POLLIN, 0};
        poll(&p, 1, 20);
        read_size();
    }
}

// Gives the terminal back the size it had before it was asked to grow.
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
    termios raw = term.saved;
    // No echo, no line editing, no signals from keys (Ctrl-C arrives as a
    // byte, the PC's break key), no flow control, no output processing.
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(term.in, TCSAFLUSH, &raw) != 0) {
        return false;
    }
    fcntl(term.in, F_SETFL, term.in_flags | O_NONBLOCK);
    fcntl(term.out, F_SETFL, term.out_flags | O_NONBLOCK);
    term.entered = true;
    write_all(enter_sequence, sizeof enter_sequence - 1);
    read_size();
    ask_to_grow();
    term.shown = Shown{};
    term.presented_writes = ~static_cast<uint64_t>(0);
    return true;
}

// Leaves the terminal as it was found: the modes switched back, and the
// input still in flight (mouse reports above all) read away so none of it
// reaches the shell. A device status request marks the end of it.
void leave_terminal() {
    if (!term.entered) {
        return;
    }
    write_all(leave_sequence, sizeof leave_sequence - 1);
    if (!term.hung_up) {
        write_all("\x1b[6n", 4);
        int64_t until_us = real_us() + 200'000;
        std::string tail;
        for (;;) {
            int64_t left_us = until_us - real_us();
            if (left_us <= 0) {
                break;
            }
            pollfd p{term.in, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left_us / 1000) + 1) <= 0) {
                break;
            }
            char buf[256];
            ssize_t n = read(term.in, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            tail.append(buf, static_cast<size_t>(n));
            size_t esc = tail.rfind("\x1b[");
            if (esc != std::string::npos && tail.find('R', esc) != std::string::npos) {
                break;
            }
            if (tail.size() > 64) {
                tail.erase(0, tail.size() - 16);
            }
        }
    }
    tcsetattr(term.in, TCSAFLUSH, &term.saved);
    fcntl(term.in, F_SETFL, term.in_flags);
    fcntl(term.out, F_SETFL, term.out_flags);
    term.entered = false;
}

// Hands decoded keys to the emulated keyboard while it has room. True when
// any went in.
bool deliver_keys() {
    bool any = false;
    while (!term.keys.empty()) {
        const InputEvent& e = term.keys.front();
        if (!console::keyboard_put_key(e.character, e.scan_code)) {
            break;
        }
        term.keys.pop_front();
        any = true;
    }
    return any;
}

// Acts on decoded events: keys join the queue in order, the break key and the
// mouse reach the machine at once. True when the machine saw new input.
bool take_events(std::vector<InputEvent>& events) {
    bool any = false;
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::key:
                // Never dropped: take_input reads no more bytes than there is
                // room for, so the queue stays within its limit.
                term.keys.push_back(e);
                break;
            case InputEvent::Kind::suspend:
                // Acted on with the signals, as a SIGTSTP from outside is.
                got_stop = 1;
                wake();
                break;
            case InputEvent::Kind::break_key:
                console::press_break();
                any = true;
                break;
            case InputEvent::Kind::mouse: {
                uint64_t before = console::mouse_change_count();
                MouseChange m = track_mouse(term.mouse, e.mouse);
                if (m.dx_pixels || m.dy_pixels) {
                    console::mouse_move(m.dx_pixels, m.dy_pixels);
                }
                if (m.buttons_changed) {
                    console::mouse_set_buttons(m.left, m.right);
                }
                any |= console::mouse_change_count() != before;
                break;
            }
        }
    }
    events.clear();
    return deliver_keys() || any;
}

// Reads what the terminal has sent, without waiting. True when the machine
// saw new input.
bool take_input() {
    std::vector<InputEvent> events;
    bool any = deliver_keys();
    // A terminal that failed a write is gone: its input has ended too.
    if (term.hung_up) {
        host::exit(129);
    }
    for (int reads = 0; reads < 16 && term.keys.size() < queue_limit; ++reads) {
        // A byte decodes to one key at most (a sequence to fewer), so reading
        // only as many bytes as the queue has room for loses none of a paste.
        char buf[4096];
        size_t room = std::min(sizeof buf, queue_limit - term.keys.size());
        ssize_t n = read(term.in, buf, room);
        if (n > 0) {
            decode(term.decoder, std::string_view(buf, static_cast<size_t>(n)), host::now_us(),
                   events);
            any |= take_events(events);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The end of the terminal's input: the user is gone.
            term.hung_up = true;
            host::exit(129);
        }
        break;
    }
    expire(term.decoder, host::now_us(), events);
    any |= take_events(events);
    return any;
}

void drain_wake_pipe() {
    char buf[64];
    while (read(term.wake_read, buf, sizeof buf) > 0) {
    }
}

void present_frame(bool force) {
    if (!term.entered) {
        return;
    }
    Screen& s = term.screen;
    int rows = console::screen_rows_of_mode();
    s.rows = rows < 1 ? 1 : rows > max_screen_rows ? max_screen_rows : rows;
    uint16_t segment = console::visible_segment();
    for (int i = 0; i < s.rows * screen_columns; ++i) {
        s.cells[static_cast<size_t>(i)] =
            console::read_video_word({segment, static_cast<uint16_t>(i * 2)});
    }
    s.cursor_column = console::cursor_column();
    s.cursor_row = console::cursor_row();
    s.monochrome = console::video_mode() == 7;
    s.cursor = cursor_shape(console::cursor_start_line(), console::cursor_end_line(),
                            console::video_mode() == 7);
    if (force) {
        term.shown.valid = false;
    }
    std::string bytes = render_frame(s, term.columns, term.rows, term.output, term.shown);
    write_all(bytes);
    term.presented_writes = console::video_write_count();
}

// Signals noted by the handlers, acted on here, outside them. True when the
// machine saw new input (the break key).
bool handle_signals() {
    drain_wake_pipe();
    bool any = false;
    if (got_terminate) {
        host::exit(143);
    }
    if (got_hangup) {
        host::exit(129);
    }
    if (got_interrupt) {
        got_interrupt = 0;
        console::press_break();
        any = true;
    }
    if (got_stop) {
        got_stop = 0;
        leave_terminal();
        signal(SIGTSTP, SIG_DFL);
        // The machine's clock does not count the time it is stopped.
        const int64_t stopped_at_us = real_us();
        raise(SIGTSTP);  // stops here until SIGCONT
        term.stood_still_us += real_us() - stopped_at_us;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTSTP, &sa, nullptr);
        got_continue = 1;
    }
    if (got_continue) {
        got_continue = 0;
        // Back from a stop. Left through SIGTSTP, the shell's modes are now the
        // ones to give back at the end; stopped from outside, the shell may
        // have changed ours. Either way: take the terminal again, redraw whole;
        // but only in the foreground (continued in the background, the PC
        // stands still until it is brought forward).
        if (in_foreground()) {
            if (!term.entered) {
                tcgetattr(term.in, &term.saved);
            }
            enter_terminal();
            present_frame(true);
        } else if (term.entered) {
            leave_terminal();
        }
    }
    if (got_resize) {
        got_resize = 0;
        read_size();
        present_frame(true);
    }
    return any;
}

// While the PC cannot be shown (the terminal too small for it, or the
// program in the background) it stands still: its clock, its delays and its
// key reads wait, with the time left out of its clock, and the keys typed
// meanwhile are kept for it. The size notice names Ctrl-C, which ends the
// program here as the break key does.
void stand_still() {
    if (term.entered && !too_small()) {
        return;
    }
    const int64_t from_us = real_us();
    while (!term.entered || too_small()) {
        if (console::break_pending()) {
            console::keyboard_clear();
            console::write_console_line("^C");
            host::exit(255);
        }
        if (term.entered) {
            present_frame(false);
        }
        // In the background the terminal is not read: only signals wake it.
        pollfd fds[2] = {{term.wake_read, POLLIN, 0}, {term.in, POLLIN, 0}};
        ppoll(fds, term.entered ? 2 : 1, nullptr, nullptr);
        handle_signals();
        if (term.entered) {
            take_input();
        }
    }
    term.stood_still_us += real_us() - from_us;
}

}  // namespace

// ---- The seam ----------------------------------------------------------------------

namespace {

int64_t host_now_us() {
    return real_us() - term.stood_still_us;
}

void host_present() {
    if (!term.entered) {
        return;
    }
    // The cursor moves without a video write, so it is compared on its own.
    const Screen& s = term.screen;
    bool cursor_same =
        s.cursor_column == console::cursor_column() && s.cursor_row == console::cursor_row() &&
        s.cursor == cursor_shape(console::cursor_start_line(), console::cursor_end_line(),
                                 console::video_mode() == 7);
    if (term.presented_writes == console::video_write_count() && cursor_same) {
        return;
    }
    present_frame(false);
}

void host_wait(int64_t deadline_us, bool wake_on_input) {
    // Input that reached the machine in a wait that did not end on it (a poll
    // of the keyboard, a pause) is still new to the program: the next wait
    // for input ends on it at once, or a mouse change the program had not
    // looked at yet would wait for the next report.
    bool arrived = term.input_unseen;
    arrived |= handle_signals();
    arrived |= take_input();
    stand_still();
    for (;;) {
        if (wake_on_input && arrived) {
            term.input_unseen = false;
            return;
        }
        int64_t now = host_now_us();
        if (now >= deadline_us) {
            term.input_unseen = arrived;
            return;
        }
        // A lone Esc or a broken sequence times out on its own deadline.
        int64_t until_us = std::min(deadline_us, decoder_deadline(term.decoder));
        pollfd fds[2] = {{term.wake_read, POLLIN, 0}, {term.in, POLLIN, 0}};
        nfds_t count = term.keys.size() < queue_limit ? 2 : 1;
        timespec ts{};
        timespec* timeout = nullptr;
        if (until_us != host::forever) {
            int64_t left_us = until_us > now ? until_us - now : 0;
            ts.tv_sec = static_cast<time_t>(left_us / 1'000'000);
            ts.tv_nsec = (left_us % 1'000'000) * 1000;
            timeout = &ts;
        }
        ppoll(fds, count, timeout, nullptr);
        arrived |= handle_signals();
        arrived |= take_input();
        stand_still();
    }
}

int64_t host_loop_count_ns() {
    return 3000;
}

void host_speaker(int64_t at_us, uint16_t divisor) {
    if (term.audio) {
        speaker::speaker_event(at_us, divisor);
    }
}

console::Date host_today() {
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
            static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_wday)};
}

void host_console_line(std::string_view text) {
    if (term.console_lines.size() == console_lines_kept) {
        term.console_lines.erase(term.console_lines.begin());
    }
    term.console_lines.emplace_back(text);
}

[[noreturn]] void host_exit(int code) {
    if (term.audio) {
        speaker::close_output();
    }
    if (term.in >= 0) {
        put_size_back();
        leave_terminal();
        // The console's lines (the break key's "^C", a fatal error) were
        // written on the emulated screen; the user sees them here too.
        for (const std::string& line : term.console_lines) {
            std::string text = terminal::cp437_to_utf8(line) + "\n";
            write_all(text);
        }
        fcntl(term.in, F_SETFL, term.in_flags);
        fcntl(term.out, F_SETFL, term.out_flags);
    }
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace

namespace terminal {

int start_host(int input_fd, int output_fd, const HostOptions& options) {
    if (input_fd < 0 || output_fd < 0 || !isatty(input_fd) || !isatty(output_fd) ||
        tcgetattr(input_fd, &term.saved) != 0) {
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
    // Keys come in the locale's character set too.
    if (!utf8) {
        term.decoder.high_bytes = locale_high_bytes();
    }
    term.output.phosphor = options.phosphor;
    term.in = input_fd;
    term.out = output_fd;
    host::install_host({host_now_us, host_present, host_wait, host_loop_count_ns, host_speaker,
                        host_today, host_console_line, host_exit});
    // Neither descriptor may block the machine: reads and writes wait in ppoll.
    // Both flags are read first: the two may be one open file (one descriptor,
    // or the shell's standard input and output).
    term.in_flags = fcntl(term.in, F_GETFL);
    term.out_flags = fcntl(term.out, F_GETFL);
    int pipe_fds[2];
    if (pipe(pipe_fds) == 0) {
        for (int fd : pipe_fds) {
            fcntl(fd, F_SETFL, O_NONBLOCK), fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        term.wake_read = pipe_fds[0];
        term.wake_write = pipe_fds[1];
    }
    install_signals();
    if (!enter_terminal()) {
        std::fputs("tarnwell: needs an interactive terminal\n", stderr);
        return 1;
    }
    term.audio = options.sound && speaker::open_output();
    return 0;
}

}  // namespace terminal
