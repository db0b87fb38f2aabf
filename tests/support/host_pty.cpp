#include "tests/support/host_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include "console/display.h"
#include "console/machine.h"
#include "console/seam.h"
#include "host/pixels/frames.h"
#include "host/terminal/terminal_host.h"
#include "tests/support/processes.h"
#include "tests/support/requests.h"

namespace support {
namespace {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void write_line(int fd, const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
}

// The child's signals as a fresh process has them.
void default_signals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            signal(sig, SIG_DFL);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct Start {
    HostOnPty::Body body;
    const char* program;
    long stack_bytes;
    const std::vector<std::string>* arguments;  // the program's
    const char* colorterm;
    bool pictures;
    bool wrapped;
    int64_t door_us;
};

// The PC drawn as blocks: each cell 4 x 4 pixels of its background's colour
// with its foreground's in the middle two where a character shows.
bool draw_blocks(int64_t, picture::PcPicture& pc) {
    constexpr int size = 4;
    pc.columns = 80;
    pc.rows = console::screen_rows_of_mode();
    pc.cell = {size, size};
    pc.width = pc.columns * size;
    pc.height = pc.rows * size;
    pc.indices.assign(static_cast<size_t>(pc.width) * static_cast<size_t>(pc.height), 0);
    std::vector<uint16_t> cells(static_cast<size_t>(pc.columns) * static_cast<size_t>(pc.rows));
    const uint16_t segment = console::visible_segment();
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i] = console::read_video_word({segment, static_cast<uint16_t>(i * 2)});
        const int column = static_cast<int>(i) % pc.columns, row = static_cast<int>(i) / pc.columns;
        const auto back = static_cast<uint8_t>((cells[i] >> 12) & 7);
        const auto fore = static_cast<uint8_t>((cells[i] >> 8) & 15);
        const bool shows = (cells[i] & 0xFF) != ' ' && (cells[i] & 0xFF) != 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool middle = shows && (x == 1 || x == 2) && (y == 1 || y == 2);
                pc.indices[static_cast<size_t>((row * size + y) * pc.width + column * size + x)] =
                    middle ? fore : back;
            }
        }
    }
    pc.looks = pixels::cell_looks(cells.data(), pc.columns, pc.rows, {}, true);
    pc.next_change_us = INT64_MAX;
    return true;
}

// The job's leader in a process group of its own, in the foreground.
void lead_the_job(int slave) {
    setpgid(0, 0);
    tcsetpgrp(slave, getpid());  // the shell ignores SIGTTOU, and so does this still
}

[[noreturn]] void run_host(const Start& start, int slave, int report_fd) {
    if (!start.wrapped) {
        lead_the_job(slave);
    }
    default_signals();
    setenv("TERM", "xterm-256color", 1);
    if (start.colorterm) {
        setenv("COLORTERM", start.colorterm, 1);
    } else {
        unsetenv("COLORTERM");
    }
    // A UTF-8 terminal, whatever locale the tests run in, unless a test
    // chose one.
    setenv("LC_ALL", "C.UTF-8", 0);
    unsetenv("XTERM_VERSION");
    // The speaker stays silent, as in a remote session: opening the sound
    // card costs a tenth of a second, and these tests are about the terminal.
    setenv("SSH_CONNECTION", "host_pty", 1);
    if (start.program) {
        rlimit stack{static_cast<rlim_t>(start.stack_bytes),
                     static_cast<rlim_t>(start.stack_bytes)};
        setrlimit(RLIMIT_STACK, &stack);
        support::exec_program(start.program, *start.arguments);
    }
    console::reset_machine();
    terminal::HostOptions options;
    if (start.pictures) {
        options.draw_pc = draw_blocks;
    }
    if (start.door_us > 0) {
        options.end_at_us = host::monotonic_us() + start.door_us;
    }
    if (terminal::start_host(slave, slave, options) != 0) {
        _exit(1);
    }
    start.body(report_fd);
    host::exit(0);
}

// A parent in the host's job, as sh -c or make is: it waits for the host
// (stopping only as a stop signal stops it) and ends as the host ended.
[[noreturn]] void run_wrapper(const Start& start, int slave, int status, int report_fd) {
    lead_the_job(slave);
    default_signals();
    const pid_t host = fork();
    if (host == 0) {
        close(status);
        run_host(start, slave, report_fd);
    }
    close(report_fd);
    write_line(status, "pid " + std::to_string(host));
    close(status);
    // The hang-up the shell passes on to the job is the host's to act on.
    signal(SIGHUP, SIG_IGN);
    int st = 0;
    while (waitpid(host, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(st)) {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        signal(WTERMSIG(st), SIG_DFL);
        raise(WTERMSIG(st));
    }
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 1);
}

// A process's state letter from /proc (R, S, T, ...), 0 once gone. Read with
// read(2): the file can vanish under the reader with the process.
char state_of(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const std::string_view stat(text, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t paren = stat.rfind(") ");
    return paren == std::string_view::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// Whether the process is stopped now, by its state in /proc: a shell's
// bookkeeping without the shell's blind spot (a continue and a stop that
// follow each other closely are reported stop first).
bool stopped_now(pid_t pid) {
    return state_of(pid) == 'T';
}

// The session leader: starts the host as its foreground job, reports each
// change of the job's state and acts on the test's commands as an
// interactive shell's job control does: fg and bg continue the job only if
// it is stopped, and a hang-up of the terminal is passed on to the job (and
// a stopped one continued to take it), as bash does.
[[noreturn]] void run_shell(const Start& start, int slave, int commands, int status,
                            int report_fd) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
        signal(sig, SIG_IGN);
    }
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigaddset(&child, SIGHUP);
    sigprocmask(SIG_BLOCK, &child, nullptr);
    int child_fd = signalfd(-1, &child, SFD_CLOEXEC);
    // The job: the host, or a parent of it in the same process group.
    pid_t job = fork();
    if (job == 0) {
        close(commands);
        close(child_fd);
        if (start.wrapped) {
            run_wrapper(start, slave, status, report_fd);
        }
        close(status);
        run_host(start, slave, report_fd);
    }
    setpgid(job, job);
    tcsetpgrp(slave, job);
    close(report_fd);
    write_line(status, "job " + std::to_string(job));
    if (!start.wrapped) {
        write_line(status, "pid " + std::to_string(job));
    }
    for (;;) {
        pollfd fds[2] = {{commands, POLLIN, 0}, {child_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents) {
            signalfd_siginfo info{};
            [[maybe_unused]] ssize_t n = read(child_fd, &info, sizeof info);
            if (info.ssi_signo == SIGHUP) {
                // Continued only if stopped, as bash's hang-up does: a
                // running job on its way out (its leak check stopping its
                // threads, in the sanitizers' build) must not be continued
                // under it.
                const bool stopped = stopped_now(job);
                kill(-job, SIGHUP);
                if (stopped) {
                    kill(-job, SIGCONT);
                }
            }
            int st = 0;
            while (waitpid(job, &st, WNOHANG | WUNTRACED | WCONTINUED) == job) {
                if (WIFSTOPPED(st)) {
                    tcsetpgrp(slave, getpgrp());
                    write_line(status, "stopped " + std::to_string(WSTOPSIG(st)));
                } else if (WIFCONTINUED(st)) {
                    write_line(status, "continued");
                } else if (WIFEXITED(st)) {
                    write_line(status, "exit " + std::to_string(WEXITSTATUS(st)));
                    _exit(0);
                } else if (WIFSIGNALED(st)) {
                    write_line(status, "signal " + std::to_string(WTERMSIG(st)));
                    _exit(0);
                }
            }
        }
        if (fds[0].revents) {
            char c = 0;
            if (read(commands, &c, 1) <= 0) {
                kill(-job, SIGKILL);  // the test has gone
                _exit(0);
            }
            if (c == 'f') {
                tcsetpgrp(slave, job);
                if (stopped_now(job)) {
                    kill(-job, SIGCONT);
                }
            } else if (c == 'g') {
                if (stopped_now(job)) {
                    kill(-job, SIGCONT);
                }
            } else if (c == 'b') {
                tcsetpgrp(slave, getpgrp());
            }
        }
    }
}

}  // namespace

HostOnPty::HostOnPty(Body body, int rows, int columns, Answering answering)
    : answering(answering), screen(rows, columns) {
    launch(body, nullptr, 0);
}

HostOnPty::HostOnPty(const char* program, long stack_bytes, std::vector<std::string> arguments)
    : screen(25, 80), arguments_(std::move(arguments)) {
    launch(nullptr, program, stack_bytes);
}

void HostOnPty::launch(Body body, const char* program, long stack_bytes) {
    winsize size{static_cast<unsigned short>(screen.rows()),
                 static_cast<unsigned short>(screen.columns()), 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        std::abort();
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &modes_before);
    status_flags_before = fcntl(slave_, F_GETFL);
    int commands[2], status[2], report[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0 ||
        pipe2(report, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
    shell_ = fork();
    if (shell_ == 0) {
        close(master_);
        close(commands[1]);
        close(status[0]);
        close(report[0]);
        run_shell({body, program, stack_bytes, &arguments_, answering.colorterm,
                   answering.ask_pictures, answering.wrapped, answering.door_us},
                  slave_, commands[0], status[1], report[1]);
    }
    close(commands[0]);
    close(status[1]);
    close(report[1]);
    to_shell_ = commands[1];
    from_shell_ = status[0];
    from_body_ = report[0];
    fcntl(from_shell_, F_SETFL, O_NONBLOCK);
    fcntl(from_body_, F_SETFL, O_NONBLOCK);
    wait_until([this] { return host_ > 0 && job_ > 0; });
}

HostOnPty::~HostOnPty() {
    if (host_ > 0 && !ended()) {
        kill(host_, SIGKILL);
        wait_for_end();
    }
    for (int fd : {master_, slave_, to_shell_, from_shell_, from_body_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (shell_ > 0) {
        waitpid(shell_, nullptr, 0);
    }
}

void HostOnPty::take(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            if (fd == master_) {
                screen.feed(std::string_view(buf, static_cast<size_t>(n)));
            }
            continue;
        }
        if (n == 0 && fd == from_body_) {
            close(from_body_);
            from_body_ = -1;
        }
        return;
    }
}

std::string HostOnPty::reply(std::string_view request) const {
    const bool direct = answering.direct_colour;
    const bool kitty =
        answering.pictures != nullptr && std::strcmp(answering.pictures, "kitty") == 0;
    const bool sixel =
        answering.pictures != nullptr && std::strcmp(answering.pictures, "sixel") == 0;
    if (request == position_request) {
        return answer_position ? std::string(position_report) : std::string();
    }
    if (request == attributes_request) {
        if (!answering.device_attributes) {
            return {};
        }
        return std::string(sixel ? sixel_attributes_report : attributes_report);
    }
    if (request == kitty_graphics_request) {
        return kitty ? std::string(kitty_graphics_report) : std::string();
    }
    if (request == cell_size_request) {
        return answering.pictures != nullptr ? "\x1b[6;" + std::to_string(answering.cell_height) +
                                                   ";" + std::to_string(answering.cell_width) + "t"
                                             : std::string();
    }
    if (request == cursor_style_request) {
        return answering.cursor_style < 0
                   ? std::string()
                   : "\x1bP1$r" + std::to_string(answering.cursor_style) + " q\x1b\\";
    }
    if (request == pen_request) {
        return direct ? "\x1bP1$r0;48:2::1:2:3m\x1b\\" : "\x1bP1$r0;48;5;16m\x1b\\";
    }
    if (request == rgb_request) {
        return direct ? "\x1bP1+r524742=382F382F38\x1b\\" : "\x1bP0+r524742\x1b\\";
    }
    if (request == tc_request) {
        return "\x1bP0+r5463\x1b\\";
    }
    return {};
}

// Each request answered once, in the order the host wrote them, as a
// terminal answers them as it reads them. A late one answers all at once
// after the first frame, in one write; a split one in two, the last (the
// device attributes) once the host has read the rest. All are found before
// any is answered: sending reads on, and what it reads is looked through
// again.
void HostOnPty::answer_requests() {
    const bool framed = bytes.find("\x1b[?2026l") != std::string::npos;
    std::vector<std::string_view> now;
    if (framed) {
        now.swap(held_);
    }
    for (std::string_view request : new_requests(bytes, scanned_)) {
        if (answering.late && !framed && request != position_request) {
            held_.push_back(request);
        } else {
            now.push_back(request);
        }
    }
    const bool split = answering.late && answering.split && framed && !now.empty() &&
                       now.back() == attributes_request;
    std::string together;
    for (size_t i = 0; i + (split ? 1 : 0) < now.size(); ++i) {
        together += reply(now[i]);
    }
    const long long before = split ? bytes_read() : 0;
    send(together);
    if (!split) {
        return;
    }
    // The host's reads count what it has taken; meanwhile what it writes is
    // kept (and looked through for requests later), so it never waits on us.
    const auto taken = static_cast<long long>(together.size());
    const int64_t until = now_ms() + 10'000;
    for (long long read = bytes_read(); read >= 0 && read < before + taken && now_ms() < until;
         read = bytes_read()) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 1) > 0) {
            take(master_, bytes);
        }
    }
    send(reply(now.back()));
}

void HostOnPty::pump(int timeout_ms) {
    pollfd fds[3];
    int count = 0;
    if (reading && master_ >= 0) {
        fds[count++] = {master_, POLLIN, 0};
    }
    fds[count++] = {from_shell_, POLLIN, 0};
    if (from_body_ >= 0) {
        fds[count++] = {from_body_, POLLIN, 0};
    }
    if (poll(fds, static_cast<nfds_t>(count), timeout_ms) <= 0) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (!fds[i].revents) {
            continue;
        }
        if (fds[i].fd == master_) {
            take(master_, bytes);
            answer_requests();
        } else if (fds[i].fd == from_body_) {
            take(from_body_, reports);
        } else {
            take(from_shell_, shell_text_);
            for (size_t end; (end = shell_text_.find('\n')) != std::string::npos;) {
                std::string line = shell_text_.substr(0, end);
                shell_text_.erase(0, end + 1);
                if (line.starts_with("pid ")) {
                    host_ = std::atoi(line.c_str() + 4);
                } else if (line.starts_with("job ")) {
                    job_ = std::atoi(line.c_str() + 4);
                } else {
                    events.push_back(line);
                }
            }
        }
    }
}

bool HostOnPty::wait_until(const std::function<bool()>& done, int bound_ms) {
    int64_t until = now_ms() + bound_ms;
    while (!done()) {
        int64_t left = until - now_ms();
        if (left <= 0) {
            return false;
        }
        pump(static_cast<int>(std::min<int64_t>(left, 20)));
    }
    return true;
}

bool HostOnPty::wait_for_bytes(std::string_view text, size_t from) {
    return wait_until([&] { return bytes.find(text, from) != std::string::npos; });
}

bool HostOnPty::wait_for_report(std::string_view line) {
    std::string whole = "\n" + std::string(line) + "\n";
    return wait_until([&] { return ("\n" + reports).find(whole) != std::string::npos; });
}

bool HostOnPty::wait_for_screen(std::string_view text) {
    return wait_until([&] { return screen.text().find(text) != std::string::npos; });
}

bool HostOnPty::ended() const {
    return std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.starts_with("exit ") || e.starts_with("signal ");
    });
}

bool HostOnPty::wait_for_end() {
    return wait_until([this] { return ended(); });
}

bool HostOnPty::wait_for_stop() {
    // The last event alone may be a stop before the continue the shell has
    // not reported yet: the job's own state says it is stopped now.
    return wait_until([this] {
        return !events.empty() && events.back().starts_with("stopped") && process_state() == 'T';
    });
}

int HostOnPty::exit_code() const {
    for (const std::string& e : events) {
        if (e.starts_with("exit ")) {
            return std::atoi(e.c_str() + 5);
        }
    }
    return -1;
}

int HostOnPty::killed_by() const {
    for (const std::string& e : events) {
        if (e.starts_with("signal ")) {
            return std::atoi(e.c_str() + 7);
        }
    }
    return 0;
}

bool HostOnPty::send(std::string_view data, int bound_ms) {
    int64_t until = now_ms() + bound_ms;
    while (!data.empty() && master_ >= 0) {
        ssize_t n = write(master_, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (now_ms() >= until) {
            return false;
        } else {
            pump(1);  // the host reads when it can write
        }
    }
    return data.empty();
}

void HostOnPty::resize(int rows, int columns) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
    screen.resize(rows, columns);
}

void HostOnPty::signal(int sig) {
    kill(host_, sig);
}

void HostOnPty::shell(char command) {
    [[maybe_unused]] ssize_t n = write(to_shell_, &command, 1);
}

void HostOnPty::close_terminal() {
    close(master_);
    master_ = -1;
}

int HostOnPty::unread_input() const {
    int count = 0;
    ioctl(slave_, FIONREAD, &count);
    return count;
}

termios HostOnPty::modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

void HostOnPty::set_modes(const termios& t) {
    tcsetattr(slave_, TCSANOW, &t);
}

int HostOnPty::status_flags() const {
    return fcntl(slave_, F_GETFL);
}

char HostOnPty::process_state() const {
    return state_of(host_);
}

char HostOnPty::job_state() const {
    return state_of(job_);
}

long HostOnPty::sleeps() const {
    std::ifstream status("/proc/" + std::to_string(host_) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:")) {
            return std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    return -1;
}

long long HostOnPty::bytes_read() const {
    std::ifstream io("/proc/" + std::to_string(host_) + "/io");
    for (std::string line; std::getline(io, line);) {
        if (line.starts_with("rchar:")) {
            return std::atoll(line.c_str() + 6);
        }
    }
    return -1;
}

pid_t HostOnPty::foreground_group() const {
    return tcgetpgrp(master_);
}

std::string final_modes(std::string_view b, int style_before) {
    std::map<int, char> modes;
    std::string style = "q" + std::to_string(style_before), pen = "m0";
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] != '\x1b' || b[i + 1] != '[') {
            continue;
        }
        size_t j = i + 2;
        bool private_mode = j < b.size() && b[j] == '?';
        j += private_mode ? 1 : 0;
        size_t start = j;
        while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';')) {
            ++j;
        }
        if (j >= b.size()) {
            break;
        }
        if (b[j] == '\x1b') {
            i = j - 1;  // cut short: the Esc begins the next sequence, as in a terminal
            continue;
        }
        std::string params(b.substr(start, j - start));
        char final = b[j];
        if (private_mode && (final == 'h' || final == 'l')) {
            for (size_t at = 0; at < params.size();) {
                size_t end = std::min(params.find(';', at), params.size());
                modes[std::atoi(params.substr(at, end - at).c_str())] = final;
                at = end + 1;
            }
        } else if (!private_mode && final == ' ' && j + 1 < b.size() && b[j + 1] == 'q') {
            style = "q" + (params.empty() ? std::string("0") : params);
        } else if (!private_mode && final == 'm') {
            pen = params.empty() || params == "0" ? "m0" : "m+";
        }
        i = j;
    }
    std::string out;
    for (const auto& [number, state] : modes) {
        out += "?" + std::to_string(number) + state + " ";
    }
    return out + style + " " + pen;
}

std::string raw_or_not(const termios& t) {
    std::string set;
    auto flag = [&](bool on, const char* name) {
        if (on) {
            set += set.empty() ? "" : " ";
            set += name;
        }
    };
    flag(t.c_lflag & ECHO, "echo");
    flag(t.c_lflag & ECHONL, "echonl");
    flag(t.c_lflag & ICANON, "icanon");
    flag(t.c_lflag & ISIG, "isig");
    flag(t.c_lflag & IEXTEN, "iexten");
    flag(t.c_iflag & IXON, "ixon");
    flag(t.c_iflag & ICRNL, "icrnl");
    flag(t.c_iflag & (INLCR | IGNCR), "inlcr/igncr");
    flag(t.c_iflag & (BRKINT | IGNBRK | PARMRK | ISTRIP), "brkint/ignbrk/parmrk/istrip");
    flag(t.c_oflag & OPOST, "opost");
    flag((t.c_cflag & CSIZE) != CS8, "not cs8");
    flag(t.c_cflag & PARENB, "parenb");
    flag(t.c_cc[VMIN] != 1, "vmin");
    flag(t.c_cc[VTIME] != 0, "vtime");
    return set.empty() ? "raw" : set;
}

std::string describe_modes(const termios& t) {
    char text[128];
    std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o cc", t.c_iflag, t.c_oflag,
                  t.c_cflag, t.c_lflag);
    std::string out = text;
    for (cc_t c : t.c_cc) {
        out += " " + std::to_string(c);
    }
    return out;
}

}  // namespace support
