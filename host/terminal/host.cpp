// The terminal host: the emulated PC's screen, keyboard, mouse and speaker in
// the user's terminal. All terminal I/O goes through the descriptors it is
// handed (main opens /dev/tty), so standard output and error may be
// redirected. This file owns the descriptors, the terminal modes and the
// signals; what the bytes mean is the writer's and the decoder's business.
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

#include "console/cp437.h"
#include "console/host.h"
#include "console/machine.h"
#include "console/services.h"
#include "host/terminal/answers.h"
#include "host/terminal/decoder.h"
#include "host/terminal/mouse.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/writer.h"

#include "host/speaker/audio.h"

namespace {

using namespace terminal;

// Alternate screen; mouse buttons and any motion, reported in SGR form.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?1000h\x1b[?1003h\x1b[?1006h";
// Everything switched back: synchronized output, pen, mouse, cursor style
// (as the terminal had it, or its default) and visibility, the normal screen.
constexpr char leave_before_style[] =
    "\x1b[?2026l\x1b[0m\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[";
constexpr char leave_after_style[] = " q\x1b[?25h\x1b[?1049l";
// How long the start waits for the terminal's answers to its questions: a
// terminal that stays silent holds it no longer.
constexpr int64_t answers_bound_us = 500'000;
// The terminal answers it only once it has read everything before it.
constexpr char position_request[] = "\x1b[6n";

// Keys decoded but not yet in the emulated keyboard buffer (it holds only a
// few). While the program takes keys the terminal is read only as far as the
// queue has room, so a paste waits in the kernel's buffer. While it takes none
// (a button held, a long pause) the terminal is read on all the same, so that
// the mouse and the break key are never stuck behind keys: the keys then
// queue up to the limit, and those beyond it are dropped and counted.
constexpr size_t queue_room = 4096;
constexpr size_t queue_limit = 65536;
constexpr size_t console_lines_kept = 8;
// How long giving the terminal back may wait for it to take the last bytes
// and answer: a terminal that has stopped reading does not hold the exit.
constexpr int64_t leave_bound_us = 1'500'000;

struct QueuedKey {
    uint8_t character = 0, scan_code = 0;
};

struct TerminalHost {
    int in = -1, out = -1;  // the terminal, as handed to start_host (may be one descriptor)
    int in_flags = -1, out_flags = -1;    // their file status flags as found
    int wake_read = -1, wake_write = -1;  // the signal handlers' self-pipe
    termios saved{};                      // the modes to give back
    termios raw{};                        // the modes the host sets
    // Raw mode and the alternate screen are on. Read by the handler of the
    // signals that end the program.
    volatile sig_atomic_t entered = 0;
    bool modes_given_back = false;  // left for a stop: the shell may change its modes meanwhile
    // Continued in the background: the terminal is the shell's, neither read
    // nor written until the job is in the foreground again.
    bool away = false;
    // Gone into the background without leaving (stopped from outside): the
    // host's modes and sequences may still be on the terminal.
    volatile sig_atomic_t stranded = 0;
    bool hung_up = false;       // the terminal is gone: write nothing more
    bool input_unseen = false;  // input came in a wait that did not end on it
    Output output;              // how the terminal is written to
    int columns = 80, rows = 25;
    Shown shown;
    console::TextScreen screen;
    uint64_t presented_writes = ~static_cast<uint64_t>(0);
    Decoder decoder;
    std::deque<QueuedKey> keys;
    uint64_t keys_dropped = 0;
    MouseTracker mouse;
    std::vector<std::string> console_lines;
    // Output a write gave up when the program was told to end: the rest of a
    // frame, sent first when the terminal is left so the terminal's parser is
    // not left inside a sequence.
    std::string unsent;
    bool audio = false;
    // Machine time stands still while the PC cannot be shown (the terminal
    // too small, the program stopped or in the background): the time it
    // stood is left out of the clock.
    int64_t stood_still_us = 0;
    // The size the terminal was asked to grow from, to put it back at the end.
    int grown_from_columns = 0, grown_from_rows = 0;
    Answers answers;  // what the terminal said at the start
    // The bytes that give the terminal back, in two copies: one is made
    // while the other is in use, so the handler of the ending signals never
    // reads one half written.
    char leave[2][96] = {};
    size_t leave_size[2] = {};
    volatile sig_atomic_t leave_copy = 0;
};

TerminalHost term;

volatile sig_atomic_t got_interrupt = 0, got_terminate = 0, got_hangup = 0;
volatile sig_atomic_t got_resize = 0, got_stop = 0, got_continue = 0;

// The signals whose default ends the process and that the program does not
// act on otherwise: a crash, a limit reached, a signal nobody meant for it.
// Each gives the terminal back, then ends the process by that signal.
// SIGPIPE stays ignored: a write to a closed pipe or socket (the sound
// server's) is an error of that write, not the end of the program.
const int ending_signals[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                              SIGSEGV, SIGUSR1,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

int poll_ms(int64_t left_us) {
    return static_cast<int>(std::min<int64_t>(left_us / 1000 + 1, 1'000'000));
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

bool exit_requested() {
    return got_terminate || got_hangup;
}

// The leave bytes with the cursor style to leave (0, the terminal's default,
// unless it said what it had).
void set_leave_bytes(int cursor_style) {
    const std::string bytes = leave_before_style + std::to_string(cursor_style) + leave_after_style;
    const int next = 1 - term.leave_copy;
    std::memcpy(term.leave[next], bytes.data(), bytes.size());
    term.leave_size[next] = bytes.size();
    term.leave_copy = next;
}

// ---- Giving the terminal back ------------------------------------------------------
// Everything here up to leave_terminal is async-signal-safe: the handler of
// the ending signals uses it.

// Writes within the deadline; false when the terminal did not take it all.
bool write_until(const char* data, size_t size, int64_t deadline_us) {
    while (size > 0) {
        ssize_t n = write(term.out, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            int64_t left_us = deadline_us - monotonic_us();
            if (left_us <= 0) {
                return false;
            }
            pollfd p{term.out, POLLOUT, 0};
            if (poll(&p, 1, poll_ms(left_us)) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

// Reads the terminal's input away up to its answer to the position request
// (ESC [ row ; column R), or until the deadline.
void await_position_report(int64_t deadline_us) {
    int state = 0;  // 0 outside, 1 after Esc, 2 inside ESC [
    for (;;) {
        int64_t left_us = deadline_us - monotonic_us();
        if (left_us <= 0) {
            return;
        }
        pollfd p{term.in, POLLIN, 0};
        if (poll(&p, 1, poll_ms(left_us)) <= 0) {
            continue;  // a signal, or the deadline: looked at above
        }
        if (!(p.revents & POLLIN)) {
            return;  // the terminal has gone
        }
        char buf[256];
        ssize_t n = read(term.in, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c == '\x1b') {
                state = 1;
            } else if (state == 1) {
                state = c == '[' ? 2 : 0;
            } else if (state == 2 && c == 'R') {
                return;
            } else if (state == 2 && !((c >= '0' && c <= '9') || c == ';')) {
                state = 0;
            }
        }
    }
}

void restore_flags() {
    fcntl(term.in, F_SETFL, term.in_flags);
    fcntl(term.out, F_SETFL, term.out_flags);
}

// The job's process group has the terminal (or the terminal cannot say).
bool in_foreground() {
    pid_t group = tcgetpgrp(term.in);
    return group < 0 || group == getpgrp();
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Ending while in the background with the host's modes stranded on the
// terminal: the sequences switched off all the same (no position request: the
// answer would be the shell's input), and the modes given back only if they
// are still the host's, not ones the shell has set meanwhile.
void leave_stranded() {
    write_until(term.leave[term.leave_copy], term.leave_size[term.leave_copy],
                monotonic_us() + leave_bound_us);
    termios now{};
    if (tcgetattr(term.in, &now) == 0 && same_modes(now, term.raw)) {
        tcsetattr(term.in, TCSANOW, &term.saved);
    }
    term.stranded = 0;
}

// Gives the terminal back as it was found, in an order that loses nothing.
// First every byte: the rest of a frame cut short, the leave sequence, the
// console's lines (with whole). Then a position request, whose answer comes
// only once the terminal has read all that came before it. The shell's modes
// last: until then a Ctrl-C, Ctrl-Z, Ctrl-\ or Ctrl-S typed is a byte like
// any other, and once they are back nothing is left unread that the kernel
// could discard (as it does on a signal key) or hold (on XOFF). Every wait is
// bounded together. Async-signal-safe without whole.
void leave_terminal(bool whole) {
    if (term.entered && !in_foreground()) {
        // In the background (the end came before the continue was seen):
        // the terminal is the shell's.
        restore_flags();
        term.entered = 0;
        term.stranded = 1;
    }
    if (!term.entered) {
        if (term.stranded && !term.hung_up) {
            leave_stranded();
        }
        return;
    }
    const int64_t deadline_us = monotonic_us() + leave_bound_us;
    // Output stopped by flow control would hold every byte.
    tcflow(term.out, TCOON);
    bool taken = !term.hung_up;
    if (whole && taken) {
        taken = write_until(term.unsent.data(), term.unsent.size(), deadline_us);
        term.unsent.clear();
    }
    taken = taken &&
            write_until(term.leave[term.leave_copy], term.leave_size[term.leave_copy], deadline_us);
    if (whole) {
        // The console's lines (the break key's "^C", a fatal error) were
        // written on the emulated screen; the user sees them here too.
        for (const std::string& line : term.console_lines) {
            std::string text = console::cp437_to_utf8(line) + "\r\n";
            taken = taken && write_until(text.data(), text.size(), deadline_us);
        }
    }
    taken = taken && write_until(position_request, sizeof position_request - 1, deadline_us);
    if (taken) {
        await_position_report(deadline_us);
    }
    tcsetattr(term.in, TCSANOW, &term.saved);
    // What arrived meanwhile (mouse reports in flight above all) is not the
    // shell's input.
    tcflush(term.in, TCIFLUSH);
    restore_flags();
    term.entered = 0;
}

// A signal that ends the program: the terminal given back, then the signal
// takes its default course (reset by SA_RESETHAND, delivered on return).
void on_ending_signal(int sig) {
    leave_terminal(false);
    raise(sig);
}

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT}) {
        sigaction(sig, &sa, nullptr);
    }
    sa.sa_handler = on_ending_signal;
    sa.sa_flags = SA_RESETHAND;
    sigfillset(&sa.sa_mask);  // nothing else runs while the terminal is given back
    for (int sig : ending_signals) {
        sigaction(sig, &sa, nullptr);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);  // restoring the modes from the background must not stop us
    // A read from the background (continued there before it was noticed)
    // fails instead of stopping the job: it then waits for fg unread.
    signal(SIGTTIN, SIG_IGN);
}

// ---- Output ------------------------------------------------------------------------

void write_all(std::string_view s) {
    if (term.hung_up || !term.unsent.empty()) {
        return;  // gone, or on the way out: the rest goes when the terminal is left
    }
    const char* data = s.data();
    size_t size = s.size();
    while (size > 0) {
        ssize_t n = write(term.out, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A terminal that is slow to take output (a stalled link) is
            // waited for however long it takes: it is still there. A signal
            // that ends the program ends the wait.
            if (exit_requested()) {
                term.unsent.assign(data, size);
                return;
            }
            pollfd p{term.out, POLLOUT, 0};
            if (poll(&p, 1, -1) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                term.hung_up = true;
                return;
            }
        } else {
            term.hung_up = true;
            return;
        }
    }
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
    write_all("\x1b[8;" + std::to_string(std::max(term.rows, needed_rows())) + ";" +
              std::to_string(std::max(term.columns, screen_columns)) + "t");
    const int64_t until_us = monotonic_us() + 300'000;
    while (too_small() && monotonic_us() < until_us) {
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
    // At once, keeping what was typed: keys typed ahead, or right after fg,
    // are the program's.
    if (tcsetattr(term.in, TCSANOW, &raw) != 0) {
        return false;
    }
    tcgetattr(term.in, &term.raw);  // as the terminal took them
    // Neither descriptor may block the machine: reads and writes wait in ppoll.
    fcntl(term.in, F_SETFL, term.in_flags | O_NONBLOCK);
    fcntl(term.out, F_SETFL, term.out_flags | O_NONBLOCK);
    term.entered = 1;
    term.away = false;
    term.stranded = 0;
    term.modes_given_back = false;
    write_all(std::string_view(enter_sequence, sizeof enter_sequence - 1));
    read_size();
    ask_to_grow();
    term.shown.valid = false;
    term.presented_writes = ~static_cast<uint64_t>(0);
    return true;
}

void present_frame(bool force) {
    if (!term.entered) {
        return;
    }
    term.screen = console::capture_screen();
    if (force) {
        term.shown.valid = false;
    }
    std::string bytes = render_frame(term.screen, term.columns, term.rows, term.output, term.shown);
    write_all(bytes);
    term.presented_writes = console::video_write_count();
}

// ---- Input -------------------------------------------------------------------------

// In the background (bg, or a stop and SIGCONT from outside): the terminal
// and its modes are the shell's now. Nothing is read or written until fg,
// which continues the job again.
void go_away() {
    if (term.entered) {
        restore_flags();
        term.entered = 0;
        term.stranded = 1;
    }
    term.away = true;
}

// Hands queued keys to the emulated keyboard while it has room. True when
// any went in: the program has been taking keys.
bool deliver_keys() {
    bool any = false;
    while (!term.keys.empty()) {
        const QueuedKey& k = term.keys.front();
        if (!console::keyboard_put_key(k.character, k.scan_code)) {
            break;
        }
        term.keys.pop_front();
        any = true;
    }
    return any;
}

// The terminal's answers, whenever they come: the cursor style to leave, and
// direct colour, which redraws the screen whole in the VGA's own colours (at
// once when it came after the first frame, over a slow link, say).
void act_on_answers() {
    if (term.answers.cursor_style >= 0) {
        set_leave_bytes(term.answers.cursor_style);
    }
    if (term.answers.direct_colour && term.output.colours != ColourMode::truecolor) {
        term.output.colours = ColourMode::truecolor;
        if (term.presented_writes != ~static_cast<uint64_t>(0)) {
            present_frame(true);
        }
    }
}

// Acts on decoded events: keys join the queue in order, the break key and the
// mouse reach the machine at once. True when the machine saw new input.
bool take_events(std::vector<InputEvent>& events) {
    bool any = false;
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::key:
                if (term.keys.size() < queue_limit) {
                    term.keys.push_back({e.character, e.scan_code});
                } else {
                    ++term.keys_dropped;
                }
                break;
            case InputEvent::Kind::break_key:
                console::press_break();
                any = true;
                break;
            case InputEvent::Kind::suspend:
                // Acted on with the signals, as a SIGTSTP from outside is.
                got_stop = 1;
                wake();
                break;
            case InputEvent::Kind::device_attributes:
            case InputEvent::Kind::status_string:
                take_answer(e, term.answers);
                act_on_answers();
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

// Reads what the terminal has sent, without waiting: only as far as the queue
// has room, or on past that with read_on (the program takes no keys). True
// when the machine saw new input.
bool take_input(bool read_on) {
    static std::vector<InputEvent> events;
    bool any = deliver_keys();
    // A terminal that failed a write is gone: its input has ended too.
    if (term.hung_up) {
        host::exit(129);
    }
    if (term.away) {
        return any;
    }
    for (int reads = 0; reads < 16; ++reads) {
        // A byte decodes to one key at most (a sequence to fewer), so reading
        // only as many bytes as the queue has room for loses none of a paste.
        char buf[4096];
        size_t want = sizeof buf;
        if (term.keys.size() < queue_room) {
            want = std::min(want, queue_room - term.keys.size());
        } else if (!read_on) {
            break;
        }
        ssize_t n = read(term.in, buf, want);
        if (n > 0) {
            decode(term.decoder, std::string_view(buf, static_cast<size_t>(n)), host::now_us(),
                   events);
            any |= take_events(events);
            continue;
        }
        if (n < 0 && errno == EIO) {
            // Gone, or read from the background (continued there before it
            // was noticed): only a gone terminal says it has hung up.
            pollfd p{term.in, 0, 0};
            if (poll(&p, 1, 0) == 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                if (!in_foreground()) {
                    go_away();
                }
                break;
            }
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

bool handle_signals();

// Asks the terminal what only it can say, where it may be asked, and waits
// for the answers, a moment at most; keys typed meanwhile are kept, signals
// acted on.
void ask_terminal(bool ask_colour) {
    if (!can_be_asked({std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY"),
                       std::getenv("TERM_PROGRAM")})) {
        return;
    }
    write_all(questions(ask_colour));
    const int64_t until_us = monotonic_us() + answers_bound_us;
    while (!term.answers.complete && term.entered) {
        const int64_t left_us = until_us - monotonic_us();
        if (left_us <= 0) {
            break;
        }
        pollfd p[2] = {{term.in, POLLIN, 0}, {term.wake_read, POLLIN, 0}};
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

// ---- Signals -----------------------------------------------------------------------

void drain_wake_pipe() {
    char buf[64];
    while (read(term.wake_read, buf, sizeof buf) > 0) {
    }
}

// Stopped by SIGTSTP: the terminal given back, then stopped for real until
// SIGCONT.
void suspend() {
    got_continue = 0;
    leave_terminal(false);
    term.modes_given_back = true;
    if (got_continue) {
        return;  // continued while the terminal was given back: no stop to make
    }
    signal(SIGTSTP, SIG_DFL);
    // The machine's clock does not count the time it is stopped.
    const int64_t stopped_at_us = monotonic_us();
    raise(SIGTSTP);
    term.stood_still_us += monotonic_us() - stopped_at_us;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    got_continue = 1;
}

// Back from a stop, or continued from outside.
void resume() {
    if (!in_foreground()) {
        go_away();
        return;
    }
    // Given back for a stop, the shell's modes are now the ones to give back
    // at the end (the user may have changed them meanwhile).
    if (term.modes_given_back) {
        tcgetattr(term.in, &term.saved);
    }
    // Stopped from outside, the shell may have changed ours: take the
    // terminal again either way, and redraw whole. A terminal that cannot be
    // taken is gone.
    if (!enter_terminal()) {
        term.hung_up = true;
        return;
    }
    present_frame(true);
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
        suspend();
    }
    if (got_continue) {
        got_continue = 0;
        resume();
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
// program here as the break key does. True when the machine saw new input
// (taken as it came back), which ends a wait for input as any other does.
bool stand_still() {
    if (term.entered && !too_small()) {
        return false;
    }
    bool arrived = false;
    const int64_t from_us = monotonic_us();
    while (!term.entered || too_small()) {
        if (console::break_pending()) {
            console::keyboard_clear();
            console::write_console_line("^C");
            host::exit(255);
        }
        if (term.entered) {
            present_frame(false);
        }
        // In the background the terminal is not read, only watched for its
        // going away; signals wake it.
        pollfd fds[2] = {{term.wake_read, POLLIN, 0},
                         {term.in, static_cast<short>(term.entered ? POLLIN : 0), 0}};
        ppoll(fds, 2, nullptr, nullptr);
        if (!term.entered && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            term.hung_up = true;
            host::exit(129);
        }
        arrived |= handle_signals();
        if (term.entered) {
            arrived |= take_input(false);
        }
    }
    term.stood_still_us += monotonic_us() - from_us;
    return arrived;
}

// ---- The seam ----------------------------------------------------------------------

int64_t host_now_us() {
    return monotonic_us() - term.stood_still_us;
}

void host_present() {
    if (!term.entered) {
        return;
    }
    // The cursor moves without a video write, so it is compared on its own.
    if (term.presented_writes == console::video_write_count() &&
        console::screen_state_unchanged(term.screen)) {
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
    // Keys going into the keyboard: the program is taking them, and a paste
    // may wait in the terminal. None: the terminal is read on regardless.
    bool taking = deliver_keys();
    arrived |= taking;
    arrived |= take_input(!taking);
    arrived |= stand_still();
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
        // The terminal is polled for its input only when it is to be read;
        // its going away is seen either way (in the background too).
        bool read_terminal = !term.away && (!taking || term.keys.size() < queue_room);
        pollfd fds[2] = {{term.wake_read, POLLIN, 0},
                         {term.in, static_cast<short>(read_terminal ? POLLIN : 0), 0}};
        timespec ts{};
        timespec* timeout = nullptr;
        if (until_us != host::forever) {
            int64_t left_us = until_us > now ? until_us - now : 0;
            ts.tv_sec = static_cast<time_t>(left_us / 1'000'000);
            ts.tv_nsec = (left_us % 1'000'000) * 1000;
            timeout = &ts;
        }
        ppoll(fds, 2, timeout, nullptr);
        if (!read_terminal && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            term.hung_up = true;
        }
        arrived |= handle_signals();
        arrived |= take_input(!taking);
        arrived |= stand_still();
    }
}

void host_speaker(int64_t at_us, uint16_t divisor) {
    if (term.audio) {
        speaker::speaker_event(at_us, divisor);
    }
}

void host_console_line(std::string_view text) {
    if (term.console_lines.size() == console_lines_kept) {
        term.console_lines.erase(term.console_lines.begin());
    }
    term.console_lines.emplace_back(text);
}

[[noreturn]] void host_exit(int code) {
    // Nothing interrupts the way out, nor ends it another way: not a second
    // SIGTERM, nor a Ctrl-\ or Ctrl-Z typed once the shell's modes are back.
    // (A fault still ends it: the kernel does not let those be ignored.)
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            signal(sig, SIG_IGN);
        }
    }
    if (term.audio) {
        speaker::close_output();
    }
    if (term.in >= 0) {
        put_size_back();
        leave_terminal(true);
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
    term.output.phosphor = options.phosphor;
    // Keys come in the locale's character set too.
    if (!utf8) {
        term.decoder.high_bytes = locale_high_bytes();
    }
    term.in = input_fd;
    term.out = output_fd;
    host::install_host({host_now_us, host_present, host_wait, host::real_loop_count_ns,
                        host_speaker, host::local_date, host_console_line, host_exit});
    // Both flags are read before either changes: the two may be one open file
    // (one descriptor, or the shell's standard input and output).
    term.in_flags = fcntl(term.in, F_GETFL);
    term.out_flags = fcntl(term.out, F_GETFL);
    int pipe_fds[2];
    if (pipe(pipe_fds) == 0) {
        for (int fd : pipe_fds) {
            fcntl(fd, F_SETFL, O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        term.wake_read = pipe_fds[0];
        term.wake_write = pipe_fds[1];
    }
    set_leave_bytes(0);
    install_signals();
    if (!enter_terminal()) {
        std::fputs("tarnwell: needs an interactive terminal\n", stderr);
        return 1;
    }
    ask_terminal(term.output.colours != ColourMode::truecolor);
    term.audio = options.sound && speaker::open_output(options.speaker_program);
    return 0;
}

uint64_t keys_dropped() {
    return term.keys_dropped;
}

}  // namespace terminal
