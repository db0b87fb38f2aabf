// Safe inside a signal handler, as line.h says: keep it so.
#include "host/terminal/line.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/seam.h"
#include "host/terminal/modes.h"

namespace terminal {

Line line;

int poll_ms(int64_t left_us) {
    return static_cast<int>(std::min<int64_t>(left_us / 1000 + 1, 1'000'000));
}

namespace {

constexpr std::string_view pen_reset = "\x1b[0m";
// Every picture off the screen: the kitty terminal's deleted and let go, a
// sixel terminal's erased with the screen.
constexpr std::string_view leave_pictures = "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[2J";
// A caller's terminal: no alternate screen to leave, so a blank one, and
// the cursor in the terminal's own shape.
constexpr std::string_view blank_screen = "\x1b[2J\x1b[H";
constexpr std::string_view own_cursor_shape = "\x1b[0 q";
// ESC [ style SP q, with the most digits an int's style has.
constexpr size_t longest_style = 4 + 10;

// The most the leave bytes hold, with everything in them.
// The way back from the line-drawing set where the terminal's own is too long.
constexpr std::string_view any_set_back = "\x0f\x1b(B";
static_assert(any_set_back.size() <= leave_set_capacity);

static_assert(synchronized_output.off.size() + leave_set_capacity + pen_reset.size() +
                      leave_pictures.size() + mouse_reporting.off.size() +
                      button_events_off.size() + longest_style + cursor_shown.on.size() +
                      alternate_screen.off.size() <=
                  leave_capacity,
              "the local terminal's leave bytes outgrow their buffer");
static_assert(mouse_reporting.off.size() + synchronized_output.off.size() + pen_reset.size() +
                      blank_screen.size() + autowrap.on.size() + own_cursor_shape.size() +
                      cursor_shown.on.size() + longest_give_back <=
                  leave_capacity,
              "a caller's leave bytes outgrow their buffer");

// Leave bytes made into the copy not in use. A piece that would not fit is
// left out whole (never the case, as checked above): the buffer is never
// written past.
struct LeaveBytes {
    char* bytes;
    size_t size = 0;
    void append(std::string_view piece) {
        // An empty piece may have no data at all: nothing to copy.
        if (!piece.empty() && piece.size() <= leave_capacity - size) {
            std::memcpy(bytes + size, piece.data(), piece.size());
            size += piece.size();
        }
    }
};
// The terminal answers it only once it has read everything before it.
constexpr char position_request[] = "\x1b[6n";
// How long giving the terminal back may wait for it to take the last bytes
// and answer: a terminal that has stopped reading does not hold the exit.
constexpr int64_t leave_bound_us = 1'500'000;

// Input read away while leaving: dropped, but for the break key, which
// Ctrl-C is in raw mode (with the shell's modes back it is a SIGINT).
void note_break(const char* bytes, ssize_t n) {
    if (n > 0 && std::memchr(bytes, '\x03', static_cast<size_t>(n)) != nullptr) {
        line.break_typed = 1;
    }
}

// Reads the terminal's input away up to its answer to the position request
// (ESC [ row ; column R), or until the deadline.
void await_position_report(int64_t deadline_us) {
    int state = 0;  // 0 outside, 1 after Esc, 2 inside ESC [
    for (;;) {
        int64_t left_us = deadline_us - host::monotonic_us();
        if (left_us <= 0) {
            return;
        }
        pollfd p{line.in, POLLIN, 0};
        if (poll(&p, 1, poll_ms(left_us)) <= 0) {
            continue;  // a signal, or the deadline: looked at above
        }
        if (!(p.revents & POLLIN)) {
            return;  // the terminal has gone
        }
        char buf[256];
        ssize_t n = read_line(buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return;
        }
        note_break(buf, n);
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
    if (line.socket) {
        return;  // never changed
    }
    if (!line.own_in) {
        fcntl(line.in, F_SETFL, line.in_flags);
    }
    if (!line.own_out) {
        fcntl(line.out, F_SETFL, line.out_flags);
    }
}

// A number's decimal digits written at out[size], most significant first,
// size moved past them: nothing allocated, for the bytes the way out keeps
// ready and for what runs before the host is set up.
void put_digits(char* out, size_t& size, unsigned number) {
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0 && count < sizeof digits);
    while (count > 0) {
        out[size++] = digits[--count];
    }
}

// A description of the host's own of what fd refers to, or -1 where it is
// to be used as it is (take_lines says which). flags: fd's, as found.
int open_own(int fd, int flags) {
    struct stat found {};
    if (flags < 0 || fstat(fd, &found) != 0) {
        return -1;
    }
    int pty_number = 0;
    const bool terminal = isatty(fd) != 0 && ioctl(fd, TIOCGPTN, &pty_number) != 0;
    if (!S_ISFIFO(found.st_mode) && !terminal) {
        return -1;
    }
    // "/proc/self/fd/" and the number's digits, built here: nothing allocated.
    char path[32] = "/proc/self/fd/";
    size_t size = sizeof "/proc/self/fd/" - 1;
    put_digits(path, size, static_cast<unsigned>(fd));
    path[size] = '\0';
    const int own = open(path, (flags & O_ACCMODE) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (own < 0) {
        return -1;
    }
    // The same pipe or terminal, not something else under the name.
    struct stat opened {};
    if (fstat(own, &opened) != 0 || opened.st_dev != found.st_dev ||
        opened.st_ino != found.st_ino || opened.st_rdev != found.st_rdev) {
        close(own);
        return -1;
    }
    return own;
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
    write_until(line.leave[line.leave_copy], line.leave_size[line.leave_copy],
                host::monotonic_us() + leave_bound_us);
    termios now{};
    if (line.modes_taken && tcgetattr(line.in, &now) == 0 && same_modes(now, line.raw)) {
        tcsetattr(line.in, TCSANOW, &line.saved);
    }
    line.stranded = 0;
}

bool write_view(std::string_view bytes, int64_t deadline_us) {
    return write_until(bytes.data(), bytes.size(), deadline_us);
}

}  // namespace

void take_lines(int input_fd, int output_fd) {
    line.in = input_fd;
    line.out = output_fd;
    line.in_flags = fcntl(input_fd, F_GETFL);
    line.out_flags = fcntl(output_fd, F_GETFL);
    if (const int own = open_own(input_fd, line.in_flags); own >= 0) {
        line.in = own;
        line.own_in = true;
        line.in_flags = fcntl(own, F_GETFL);
    }
    if (output_fd == input_fd) {
        line.out = line.in;
        line.own_out = line.own_in;
        line.out_flags = line.in_flags;
    } else if (const int own = open_own(output_fd, line.out_flags); own >= 0) {
        line.out = own;
        line.own_out = true;
        line.out_flags = fcntl(own, F_GETFL);
    }
}

void let_lines_go() {
    if (line.own_out && line.out != line.in) {
        close(line.out);
    }
    if (line.own_in) {
        close(line.in);
    }
    line.own_in = line.own_out = false;
}

ssize_t read_line(char* buffer, size_t size) {
    return line.socket ? recv(line.in, buffer, size, MSG_DONTWAIT) : read(line.in, buffer, size);
}

ssize_t write_line(const char* data, size_t size) {
    return line.socket ? send(line.out, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                       : write(line.out, data, size);
}

bool write_until(const char* data, size_t size, int64_t deadline_us) {
    while (size > 0) {
        ssize_t n = write_line(data, size);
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
            pollfd p{line.out, POLLOUT, 0};
            if (poll(&p, 1, poll_ms(left_us)) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

// Everything switched back: synchronized output, pen, mouse, cursor style
// (as the terminal had it, or its default; left alone while the host has not
// changed it) and visibility, the normal screen.
void set_leave_bytes(int cursor_style) {
    const int next = 1 - line.leave_copy;
    LeaveBytes leave{line.leave[next]};
    line.leave_style = cursor_style;
    leave.append(synchronized_output.off);
    leave.append(pen_reset);
    leave.append(std::string_view(line.leave_set, line.leave_set_size));
    if (line.leave_pictures) {
        leave.append(leave_pictures);
    }
    leave.append(mouse_reporting.off);
    leave.append(button_events_off);
    if (cursor_style >= 0) {
        // The style's digits, most significant first.
        char style[longest_style] = {'\x1b', '['};
        size_t size = 2;
        put_digits(style, size, static_cast<unsigned>(cursor_style));
        style[size++] = ' ';
        style[size++] = 'q';
        leave.append(std::string_view(style, size));
    }
    leave.append(cursor_shown.on);
    leave.append(alternate_screen.off);
    line.leave_size[next] = leave.size;
    line.leave_copy = next;
}

void set_leave_pictures() {
    line.leave_pictures = true;
    set_leave_bytes(line.leave_style);
}

void set_leave_line_drawing(std::string_view back) {
    if (back.size() > leave_set_capacity) {
        back = any_set_back;
    }
    std::memcpy(line.leave_set, back.data(), back.size());
    line.leave_set_size = back.size();
    set_leave_bytes(line.leave_style);
}

void set_caller_leave_bytes(bool mouse, std::string_view give_back) {
    const int next = 1 - line.leave_copy;
    LeaveBytes leave{line.leave[next]};
    if (mouse) {
        leave.append(mouse_reporting.off);
    }
    leave.append(synchronized_output.off);
    leave.append(pen_reset);
    leave.append(blank_screen);
    leave.append(autowrap.on);
    leave.append(own_cursor_shape);
    leave.append(cursor_shown.on);
    if (give_back.size() <= longest_give_back) {
        leave.append(give_back);
    }
    line.leave_size[next] = leave.size;
    line.leave_copy = next;
}

bool in_foreground() {
    pid_t group = tcgetpgrp(line.in);
    return group < 0 || group == getpgrp();
}

bool set_raw_modes() {
    termios raw = line.saved;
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
    if (tcsetattr(line.in, TCSANOW, &raw) != 0) {
        return false;
    }
    tcgetattr(line.in, &line.raw);  // as the terminal took them
    line.modes_taken = 1;
    // Neither descriptor may block the machine: reads and writes wait in ppoll.
    fcntl(line.in, F_SETFL, line.in_flags | O_NONBLOCK);
    fcntl(line.out, F_SETFL, line.out_flags | O_NONBLOCK);
    line.entered = 1;
    line.stranded = 0;
    return true;
}

void step_aside() {
    if (line.entered) {
        restore_flags();
        line.entered = 0;
        line.stranded = 1;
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
    if (line.entered && !in_foreground()) {
        // In the background (the end came before the continue was seen):
        // the terminal is the shell's.
        step_aside();
    }
    if (!line.entered) {
        if (line.stranded && !line.hung_up) {
            leave_stranded();
        }
        return;
    }
    const int64_t deadline_us = host::monotonic_us() + leave_bound_us;
    // Output stopped by flow control would hold every byte.
    if (!line.socket) {
        tcflow(line.out, TCOON);
    }
    bool taken = !line.hung_up;
    taken = taken && write_view(first, deadline_us);
    taken = taken &&
            write_until(line.leave[line.leave_copy], line.leave_size[line.leave_copy], deadline_us);
    taken = taken && write_view(last, deadline_us);
    // A caller is asked nothing at the end: the answer would reach the BBS
    // as the caller's typing.
    taken = taken && !line.caller &&
            write_until(position_request, sizeof position_request - 1, deadline_us);
    if (taken) {
        await_position_report(deadline_us);
    }
    if (line.nodelay_found >= 0) {
        setsockopt(line.out, IPPROTO_TCP, TCP_NODELAY, &line.nodelay_found,
                   sizeof line.nodelay_found);
    }
    if (line.modes_taken) {
        // What arrived meanwhile (mouse reports in flight above all) is not
        // the shell's input, but for a break key in it. The shell's modes go
        // back first: a Ctrl-C typed from then on is a SIGINT (or a byte read
        // here, where they have no ISIG), and what came before them, now a
        // line of its own, is read away (the descriptor does not block yet)
        // before the rest is dropped.
        tcsetattr(line.in, TCSANOW, &line.saved);
        char buf[256];
        for (int reads = 0; reads < 16; ++reads) {
            const ssize_t n = read(line.in, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            note_break(buf, n);
        }
        tcflush(line.in, TCIFLUSH);
    }
    restore_flags();
    line.entered = 0;
}

}  // namespace terminal
