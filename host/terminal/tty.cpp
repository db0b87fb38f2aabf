// Safe inside a signal handler, as tty.h says: keep it so.
#include "host/terminal/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/seam.h"

namespace terminal {

Tty tty;

int poll_ms(int64_t left_us) {
    return static_cast<int>(std::min<int64_t>(left_us / 1000 + 1, 1'000'000));
}

namespace {

// Everything switched back: synchronized output, pen, mouse, cursor style
// (as the terminal had it, or its default; left alone while the host has not
// changed it) and visibility, the normal screen.
constexpr char leave_pen[] = "\x1b[?2026l\x1b[0m";
// Every picture off the screen: the kitty terminal's deleted and let go, a
// sixel terminal's erased with the screen.
constexpr char leave_pictures[] = "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[2J";
constexpr char leave_mouse[] = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr char leave_after_style[] = "\x1b[?25h\x1b[?1049l";
// A caller's terminal: no alternate screen to leave, so a blank one.
constexpr char caller_leave[] = "\x1b[?2026l\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h";
constexpr char caller_leave_mouse[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";
// The terminal answers it only once it has read everything before it.
constexpr char position_request[] = "\x1b[6n";
// How long giving the terminal back may wait for it to take the last bytes
// and answer: a terminal that has stopped reading does not hold the exit.
constexpr int64_t leave_bound_us = 1'500'000;

// Reads the terminal's input away up to its answer to the position request
// (ESC [ row ; column R), or until the deadline.
void await_position_report(int64_t deadline_us) {
    int state = 0;  // 0 outside, 1 after Esc, 2 inside ESC [
    for (;;) {
        int64_t left_us = deadline_us - host::monotonic_us();
        if (left_us <= 0) {
            return;
        }
        pollfd p{tty.in, POLLIN, 0};
        if (poll(&p, 1, poll_ms(left_us)) <= 0) {
            continue;  // a signal, or the deadline: looked at above
        }
        if (!(p.revents & POLLIN)) {
            return;  // the terminal has gone
        }
        char buf[256];
        ssize_t n = read(tty.in, buf, sizeof buf);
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
    fcntl(tty.in, F_SETFL, tty.in_flags);
    fcntl(tty.out, F_SETFL, tty.out_flags);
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
    write_until(tty.leave[tty.leave_copy], tty.leave_size[tty.leave_copy],
                host::monotonic_us() + leave_bound_us);
    termios now{};
    if (tcgetattr(tty.in, &now) == 0 && same_modes(now, tty.raw)) {
        tcsetattr(tty.in, TCSANOW, &tty.saved);
    }
    tty.stranded = 0;
}

bool write_view(std::string_view bytes, int64_t deadline_us) {
    return write_until(bytes.data(), bytes.size(), deadline_us);
}

}  // namespace

bool write_until(const char* data, size_t size, int64_t deadline_us) {
    while (size > 0) {
        ssize_t n = write(tty.out, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            int64_t left_us = deadline_us - host::monotonic_us();
            if (left_us <= 0) {
                return false;
            }
            pollfd p{tty.out, POLLOUT, 0};
            if (poll(&p, 1, poll_ms(left_us)) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

void set_leave_bytes(int cursor_style) {
    const int next = 1 - tty.leave_copy;
    char* bytes = tty.leave[next];
    tty.leave_style = cursor_style;
    size_t size = 0;
    const auto append = [&](const char* text, size_t length) {
        std::memcpy(bytes + size, text, length);
        size += length;
    };
    append(leave_pen, sizeof leave_pen - 1);
    if (tty.leave_pictures) {
        append(leave_pictures, sizeof leave_pictures - 1);
    }
    append(leave_mouse, sizeof leave_mouse - 1);
    if (cursor_style >= 0) {
        // ESC [ style SP q, the style's digits at most a few: the terminal's
        // styles go to 6.
        bytes[size++] = '\x1b';
        bytes[size++] = '[';
        char digits[12];
        size_t count = 0;
        auto style = static_cast<unsigned>(cursor_style);
        do {
            digits[count++] = static_cast<char>('0' + style % 10);
            style /= 10;
        } while (style != 0 && count < sizeof digits);
        while (count > 0) {
            bytes[size++] = digits[--count];
        }
        bytes[size++] = ' ';
        bytes[size++] = 'q';
    }
    append(leave_after_style, sizeof leave_after_style - 1);
    tty.leave_size[next] = size;
    tty.leave_copy = next;
}

void set_leave_pictures() {
    tty.leave_pictures = true;
    set_leave_bytes(tty.leave_style);
}

void set_caller_leave_bytes(bool mouse) {
    const int next = 1 - tty.leave_copy;
    size_t size = 0;
    if (mouse) {
        std::memcpy(tty.leave[next], caller_leave_mouse, sizeof caller_leave_mouse - 1);
        size = sizeof caller_leave_mouse - 1;
    }
    std::memcpy(tty.leave[next] + size, caller_leave, sizeof caller_leave - 1);
    tty.leave_size[next] = size + sizeof caller_leave - 1;
    tty.leave_copy = next;
}

bool in_foreground() {
    pid_t group = tcgetpgrp(tty.in);
    return group < 0 || group == getpgrp();
}

bool take_modes() {
    termios raw = tty.saved;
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
    if (tcsetattr(tty.in, TCSANOW, &raw) != 0) {
        return false;
    }
    tcgetattr(tty.in, &tty.raw);  // as the terminal took them
    // Neither descriptor may block the machine: reads and writes wait in ppoll.
    fcntl(tty.in, F_SETFL, tty.in_flags | O_NONBLOCK);
    fcntl(tty.out, F_SETFL, tty.out_flags | O_NONBLOCK);
    tty.entered = 1;
    tty.stranded = 0;
    return true;
}

void step_aside() {
    if (tty.entered) {
        restore_flags();
        tty.entered = 0;
        tty.stranded = 1;
    }
}

// In an order that loses nothing. First every byte: the rest of a frame cut
// short, the leave sequence, the console's lines. Then a position request,
// whose answer comes only once the terminal has read all that came before
// it. The shell's modes last: until then a Ctrl-C, Ctrl-Z, Ctrl-\ or Ctrl-S
// typed is a byte like any other, and once they are back nothing is left
// unread that the kernel could discard (as it does on a signal key) or hold
// (on XOFF). Every wait is bounded together.
void leave_terminal(std::string_view first, std::string_view last) {
    if (tty.entered && !in_foreground()) {
        // In the background (the end came before the continue was seen):
        // the terminal is the shell's.
        step_aside();
    }
    if (!tty.entered) {
        if (tty.stranded && !tty.hung_up) {
            leave_stranded();
        }
        return;
    }
    const int64_t deadline_us = host::monotonic_us() + leave_bound_us;
    // Output stopped by flow control would hold every byte.
    tcflow(tty.out, TCOON);
    bool taken = !tty.hung_up;
    taken = taken && write_view(first, deadline_us);
    taken = taken &&
            write_until(tty.leave[tty.leave_copy], tty.leave_size[tty.leave_copy], deadline_us);
    taken = taken && write_view(last, deadline_us);
    taken = taken && write_until(position_request, sizeof position_request - 1, deadline_us);
    if (taken) {
        await_position_report(deadline_us);
    }
    tcsetattr(tty.in, TCSANOW, &tty.saved);
    // What arrived meanwhile (mouse reports in flight above all) is not the
    // shell's input.
    tcflush(tty.in, TCIFLUSH);
    restore_flags();
    tty.entered = 0;
}

}  // namespace terminal
