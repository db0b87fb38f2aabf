// pty_bench: the program as its users run it, each session in a pseudo-terminal
// of 80 x 25 that this process reads like a terminal would, stamping every
// frame with the time its end arrived. A frame is a synchronized-output block
// (ESC[?2026h ... ESC[?2026l), or what arrives at once between blocks: a
// change that cannot tear (one run of one character, or a frame short enough
// to reach the terminal in one piece) comes unsynchronized.
//
//   pty_bench session [program]       output volume, timings, start-up, memory
//   pty_bench bytes [program]         the session's bytes against their lower
//                                     bound, in three terminals and two locales
//   pty_bench pixels [program]        the session with --pixels (kitty, sixel)
//                                     beside text: bytes, first frame and first
//                                     picture, idle at the menu; the first
//                                     frame where the terminal shows none
//   pty_bench latency [program]       idle CPU and wake-ups, then 500 menu moves
//   pty_bench load [program] [count]  count sessions at once (default 200)
//   pty_bench callers [program] [count]  one caller first (CTerm, then a
//                                     terminal that never answers): its first
//                                     frame, first tones and Quit's end; then
//                                     count callers at once over telnet
//                                     (default 200), each connection a process
//                                     of its own through one listener,
//                                     systemd-socket-activate --inetd
//   pty_bench web [program] [count]  count browser callers at once over
//                                     WebSocket (default 200), as callers:
//                                     to the menu, idle, memory beside a
//                                     telnet caller's, then all Quit
//   pty_bench storm [program] [seconds]  a caller's window resized every
//                                     millisecond for seconds (default 20),
//                                     80 x 25 and 81 x 26 by turns (NAWS):
//                                     the bytes sent, beside one resize's
//   pty_bench flood [program] [seconds]  a caller who types from the first
//                                     byte for seconds (default 3) and never
//                                     answers the start's questions: its
//                                     process's peak memory and processor
//                                     time, beside a caller's who does not type
//
// But for `bytes`, the terminal is announced as xterm-256color with
// COLORTERM=truecolor in a UTF-8 locale (LC_ALL=C.UTF-8), the most common
// setting of a modern terminal and the most verbose colour form.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/byte_bound.h"
#include "console/cp437.h"
#include "host/callers/web.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/writer.h"
#include "tests/support/caller_client.h"
#include "tests/support/loopback.h"
#include "tests/support/requests.h"
#include "tests/support/vterm_terminal.h"
#include "tests/support/web_client.h"

namespace {

constexpr int columns = 80, rows = 25;
constexpr int64_t ms_ns = 1'000'000;

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Frame {
    size_t begin = 0, end = 0;  // byte offsets: ESC[?2026h .. just past ESC[?2026l, or the
                                // bytes that came at once between blocks
    int64_t at_ns = 0;          // when its end arrived
};

// The terminal a session is announced as.
struct Setting {
    const char* term = "xterm-256color";
    const char* colorterm = "truecolor";  // null: unset
    const char* locale = "C.UTF-8";
};

struct Session {
    pid_t pid = -1;
    int fd = -1;
    int64_t spawned_ns = 0;
    int64_t first_byte_ns = -1;
    std::string bytes;
    size_t scanned = 0;                      // bytes looked through for frames
    size_t requests_scanned = 0;             // and for requests
    size_t frame_begin = std::string::npos;  // inside a block: where it began
    // Between blocks, from the first on: where the bytes not yet in a frame begin.
    size_t loose_begin = std::string::npos;
    bool leaving = false;  // the terminal is being given back: no more frames
    std::vector<Frame> frames;
    int64_t left_ns = -1;  // the terminal given back (ESC[?1049l arrived)
    int64_t last_byte_ns = 0;
    bool closed = false;  // the pty's other end has gone
    // The pictures the pretend terminal takes: "kitty", "sixel", "neither"
    // (it answers, but takes none), "silent" (it answers nothing); empty: the
    // program is run without --pixels.
    std::string pictures;
};

Session spawn(const char* program, const Setting& setting = {}, const std::string& pictures = {}) {
    Session s;
    s.pictures = pictures;
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = columns;
    s.spawned_ns = now_ns();
    s.pid = forkpty(&s.fd, nullptr, nullptr, &ws);
    if (s.pid < 0) {
        std::perror("pty_bench: forkpty");
        std::exit(1);
    }
    if (s.pid == 0) {
        setenv("TERM", setting.term, 1);
        if (setting.colorterm != nullptr) {
            setenv("COLORTERM", setting.colorterm, 1);
        } else {
            unsetenv("COLORTERM");
        }
        setenv("LC_ALL", setting.locale, 1);
        // Nothing of the terminal this runs in: the announced one only.
        for (const char* name : {"SSH_CONNECTION", "SSH_TTY", "TMUX", "STY", "XTERM_VERSION"}) {
            unsetenv(name);
        }
        if (pictures.empty()) {
            execl(program, program, static_cast<char*>(nullptr));
        } else {
            execl(program, program, "--pixels", static_cast<char*>(nullptr));
        }
        std::perror("pty_bench: exec");
        _exit(127);
    }
    fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    fcntl(s.fd, F_SETFD, FD_CLOEXEC);
    return s;
}

void send(Session& s, std::string_view keys) {
    while (!keys.empty()) {
        ssize_t n = write(s.fd, keys.data(), keys.size());
        if (n > 0) {
            keys.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

// The bytes that came between blocks, up to `end`, as a frame of their own.
void end_loose_frame(Session& s, size_t end, int64_t at_ns) {
    if (s.loose_begin == std::string::npos) {
        return;
    }
    if (end > s.loose_begin) {
        s.frames.push_back({s.loose_begin, end, at_ns});
    }
    s.loose_begin = end;
}

// Finds the sequences a terminal acts on in the newly arrived bytes: the
// requests (the device attributes at the start, the cursor position on the
// way out: answered, as a terminal would), frame starts and ends, the end of
// the alternate screen. An end of a block outside one is the program giving
// the terminal back.
void scan(Session& s, int64_t at_ns) {
    for (std::string_view request : support::new_requests(s.bytes, s.requests_scanned)) {
        if (request == support::position_request) {
            send(s, support::position_report);
        } else if (s.pictures == "silent") {
            continue;
        } else if (request == support::attributes_request) {
            send(s, s.pictures == "sixel" ? support::sixel_attributes_report
                                          : support::attributes_report);
        } else if (request == support::kitty_graphics_request && s.pictures == "kitty") {
            send(s, support::kitty_graphics_report);
        } else if (request == support::cell_size_request && !s.pictures.empty()) {
            send(s, support::cell_size_report);
        }
    }
    for (;;) {
        size_t esc = s.bytes.find('\x1b', s.scanned);
        if (esc == std::string::npos) {
            s.scanned = s.bytes.size();
            if (s.frame_begin == std::string::npos) {
                end_loose_frame(s, s.scanned, at_ns);
            }
            return;
        }
        std::string_view rest(s.bytes.data() + esc, s.bytes.size() - esc);
        // The start of a marker, cut short by the read: wait for the rest.
        bool cut_short = false;
        for (std::string_view marker : {"\x1b[?2026h", "\x1b[?2026l", "\x1b[?1049l"}) {
            cut_short |= rest.size() < marker.size() && marker.starts_with(rest);
        }
        if (cut_short) {
            s.scanned = esc;
            if (s.frame_begin == std::string::npos) {
                end_loose_frame(s, esc, at_ns);
            }
            return;
        }
        if (rest.starts_with("\x1b[?2026h")) {
            end_loose_frame(s, esc, at_ns);
            s.frame_begin = esc;
        } else if (rest.starts_with("\x1b[?2026l") && s.frame_begin != std::string::npos) {
            s.frames.push_back({s.frame_begin, esc + 8, at_ns});
            s.frame_begin = std::string::npos;
            if (!s.leaving) {
                s.loose_begin = esc + 8;
            }
        } else if (rest.starts_with("\x1b[?2026l")) {
            end_loose_frame(s, esc, at_ns);
            s.leaving = true;
            s.loose_begin = std::string::npos;
        } else if (rest.starts_with("\x1b[?1049l")) {
            s.left_ns = at_ns;
        }
        s.scanned = esc + 1;
    }
}

// Reads what every session has sent; waits up to timeout_ms for the first
// bytes. True when anything arrived.
bool pump(std::vector<Session*>& sessions, int timeout_ms) {
    std::vector<pollfd> fds;
    std::vector<Session*> open;
    for (Session* s : sessions) {
        if (s->closed) {
            continue;
        }
        fds.push_back({s->fd, POLLIN, 0});
        open.push_back(s);
    }
    if (fds.empty()) {
        return false;
    }
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) {
        return false;
    }
    int64_t at = now_ns();
    bool any = false;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (!fds[i].revents) {
            continue;
        }
        Session& s = *open[i];
        char buf[65536];
        for (;;) {
            ssize_t n = read(s.fd, buf, sizeof buf);
            if (n > 0) {
                if (s.first_byte_ns < 0) {
                    s.first_byte_ns = at;
                }
                s.bytes.append(buf, static_cast<size_t>(n));
                s.last_byte_ns = at;
                any = true;
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                s.closed = true;  // EIO: child gone
            }
            break;
        }
        scan(s, at);
    }
    return any;
}

bool pump_one(Session& s, int timeout_ms) {
    std::vector<Session*> one{&s};
    return pump(one, timeout_ms);
}

// Reads until nothing has arrived for quiet_ms (or the session has gone).
void settle(Session& s, int quiet_ms, int64_t limit_ms = 30'000) {
    int64_t until = now_ns() + limit_ms * ms_ns;
    while (now_ns() < until && !s.closed) {
        if (!pump_one(s, quiet_ms)) {
            return;
        }
    }
}

// Reads until the session has made `count` frames; false on timeout.
bool await_frames(Session& s, size_t count, int64_t limit_ms) {
    int64_t until = now_ns() + limit_ms * ms_ns;
    while (s.frames.size() < count) {
        int64_t left_ms = (until - now_ns()) / ms_ns;
        if (left_ms <= 0 || s.closed) {
            return false;
        }
        pump_one(s, static_cast<int>(left_ms) + 1);
    }
    return true;
}

struct Ended {
    int status = 0;
    rusage usage{};
};

Ended reap(Session& s) {
    Ended e;
    for (int i = 0; i < 300; ++i) {  // 3 s
        pump_one(s, 0);
        pid_t p = wait4(s.pid, &e.status, WNOHANG, &e.usage);
        if (p == s.pid) {
            break;
        }
        if (i == 299) {
            kill(s.pid, SIGKILL);
            wait4(s.pid, &e.status, 0, &e.usage);
        }
        usleep(10'000);
    }
    pump_one(s, 0);
    close(s.fd);
    return e;
}

// ---- /proc --------------------------------------------------------------------------

long clock_ticks() {
    return sysconf(_SC_CLK_TCK);
}

// The whole of a /proc file; empty where its process went meanwhile: the
// read fails, and getline says so in the stream's state rather than throwing.
std::string proc_text(const std::string& path) {
    std::ifstream f(path);
    std::string text;
    std::getline(f, text, '\0');
    return text;
}

// User and system time of the whole process, in clock ticks.
long cpu_ticks(pid_t pid) {
    const std::string text = proc_text("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = text.rfind(')');
    if (paren == std::string::npos) {
        return 0;
    }
    std::istringstream in(text.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        }
        if (i == 15) {
            stime = std::stol(field);
        }
    }
    return utime + stime;
}

// Time on the processor of every thread, in nanoseconds (the scheduler's own
// account, finer than the clock ticks).
int64_t cpu_ns(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    int64_t total = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        return 0;
    }
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream f(dir + "/" + e->d_name + "/schedstat");
        int64_t ns = 0;
        if (f >> ns) {
            total += ns;
        }
    }
    closedir(d);
    return total;
}

// A field of a /proc status-like file, in its own unit (kB for memory).
long status_field(const std::string& path, const std::string& name) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        if (line.starts_with(name + ":")) {
            return std::atol(line.c_str() + name.size() + 1);
        }
    }
    return -1;
}

long status_field(pid_t pid, const std::string& name) {
    return status_field("/proc/" + std::to_string(pid) + "/status", name);
}

// Context switches of every thread: each one is the process going to sleep
// (or being put off the processor) and waking again.
struct Switches {
    long threads = 0, voluntary = 0, involuntary = 0;
};

Switches context_switches(pid_t pid) {
    Switches sw;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) {
        return sw;
    }
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::string status = dir + "/" + e->d_name + "/status";
        ++sw.threads;
        sw.voluntary += status_field(status, "voluntary_ctxt_switches");
        sw.involuntary += status_field(status, "nonvoluntary_ctxt_switches");
    }
    closedir(d);
    return sw;
}

// ---- statistics ---------------------------------------------------------------------

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

double ms(int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// ---- the screen as the terminal shows it -----------------------------------------------
// libvterm as the terminal (tests/support/vterm_terminal.h): each frame's
// cells read back into the emulated PC's character and attribute words.

uint8_t char_at(const console::TextScreen& s, int column, int row) {  // 1-based
    return static_cast<uint8_t>(s.cells[static_cast<size_t>((row - 1) * columns + column - 1)]);
}

// ---- session: volume, timings, start-up, memory -------------------------------------------

struct Press {
    const char* name;
    const char* key;
    size_t first_frame = 0;  // the first frame it caused
    size_t last_frame = 0;   // the last one before the program fell quiet
    int64_t sent_ns = 0;
};

// The standard session: start, each page by its hot letter and closed, Quit.
struct StandardSession {
    Session s;
    size_t menu_frames = 0;  // frames up to the menu
    // Each page opens on its hot letter and closes on "x". "a" finds
    // "Available access" from Registering and "About Quartzfeathers" from
    // Contacting the Sysop, as the highlight stands.
    std::vector<Press> presses = {{"help", "h"},   {"x", "x"}, {"registering", "r"}, {"x", "x"},
                                  {"access", "a"}, {"x", "x"}, {"information", "i"}, {"x", "x"},
                                  {"sysop", "c"},  {"x", "x"}, {"about", "a"},       {"x", "x"}};
    Press quit{"quit", "q"};
    long peak_before_quit_kb = 0;
    Ended ended;
};

bool run_standard_session(StandardSession& run, const char* program, const Setting& setting) {
    run.s = spawn(program, setting);
    Session& s = run.s;
    // The banner and the menu: the program falls quiet at the menu.
    if (!await_frames(s, 1, 10'000)) {
        std::printf("no frame within 10 s\n");
        kill(s.pid, SIGKILL);
        reap(s);
        return false;
    }
    settle(s, 400);
    run.menu_frames = s.frames.size();
    for (Press& p : run.presses) {
        p.first_frame = s.frames.size();
        p.sent_ns = now_ns();
        send(s, p.key);
        settle(s, 300);
        p.last_frame = s.frames.size() - 1;
    }
    run.peak_before_quit_kb = status_field(s.pid, "VmHWM");
    run.quit.first_frame = s.frames.size();
    run.quit.sent_ns = now_ns();
    send(s, "q");
    settle(s, 500, 10'000);
    run.ended = reap(s);
    run.quit.last_frame = s.frames.size() - 1;
    return true;
}

int session_bench(const char* program) {
    std::printf("== session: start, every page by its hot letter, Quit (%dx%d pty, truecolor)\n",
                columns, rows);
    StandardSession run;
    if (!run_standard_session(run, program, Setting{})) {
        return 1;
    }
    Session& s = run.s;
    const size_t menu_frames = run.menu_frames;
    const std::vector<Press>& presses = run.presses;
    const Press& quit = run.quit;
    const Ended& ended = run.ended;
    const long peak_before_quit_kb = run.peak_before_quit_kb;

    int code = WIFEXITED(ended.status) ? WEXITSTATUS(ended.status) : -1;
    std::printf("exit code %d, %zu frames, %zu bytes\n", code, s.frames.size(), s.bytes.size());

    // Every frame's picture, as the terminal showed it.
    support::VtermTerminal term(rows, columns);
    std::vector<console::TextScreen> pictures;
    size_t fed = 0;
    for (const Frame& f : s.frames) {
        const std::string_view all = s.bytes;
        term.feed(all.substr(fed, f.end - fed));
        fed = f.end;
        pictures.push_back(term.picture());
    }

    // (1) Output volume. The writer as the program sets it up for
    // TERM=xterm-256color, COLORTERM=truecolor in a UTF-8 locale: its entry
    // has bce, rep, am and xenl.
    terminal::Output output;
    output.colours = terminal::ColourMode::truecolor;
    output.erase_keeps_background = true;
    output.repeat = true;
    output.auto_margins = true;
    size_t whole_bytes = 0, glyph_bytes = 0, replay_same = 0;
    terminal::Shown replay;
    for (size_t i = 0; i < pictures.size(); ++i) {
        terminal::Shown fresh;
        whole_bytes += terminal::render_frame(pictures[i], columns, rows, output, fresh).size();
        for (int c = 0; c < columns * rows; ++c) {
            uint16_t now = pictures[i].cells[static_cast<size_t>(c)];
            if (i == 0 || now != pictures[i - 1].cells[static_cast<size_t>(c)]) {
                glyph_bytes += console::cp437_glyph(static_cast<uint8_t>(now)).size();
            }
        }
        // The writer run again on the pictures must make frames of the same
        // size: the pictures are what the program showed.
        std::string again = terminal::render_frame(pictures[i], columns, rows, output, replay);
        if (again.size() == s.frames[i].end - s.frames[i].begin) {
            ++replay_same;
        }
    }
    std::printf("\n(1) output volume\n");
    std::printf("  sent to the terminal         %8zu bytes in %zu frames (%.0f bytes a frame)\n",
                s.bytes.size(), s.frames.size(),
                static_cast<double>(s.bytes.size()) /
                    static_cast<double>(std::max<size_t>(1, s.frames.size())));
    std::printf("  whole-screen repaint a frame %8zu bytes   sent / repaint     = %.4f\n",
                whole_bytes,
                static_cast<double>(s.bytes.size()) / static_cast<double>(whole_bytes));
    std::printf("  changed cells' glyphs alone  %8zu bytes   sent / lower bound = %.3f\n",
                glyph_bytes,
                static_cast<double>(s.bytes.size()) / static_cast<double>(glyph_bytes));
    std::printf("  pictures read back: %zu of %zu frames re-render to their exact size\n",
                replay_same, pictures.size());

    // (4) Timing fidelity.
    std::printf("\n(4) timing fidelity (frame arrival times at the pty)\n");
    size_t banner_first = pictures.size(), banner_last = pictures.size();
    for (size_t i = 0; i < pictures.size() && i < menu_frames; ++i) {
        if (banner_first == pictures.size() && char_at(pictures[i], 33, 2) == 'T') {
            banner_first = i;
        }
        if (banner_last == pictures.size() && char_at(pictures[i], 33, 3) == 'D') {
            banner_last = i;
        }
    }
    if (banner_last + 1 < menu_frames) {
        // From the first character's frame to the menu's, which is drawn the
        // moment the 34th step's silence ends: 34 steps of 50 ms.
        int64_t banner_ns = s.frames[banner_last + 1].at_ns - s.frames[banner_first].at_ns;
        std::printf("  banner      %8.1f ms / 1700.0 ms  = %.4f  (%zu frames)\n", ms(banner_ns),
                    ms(banner_ns) / 1700.0, banner_last - banner_first + 1);
    } else {
        std::printf("  banner      not seen\n");
    }
    // The page window, corners (19, 6) and (62, 22), grows one column a side a
    // step: 20 busy-waits of 3,392 counts at 3 us a count, 203.52 ms.
    constexpr double growth_nominal_ms = 20 * 3392 * 0.003;
    std::vector<double> growth_ratios;
    for (const Press& p : presses) {
        if (std::strcmp(p.key, "x") == 0) {
            continue;
        }
        if (p.last_frame <= p.first_frame || p.last_frame >= s.frames.size()) {
            std::printf("  page %-12s no frames\n", p.name);
            continue;
        }
        int64_t grow_ns = s.frames[p.last_frame].at_ns - s.frames[p.first_frame].at_ns;
        growth_ratios.push_back(ms(grow_ns) / growth_nominal_ms);
        std::printf(
            "  page %-12s %6.1f ms / %.2f ms = %.4f  (%zu frames; key to first frame %.2f ms)\n",
            p.name, ms(grow_ns), growth_nominal_ms, growth_ratios.back(),
            p.last_frame - p.first_frame + 1, ms(s.frames[p.first_frame].at_ns - p.sent_ns));
    }
    if (quit.first_frame < s.frames.size() && s.left_ns > 0) {
        // From the first wipe step's frame to the terminal given back: 50
        // steps of 50 ms.
        int64_t quit_ns = s.left_ns - s.frames[quit.first_frame].at_ns;
        std::printf("  quit effect %8.1f ms / 2500.0 ms  = %.4f  (%zu frames)\n", ms(quit_ns),
                    ms(quit_ns) / 2500.0, s.frames.size() - quit.first_frame);
    } else {
        std::printf("  quit effect not seen\n");
    }

    // (5) Start-up and memory.
    std::printf("\n(5) start-up and memory\n");
    std::printf("  start to first byte   %7.2f ms\n", ms(s.first_byte_ns - s.spawned_ns));
    std::printf("  start to first frame  %7.2f ms\n", ms(s.frames[0].at_ns - s.spawned_ns));
    std::printf(
        "  peak resident memory  %7ld kB (getrusage of the child), %ld kB (VmHWM before Quit)\n",
        ended.usage.ru_maxrss, peak_before_quit_kb);
    std::printf(
        "  CPU of the whole session %.3f s user, %.3f s system\n",
        static_cast<double>(ended.usage.ru_utime.tv_sec) + ended.usage.ru_utime.tv_usec / 1e6,
        static_cast<double>(ended.usage.ru_stime.tv_sec) + ended.usage.ru_stime.tv_usec / 1e6);
    return code == 0 && replay_same == pictures.size() ? 0 : 1;
}

// ---- bytes: the session against the fewest bytes that show it ---------------------------

// How the program writes to the terminal of a setting, as it finds it:
// terminfo's entry for TERM and the locale's character set.
terminal::Output output_for_setting(const Setting& setting) {
    setenv("TERM", setting.term, 1);
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const terminal::TerminalEntry entry = terminal::read_terminal_entry(null_fd);
    close(null_fd);
    const bool utf8 = std::string_view(setting.locale).ends_with("UTF-8");
    return terminal::output_for(entry, setting.colorterm, nullptr, setting.term, utf8, false);
}

// Bytes as C escapes, to read.
std::string printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x1b) {
            out += "\\e";
        } else if (b < 0x20 || b >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

struct Tally {
    bool ran = false;
    size_t bytes = 0, bound = 0;
    // On a line-drawing terminal, the bound where the set may stay switched
    // in between frames, and where no switch is counted at all (every glyph
    // one byte in either set): what the writer's switching costs.
    bool line_drawing = false;
    size_t bound_set_held = 0, bound_no_switches = 0;
    size_t frames = 0, synchronized = 0, switches_in = 0, changed_cells = 0;
    struct Excess {
        size_t frame = 0, sent = 0, least = 0;
        std::string bytes;
    };
    std::vector<Excess> excess;  // frames sent in more than their least
};

constexpr size_t synchronizing_bytes = 16;  // ESC[?2026h and ESC[?2026l

// The session in one terminal, and its lower bound: the bytes before the
// first frame and from the giving back on as sent (the modes, the requests,
// the way out), then every frame's least bytes from what the terminal showed
// before it to what it shows after (libvterm as the terminal), with
// synchronized output where the frame could tear. Taking the terminal over
// clears it to black and enables its line-drawing set where it needs that.
Tally tally_session(const char* program, const Setting& setting) {
    Tally t;
    StandardSession run;
    if (!run_standard_session(run, program, setting)) {
        return t;
    }
    const Session& s = run.s;
    const std::string_view all = s.bytes;
    const size_t start = all.find("\x1b[?2026h");
    const size_t leave = all.rfind("\x1b[?2026l\x1b[0m");
    if (start == std::string::npos || leave == std::string::npos || s.frames.empty()) {
        std::printf("  %s: no frames\n", setting.term);
        return t;
    }
    const terminal::Output output = output_for_setting(setting);
    support::VtermTerminal term(rows, columns);
    term.set_utf8(output.charset == terminal::Charset::utf8);
    if (output.colours != terminal::ColourMode::truecolor) {
        term.use_adapter_palette();
    }
    t.ran = true;
    t.bytes = all.size();
    t.bound = start + (all.size() - leave);
    {
        terminal::Shown fresh;
        console::TextScreen blank;
        blank.cursor_start = 0x20;  // no cursor
        const std::string first = terminal::render_frame(blank, columns, rows, output, fresh);
        // The clear of a whole redraw, as the writer sends it: ESC[0;<black>m ESC[2J.
        const size_t clear_end = first.find("\x1b[2J");
        const size_t clear_begin = first.rfind("\x1b[0;", clear_end);
        t.bound += clear_end + 4 - clear_begin;
        if (output.charset == terminal::Charset::line_drawing) {
            t.bound += output.enable_line_drawing.size();
        }
    }
    term.feed(all.substr(0, start));
    console::TextScreen shown = term.picture();
    bench::Held held, held_set_held, held_no_switches;
    terminal::Output no_switches = output;
    no_switches.charset = terminal::Charset::cp437;  // one byte a cell, any set
    const bool line_drawing = output.charset == terminal::Charset::line_drawing;
    t.line_drawing = line_drawing;
    t.bound_set_held = t.bound;
    t.bound_no_switches = t.bound - (line_drawing ? output.enable_line_drawing.size() : 0);
    size_t fed = start;
    for (const Frame& f : s.frames) {
        if (f.end > leave) {
            break;
        }
        term.feed(all.substr(fed, f.end - fed));
        fed = f.end;
        const console::TextScreen now = term.picture();
        const bool cursor_shows = terminal::cursor_shape(now) != terminal::CursorShape::hidden;
        for (int i = 0; i < now.rows * columns; ++i) {
            t.changed_cells += !support::shows_alike(
                shown.cells[static_cast<size_t>(i)], now.cells[static_cast<size_t>(i)],
                cursor_shows && i == now.cursor_row * columns + now.cursor_column);
        }
        // Wrapped where it could tear and is too long to come in one piece.
        const size_t least_cells = bench::least_bytes(shown, now, output, held);
        const size_t synchronizing = t.frames == 0 || (terminal::could_tear(now, shown) &&
                                                       least_cells > terminal::one_piece_bytes)
                                         ? synchronizing_bytes
                                         : 0;
        const size_t least = least_cells + synchronizing;
        t.bound += least;
        if (line_drawing) {
            t.bound_set_held +=
                bench::least_bytes(shown, now, output, held_set_held, {false}) + synchronizing;
            t.bound_no_switches +=
                bench::least_bytes(shown, now, no_switches, held_no_switches) + synchronizing;
        }
        const std::string_view sent = all.substr(f.begin, f.end - f.begin);
        t.synchronized += sent.starts_with("\x1b[?2026h");
        if (sent.size() > least && t.frames > 0) {
            t.excess.push_back({t.frames, sent.size(), least, std::string(sent)});
        }
        ++t.frames;
        shown = now;
    }
    if (held_set_held.line_drawing) {
        t.bound_set_held += output.leave_line_drawing.size();  // before the terminal goes back
    }
    if (!output.enter_line_drawing.empty()) {
        for (size_t at = all.find(output.enter_line_drawing); at != std::string::npos;
             at = all.find(output.enter_line_drawing, at + 1)) {
            ++t.switches_in;
        }
    }
    return t;
}

// The standard session in each terminal and locale: its bytes, their lower
// bound and the ratio, which is to be 1.05 at most. With `detail`, the
// frames furthest above their bound, to look at.
int bytes_bench(const char* program, bool detail) {
    // The announced terminal only: not the one this runs in.
    for (const char* name : {"TMUX", "STY", "XTERM_VERSION", "COLORTERM"}) {
        unsetenv(name);
    }
    struct Row {
        const char* name;
        Setting setting;
    };
    const Row table[] = {
        {"xterm-256color + truecolor, UTF-8", {"xterm-256color", "truecolor", "C.UTF-8"}},
        {"xterm, UTF-8", {"xterm", nullptr, "C.UTF-8"}},
        {"screen, UTF-8", {"screen", nullptr, "C.UTF-8"}},
        {"xterm-256color + truecolor, C", {"xterm-256color", "truecolor", "C"}},
        {"xterm, C", {"xterm", nullptr, "C"}},
        {"screen, C", {"screen", nullptr, "C"}},
    };
    constexpr double goal = 1.05;
    std::printf(
        "== bytes: the standard session (start, each page by its letter and closed, Quit)\n"
        "   against its lower bound (%dx%d pty)\n\n",
        columns, rows);
    std::printf(
        "| TERM, locale | bytes | bound | ratio | bound, the set held between frames | bound, "
        "no switch of set |\n|---|---|---|---|---|---|\n");
    bool all_within = true;
    std::vector<std::pair<const char*, Tally>> tallies;
    for (const Row& row : table) {
        Tally t = tally_session(program, row.setting);
        if (!t.ran) {
            std::printf("| %s | - | - | - | - | - |\n", row.name);
            all_within = false;
            continue;
        }
        const double ratio = static_cast<double>(t.bytes) / static_cast<double>(t.bound);
        all_within &= ratio <= goal;
        if (t.line_drawing) {
            std::printf("| %s | %zu | %zu | %.3f | %zu | %zu |\n", row.name, t.bytes, t.bound,
                        ratio, t.bound_set_held, t.bound_no_switches);
        } else {
            std::printf("| %s | %zu | %zu | %.3f | | |\n", row.name, t.bytes, t.bound, ratio);
        }
        std::fflush(stdout);
        tallies.emplace_back(row.name, std::move(t));
    }
    std::printf("\n");
    for (const auto& [name, t] : tallies) {
        std::printf(
            "  %-34s %zu frames, %zu synchronized, %zu switches into line drawing, %zu cells "
            "changed\n",
            name, t.frames, t.synchronized, t.switches_in, t.changed_cells);
    }
    std::printf("  every row within %.2f x its bound: %s\n", goal, all_within ? "yes" : "no");
    if (detail) {
        for (auto& [name, t] : tallies) {
            std::sort(t.excess.begin(), t.excess.end(), [](const auto& a, const auto& b) {
                return a.sent - a.least > b.sent - b.least;
            });
            size_t over = 0;
            for (const auto& e : t.excess) {
                over += e.sent - e.least;
            }
            std::printf("\n  %s: %zu bytes above the bound in %zu frames; the most:\n", name, over,
                        t.excess.size());
            for (size_t i = 0; i < t.excess.size() && i < 8; ++i) {
                std::printf("    frame %zu: %zu bytes, least %zu\n", t.excess[i].frame,
                            t.excess[i].sent, t.excess[i].least);
            }
            for (size_t i = 0; i < t.excess.size() && i < 8; i += 6) {
                std::printf("    frame %zu as sent: %s\n", t.excess[i].frame,
                            printable(t.excess[i].bytes).c_str());
            }
        }
    }
    return all_within ? 0 : 1;
}

// ---- pixels: the session in pictures beside the same in text -----------------------------

// Where a picture's code begins: kitty's transmission, or sixel's DCS.
constexpr std::string_view picture_starts[] = {"\x1b_Ga=T", "\x1bP0;1;0q"};

bool holds_picture(const Session& s, const Frame& f) {
    const std::string_view frame(s.bytes.data() + f.begin, f.end - f.begin);
    return std::any_of(std::begin(picture_starts), std::end(picture_starts),
                       [&](std::string_view start) { return frame.find(start) != frame.npos; });
}

struct Idle {
    long ticks = 0, switches = 0;
    int64_t on_cpu_ns = 0;
    size_t bytes = 0;
    double window_s = 0;
};

// The program left at its menu for idle_s: what it takes of the processor,
// how often it wakes, and what it sends meanwhile.
Idle idle_at_menu(Session& s, int idle_s) {
    Idle idle;
    const long ticks_before = cpu_ticks(s.pid);
    const int64_t ns_before = cpu_ns(s.pid);
    const Switches before = context_switches(s.pid);
    const size_t bytes_before = s.bytes.size();
    const int64_t start = now_ns();
    while (now_ns() - start < static_cast<int64_t>(idle_s) * 1000 * ms_ns) {
        pump_one(s, 100);
    }
    const Switches after = context_switches(s.pid);
    idle.ticks = cpu_ticks(s.pid) - ticks_before;
    idle.on_cpu_ns = cpu_ns(s.pid) - ns_before;
    idle.switches = after.voluntary - before.voluntary + after.involuntary - before.involuntary;
    idle.bytes = s.bytes.size() - bytes_before;
    idle.window_s = static_cast<double>(now_ns() - start) / 1e9;
    return idle;
}

struct Run {
    int code = -1;
    size_t bytes = 0, frames = 0, picture_bytes = 0;
    double banner_ms = 0, quit_ms = 0;
    Idle idle;
};

// The session of session_bench (start, every page by its hot letter, Quit)
// with the pretend terminal taking `pictures`, left idle at the menu first.
// The banner: from the first frame to the last before the menu falls quiet;
// the quit: from the first wipe frame to the terminal given back.
Run pictures_session(const char* program, const std::string& pictures, int idle_s) {
    Run run;
    Session s = spawn(program, Setting{}, pictures);
    if (!await_frames(s, 1, 10'000)) {
        kill(s.pid, SIGKILL);
        reap(s);
        return run;
    }
    settle(s, 400);
    run.banner_ms = ms(s.frames.back().at_ns - s.frames[0].at_ns);
    run.idle = idle_at_menu(s, idle_s);
    for (const char* key : {"h", "x", "r", "x", "a", "x", "i", "x", "c", "x", "a", "x"}) {
        send(s, key);
        settle(s, 300);
    }
    const size_t quit_frame = s.frames.size();
    send(s, "q");
    settle(s, 500, 10'000);
    const Ended ended = reap(s);
    run.code = WIFEXITED(ended.status) ? WEXITSTATUS(ended.status) : -1;
    if (quit_frame < s.frames.size() && s.left_ns > 0) {
        run.quit_ms = ms(s.left_ns - s.frames[quit_frame].at_ns);
    }
    run.bytes = s.bytes.size();
    run.frames = s.frames.size();
    for (std::string_view start : {"\x1b_G", "\x1bP0;1;0q"}) {
        for (size_t at = s.bytes.find(start); at != std::string::npos;
             at = s.bytes.find(start, at + 1)) {
            run.picture_bytes += s.bytes.find("\x1b\\", at) + 2 - at;
        }
    }
    return run;
}

struct Starts {
    double first_frame_ms = 0;    // the median start to the end of the first frame
    double first_picture_ms = 0;  // and to the end of the first frame in pictures; 0: none
    double slowest_ms = 0;        // the slowest first frame
};

// Start to first frame, and to the first frame in pictures where the
// terminal takes them, `count` times: the medians.
Starts starts(const char* program, const std::string& pictures, int count) {
    std::vector<double> firsts, pictured;
    const bool shows = pictures == "kitty" || pictures == "sixel";
    for (int i = 0; i < count; ++i) {
        Session s = spawn(program, Setting{}, pictures);
        if (await_frames(s, 1, 10'000)) {
            firsts.push_back(ms(s.frames[0].at_ns - s.spawned_ns));
        }
        const int64_t until = now_ns() + 10'000 * ms_ns;
        size_t looked = 0;
        bool found = false;
        while (shows && !found && !s.closed && now_ns() < until) {
            for (; looked < s.frames.size() && !found; ++looked) {
                if (holds_picture(s, s.frames[looked])) {
                    pictured.push_back(ms(s.frames[looked].at_ns - s.spawned_ns));
                    found = true;
                }
            }
            if (!found) {
                pump_one(s, 100);
            }
        }
        kill(s.pid, SIGTERM);
        reap(s);
    }
    return {percentile(firsts, 50), percentile(pictured, 50), percentile(firsts, 100)};
}

int pixels_bench(const char* program) {
    constexpr int idle_s = 5;
    std::printf(
        "== pixels: the session in pictures (--pixels, cells of 9 x 16) beside text (%dx%d "
        "pty)\n",
        columns, rows);
    int status = 0;
    const Run text = pictures_session(program, "", idle_s);
    const Starts text_starts = starts(program, "", 20);
    std::printf("  %-6s %9s %7s %9s %12s %14s %10s %9s\n", "", "bytes", "frames", "pictures",
                "first frame", "first picture", "banner", "quit");
    std::printf("  %-6s %9zu %7zu %9s %9.2f ms %14s %7.1f ms %7.1f ms\n", "text", text.bytes,
                text.frames, "-", text_starts.first_frame_ms, "-", text.banner_ms, text.quit_ms);
    std::vector<std::pair<std::string, Idle>> idles{{"text", text.idle}};
    for (const std::string pictures : {"kitty", "sixel"}) {
        const Run run = pictures_session(program, pictures, idle_s);
        const Starts st = starts(program, pictures, 20);
        std::printf(
            "  %-6s %9zu %7zu %9zu %9.2f ms %11.2f ms %7.1f ms %7.1f ms   (first frame %.2f x "
            "text's; %s 1 MB)\n",
            pictures.c_str(), run.bytes, run.frames, run.picture_bytes, st.first_frame_ms,
            st.first_picture_ms, run.banner_ms, run.quit_ms,
            st.first_frame_ms / text_starts.first_frame_ms,
            run.bytes <= 1'000'000 ? "within" : "over");
        if (run.code != 0 || run.picture_bytes == 0 || st.first_picture_ms <= 0) {
            std::printf("  %s: exit code %d, %zu bytes of pictures\n", pictures.c_str(), run.code,
                        run.picture_bytes);
            status = 1;
        }
        idles.emplace_back(pictures, run.idle);
    }
    // Terminals that show no pictures: one that says so, one that never answers.
    for (const std::string pictures : {"neither", "silent"}) {
        const Starts st = starts(program, pictures, 20);
        std::printf("  %-7s first frame %.2f ms (%.2f x text's), the slowest of 20 %.2f ms\n",
                    pictures.c_str(), st.first_frame_ms,
                    st.first_frame_ms / text_starts.first_frame_ms, st.slowest_ms);
    }
    std::printf(
        "  first frame (in text: the answers come after it), first picture (the whole screen in "
        "pictures): the median of 20 starts each; banner: the first frame to the menu's; quit: "
        "the first wipe frame to the terminal given back\n");
    std::printf("  idle at the menu over %d s:\n", idle_s);
    for (const auto& [name, idle] : idles) {
        std::printf(
            "    %-6s %ld context switches (%.2f wake-ups a second), %ld CPU ticks, %.3f ms on "
            "the processor, %zu bytes sent\n",
            name.c_str(), idle.switches, static_cast<double>(idle.switches) / idle.window_s,
            idle.ticks, ms(idle.on_cpu_ns), idle.bytes);
        if (name != "text" && (idle.switches != 0 || idle.bytes != 0)) {
            status = 1;
        }
    }
    return status;
}

// ---- latency: idle, then menu moves ----------------------------------------------------

int latency_bench(const char* program, int idle_s, int moves) {
    Session s = spawn(program);
    if (!await_frames(s, 1, 10'000)) {
        return 1;
    }
    settle(s, 400);

    std::printf("== idle at the menu over %d s\n", idle_s);
    long ticks_before = cpu_ticks(s.pid);
    int64_t ns_before = cpu_ns(s.pid);
    Switches sw_before = context_switches(s.pid);
    size_t frames_before = s.frames.size();
    int64_t start = now_ns();
    while (now_ns() - start < static_cast<int64_t>(idle_s) * 1000 * ms_ns) {
        pump_one(s, 100);
    }
    long ticks = cpu_ticks(s.pid) - ticks_before;
    int64_t on_cpu_ns = cpu_ns(s.pid) - ns_before;
    Switches sw_after = context_switches(s.pid);
    double window_s = static_cast<double>(now_ns() - start) / 1e9;
    std::printf(
        "(2) CPU %.6f s a second (%.3f ms on the processor by schedstat; %ld ticks of 1/%ld s by "
        "stat; "
        "in %.2f s)\n",
        static_cast<double>(on_cpu_ns) / 1e9 / window_s, ms(on_cpu_ns), ticks, clock_ticks(),
        window_s);
    std::printf(
        "    wake-ups %.2f a second (%ld voluntary, %ld involuntary context switches, %ld "
        "threads); "
        "frames meanwhile %zu\n",
        static_cast<double>(sw_after.voluntary - sw_before.voluntary + sw_after.involuntary -
                            sw_before.involuntary) /
            window_s,
        sw_after.voluntary - sw_before.voluntary, sw_after.involuntary - sw_before.involuntary,
        sw_after.threads, s.frames.size() - frames_before);

    std::printf(
        "\n== latency: cursor down (ESC [ B, one write) to the end of its frame, %d moves\n",
        moves);
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < moves; ++i) {
        size_t before = s.frames.size();
        int64_t sent = now_ns();
        send(s, "\x1b[B");
        if (!await_frames(s, before + 1, 1000)) {
            ++missed;
            continue;
        }
        latencies.push_back(ms(s.frames[before].at_ns - sent));
        // A move makes one frame; anything more would be counted in the next.
        pump_one(s, 0);
    }
    std::printf("(3) median %.3f ms, p99 %.3f ms, max %.3f ms; %d moves without a frame\n",
                percentile(latencies, 50), percentile(latencies, 99), percentile(latencies, 100),
                missed);
    kill(s.pid, SIGTERM);
    reap(s);
    return missed == 0 ? 0 : 1;
}

// ---- load: many sessions at once -------------------------------------------------------

int load_bench(const char* program, int count) {
    std::printf("== load: %d sessions at once, each in its own pty\n", count);
    std::vector<std::unique_ptr<Session>> owned;
    std::vector<Session*> all;
    int64_t started = now_ns();
    for (int i = 0; i < count; ++i) {
        owned.push_back(std::make_unique<Session>(spawn(program)));
        all.push_back(owned.back().get());
    }
    // All at the menu: the banner's screen, its steps and the menu have come,
    // and the lot has been quiet for half a second. Two steps read at once
    // are one frame: the menu is told by its size, the second large frame.
    const auto menu_shown = [](const Session* s) {
        return std::count_if(s->frames.begin(), s->frames.end(),
                             [](const Frame& f) { return f.end - f.begin > 200; }) >= 2;
    };
    int64_t limit = now_ns() + 60'000 * ms_ns;
    for (;;) {
        bool arrived = pump(all, 500);
        bool ready = std::all_of(all.begin(), all.end(), menu_shown);
        if ((ready && !arrived) || now_ns() > limit) {
            break;
        }
    }
    size_t at_menu = static_cast<size_t>(std::count_if(all.begin(), all.end(), menu_shown));
    std::printf("  %zu of %d at the menu after %.2f s\n", at_menu, count,
                static_cast<double>(now_ns() - started) / 1e9);

    constexpr int window_s = 5;
    std::vector<int64_t> before;
    long switches_before = 0;
    for (Session* s : all) {
        before.push_back(cpu_ns(s->pid));
        Switches sw = context_switches(s->pid);
        switches_before += sw.voluntary + sw.involuntary;
    }
    int64_t start = now_ns();
    while (now_ns() - start < window_s * 1000 * ms_ns) {
        pump(all, 100);
    }
    double elapsed_s = static_cast<double>(now_ns() - start) / 1e9;
    int64_t on_cpu_ns = 0;
    long switches = -switches_before;
    for (size_t i = 0; i < all.size(); ++i) {
        on_cpu_ns += cpu_ns(all[i]->pid) - before[i];
        Switches sw = context_switches(all[i]->pid);
        switches += sw.voluntary + sw.involuntary;
    }
    double cores = static_cast<double>(on_cpu_ns) / 1e9 / elapsed_s;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf(
        "  idle CPU of all together: %.6f of one core (%.6f%% of this machine's %ld), %.3f ms in "
        "%.2f s\n",
        cores, 100 * cores / static_cast<double>(cpus), cpus, ms(on_cpu_ns), elapsed_s);
    std::printf("  wake-ups of all together: %.2f a second\n",
                static_cast<double>(switches) / elapsed_s);

    long rss = 0, pss = 0;
    for (Session* s : all) {
        rss += status_field(s->pid, "VmRSS");
        pss += status_field("/proc/" + std::to_string(s->pid) + "/smaps_rollup", "Pss");
    }
    std::printf(
        "  memory a session: %.0f kB resident, %.0f kB proportional share (all together %.1f MB)\n",
        static_cast<double>(rss) / count, static_cast<double>(pss) / count,
        static_cast<double>(pss) / 1024);

    // Every session's cursor goes down at once.
    std::vector<size_t> frames_before;
    std::vector<int64_t> sent;
    for (Session* s : all) {
        frames_before.push_back(s->frames.size());
    }
    for (Session* s : all) {
        sent.push_back(now_ns());
        send(*s, "\x1b[B");
    }
    limit = now_ns() + 10'000 * ms_ns;
    auto answered = [&] {
        size_t n = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            n += all[i]->frames.size() > frames_before[i];
        }
        return n;
    };
    while (answered() < all.size() && now_ns() < limit) {
        pump(all, 100);
    }
    std::vector<double> latencies;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->frames.size() > frames_before[i]) {
            latencies.push_back(ms(all[i]->frames[frames_before[i]].at_ns - sent[i]));
        }
    }
    std::printf(
        "  keys pressed at once: %zu of %d answered; key to frame median %.2f ms, p99 %.2f ms, max "
        "%.2f ms\n",
        latencies.size(), count, percentile(latencies, 50), percentile(latencies, 99),
        percentile(latencies, 100));

    for (Session* s : all) {
        kill(s->pid, SIGTERM);
    }
    int clean = 0;
    for (Session* s : all) {
        Ended e = reap(*s);
        clean += WIFEXITED(e.status) && WEXITSTATUS(e.status) == 143;
    }
    std::printf("  %d of %d ended on SIGTERM with exit code 143\n", clean, count);
    return latencies.size() == all.size() && at_menu == all.size() ? 0 : 1;
}

// ---- callers: many at once over telnet ---------------------------------------------------

// The processes whose parent is `parent`, but for `except`; with the ended
// ones (zombies) left out.
std::vector<pid_t> children_of(pid_t parent, pid_t except = -1) {
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    if (!d) {
        return found;
    }
    while (dirent* e = readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0 || pid == except) {
            continue;
        }
        const std::string text = proc_text(std::string("/proc/") + e->d_name + "/stat");
        const size_t paren = text.rfind(')');
        if (paren == std::string::npos) {
            continue;
        }
        std::istringstream in(text.substr(paren + 2));
        char state = 0;
        pid_t ppid = 0;
        if (in >> state >> ppid && ppid == parent && state != 'Z') {
            found.push_back(pid);
        }
    }
    closedir(d);
    return found;
}

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what every caller has been sent; waits up to timeout_ms for the first.
bool pump_callers(std::vector<support::CallerClient>& callers, int timeout_ms) {
    std::vector<pollfd> fds;
    std::vector<support::CallerClient*> open;
    for (support::CallerClient& c : callers) {
        if (!c.closed) {
            fds.push_back({c.fd, POLLIN, 0});
            open.push_back(&c);
        }
    }
    if (fds.empty() || poll(fds.data(), fds.size(), timeout_ms) <= 0) {
        return false;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents) {
            open[i]->pump(0);
        }
    }
    return true;
}

// One caller at a time over TCP, as a caller's client meets the program:
// how soon the first frame (the screen's first cells after the clear) and
// the first tone arrive, the gap between the first two tones, and the Quit's
// end; for CTerm, and for a terminal that never answers.
void first_caller_timings(int port) {
    for (const bool answers : {true, false}) {
        support::CallerClient c;
        c.hold_answers = !answers;
        const int64_t connected = now_ns();
        c.fd = connect_to(port);
        if (c.fd < 0) {
            return;
        }
        // The title's first cells: coloured, where the clear and the
        // probe's character leave grey on black.
        const auto shown = [&c] {
            for (const auto& row : c.colours) {
                for (const uint8_t attribute : row) {
                    if ((attribute & 0x70) != 0) {
                        return true;
                    }
                }
            }
            return false;
        };
        int64_t frame_ns = -1, tone_ns = -1, second_tone_ns = -1;
        const int64_t limit = now_ns() + 20'000 * ms_ns;
        while (now_ns() < limit && !c.closed &&
               (frame_ns < 0 || c.screen().find("Quit") == std::string::npos)) {
            c.pump(1);
            const int64_t t = now_ns() - connected;
            frame_ns = frame_ns < 0 && shown() ? t : frame_ns;
            tone_ns = tone_ns < 0 && !c.music.empty() ? t : tone_ns;
            second_tone_ns = second_tone_ns < 0 && c.music.size() >= 2 ? t : second_tone_ns;
        }
        const int64_t quit = now_ns();
        c.send("q");
        while (now_ns() < limit + 10'000 * ms_ns && !c.closed) {
            c.pump(1);
        }
        const std::string tones =
            tone_ns < 0 || second_tone_ns < 0
                ? std::string("no tones")
                : "first tone " + std::to_string(ms(tone_ns)).substr(0, 5) +
                      " ms, the first two tones " +
                      std::to_string(ms(second_tone_ns - tone_ns)).substr(0, 5) + " ms apart";
        std::printf(
            "  one caller, %s: first frame %.1f ms after the connect, %s; Quit to "
            "hang-up %.0f ms\n",
            answers ? "CTerm" : "a terminal that never answers", ms(frame_ns), tones.c_str(),
            ms(now_ns() - quit));
        close(c.fd);
    }
}

int callers_bench(const char* program, int count) {
    std::printf(
        "== callers: %d at once over telnet, one listener (systemd-socket-activate "
        "--inetd), each connection a process of its own\n",
        count);
    // What the program leaves behind when it ends comes to this process, not
    // to init: nothing may be left of it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const int port = support::free_port();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    const pid_t listener = fork();
    if (listener == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("systemd-socket-activate", "systemd-socket-activate", "-l", listen.c_str(),
               "--inetd", "-a", program, "--telnet", static_cast<char*>(nullptr));
        _exit(127);
    }
    int probe = -1;
    for (int i = 0; i < 500 && probe < 0; ++i) {
        usleep(10'000);
        probe = connect_to(port);
    }
    if (probe < 0) {
        std::printf("  systemd-socket-activate did not listen on %s\n", listen.c_str());
        kill(listener, SIGTERM);
        waitpid(listener, nullptr, 0);
        return 1;
    }
    close(probe);  // that caller hangs up at once
    usleep(200'000);
    first_caller_timings(port);

    std::vector<support::CallerClient> callers(static_cast<size_t>(count));
    const int64_t started = now_ns();
    for (support::CallerClient& c : callers) {
        c.fd = connect_to(port);
        c.closed = c.fd < 0;
    }
    const auto at_menu = [](const support::CallerClient& c) {
        return c.music.size() == 34 && c.screen().find("Quit") != std::string::npos;
    };
    const auto all_at_menu = [&] {
        return static_cast<size_t>(std::count_if(callers.begin(), callers.end(), at_menu));
    };
    int64_t limit = now_ns() + 60'000 * ms_ns;
    int64_t all_there_ns = -1;
    for (;;) {
        const bool arrived = pump_callers(callers, 500);
        if (all_there_ns < 0 && all_at_menu() == callers.size()) {
            all_there_ns = now_ns();
        }
        if ((all_there_ns >= 0 && !arrived) || now_ns() > limit) {
            break;
        }
    }
    std::vector<pid_t> pids = children_of(listener);
    std::printf(
        "  %zu of %d at the menu (34 tones each as ANSI music) %.2f s after the first "
        "connect; %zu processes\n",
        all_at_menu(), count,
        static_cast<double>((all_there_ns >= 0 ? all_there_ns : now_ns()) - started) / 1e9,
        pids.size());
    uint64_t to_menu_bytes = 0, least_to_menu = UINT64_MAX, most_to_menu = 0;
    for (const support::CallerClient& c : callers) {
        to_menu_bytes += c.bytes;
        least_to_menu = std::min(least_to_menu, c.bytes);
        most_to_menu = std::max(most_to_menu, c.bytes);
    }
    std::printf("  bytes a caller was sent to the menu: %.0f (%llu to %llu)\n",
                static_cast<double>(to_menu_bytes) / static_cast<double>(std::max(count, 1)),
                static_cast<unsigned long long>(least_to_menu),
                static_cast<unsigned long long>(most_to_menu));

    // What each caller's process took on the processor to bring its caller
    // to the menu (the probe, the title, its banner and tones, the menu):
    // read once all are there and quiet, so little else is in it.
    // Its wake-ups are the times it went to sleep of its own accord (the
    // probe's answers, the banner's 34 steps, the menu).
    // Its read calls (the kernel's count of them) are the times it looked
    // at the socket or the wake pipe.
    std::vector<int64_t> to_menu_ns;
    std::vector<long> to_menu_wakes, to_menu_reads;
    for (const pid_t pid : pids) {
        to_menu_ns.push_back(cpu_ns(pid));
        to_menu_wakes.push_back(context_switches(pid).voluntary);
        to_menu_reads.push_back(status_field("/proc/" + std::to_string(pid) + "/io", "syscr"));
    }
    std::sort(to_menu_ns.begin(), to_menu_ns.end());
    std::sort(to_menu_wakes.begin(), to_menu_wakes.end());
    std::sort(to_menu_reads.begin(), to_menu_reads.end());
    if (!to_menu_ns.empty()) {
        std::printf(
            "  CPU a caller to the menu: median %.3f ms (%.3f to %.3f); wake-ups median %ld "
            "(%ld to %ld); read calls median %ld (%ld to %ld)\n",
            ms(to_menu_ns[to_menu_ns.size() / 2]), ms(to_menu_ns.front()), ms(to_menu_ns.back()),
            to_menu_wakes[to_menu_wakes.size() / 2], to_menu_wakes.front(), to_menu_wakes.back(),
            to_menu_reads[to_menu_reads.size() / 2], to_menu_reads.front(), to_menu_reads.back());
    }

    constexpr int window_s = 5;
    std::vector<int64_t> before;
    long switches_before = 0;
    for (const pid_t pid : pids) {
        before.push_back(cpu_ns(pid));
        const Switches sw = context_switches(pid);
        switches_before += sw.voluntary + sw.involuntary;
    }
    const int64_t start = now_ns();
    uint64_t bytes_before = 0;
    for (const support::CallerClient& c : callers) {
        bytes_before += c.bytes;
    }
    while (now_ns() - start < window_s * 1000 * ms_ns) {
        pump_callers(callers, 100);
    }
    const double elapsed_s = static_cast<double>(now_ns() - start) / 1e9;
    int64_t on_cpu_ns = 0;
    long switches = -switches_before;
    long threads = 0;
    for (size_t i = 0; i < pids.size(); ++i) {
        on_cpu_ns += cpu_ns(pids[i]) - before[i];
        const Switches sw = context_switches(pids[i]);
        switches += sw.voluntary + sw.involuntary;
        threads += sw.threads;
    }
    uint64_t idle_bytes = 0;
    for (const support::CallerClient& c : callers) {
        idle_bytes += c.bytes;
    }
    idle_bytes -= bytes_before;
    const double cores = static_cast<double>(on_cpu_ns) / 1e9 / elapsed_s;
    std::printf(
        "  idle CPU of all together: %.6f of one core, %.3f ms in %.2f s; %.2f wake-ups "
        "a second; %ld threads; %llu bytes sent meanwhile\n",
        cores, ms(on_cpu_ns), elapsed_s, static_cast<double>(switches) / elapsed_s, threads,
        static_cast<unsigned long long>(idle_bytes));

    long rss = 0, pss = 0, least_rss = -1, most_rss = 0;
    for (const pid_t pid : pids) {
        const long r = status_field(pid, "VmRSS");
        rss += r;
        least_rss = least_rss < 0 ? r : std::min(least_rss, r);
        most_rss = std::max(most_rss, r);
        pss += status_field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
    }
    const double n = pids.empty() ? 1 : static_cast<double>(pids.size());
    std::printf(
        "  memory a caller: %.0f kB resident (%ld to %ld), %.0f kB proportional share "
        "(all together %.1f MB)\n",
        static_cast<double>(rss) / n, least_rss, most_rss, static_cast<double>(pss) / n,
        static_cast<double>(pss) / 1024);

    // Everyone hangs up at once.
    const int64_t hung_up = now_ns();
    for (support::CallerClient& c : callers) {
        if (c.fd >= 0) {
            close(c.fd);
        }
    }
    limit = now_ns() + 10'000 * ms_ns;
    std::vector<pid_t> left = children_of(listener);
    while (!left.empty() && now_ns() < limit) {
        usleep(1'000);
        left = children_of(listener);
    }
    const double gone_ms = ms(now_ns() - hung_up);
    // Besides the listener, anything the programs started and left.
    usleep(200'000);
    const std::vector<pid_t> orphans = children_of(getpid(), listener);
    if (left.empty()) {
        std::printf(
            "  all hung up at once: the last process gone %.1f ms after; none left, and "
            "%zu processes of theirs\n",
            gone_ms, orphans.size());
    } else {
        std::printf(
            "  all hung up at once: %zu processes still there after %.0f ms, and %zu of "
            "theirs\n",
            left.size(), gone_ms, orphans.size());
    }
    for (const pid_t pid : left) {
        kill(pid, SIGKILL);
    }
    kill(listener, SIGTERM);
    waitpid(listener, nullptr, 0);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return all_at_menu() == callers.size() && pids.size() == callers.size() && left.empty() &&
                   orphans.empty()
               ? 0
               : 1;
}

}  // namespace

// ---- storm: a caller's window resized every millisecond ---------------------------------

// A NAWS report of the client's window.
std::string naws(int columns, int rows) {
    return {'\xff', '\xfa', 31, 0, static_cast<char>(columns), 0, static_cast<char>(rows),
            '\xff', '\xf0'};
}

// Pumps until nothing has come for quiet_ms; the bytes that came.
uint64_t pump_until_quiet(support::CallerClient& client, int quiet_ms) {
    const uint64_t before = client.bytes;
    for (uint64_t seen = ~uint64_t{0}; seen != client.bytes && !client.closed;) {
        seen = client.bytes;
        client.pump(quiet_ms);
    }
    return client.bytes - before;
}

int storm_bench(const char* program, int seconds) {
    std::printf(
        "== storm: a caller (--telnet on a socket pair) whose window changes size every "
        "millisecond for %d s, 80 x 25 and 81 x 26 by turns\n",
        seconds);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return 1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        execl(program, program, "--telnet", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[1]);
    support::CallerClient client;
    client.fd = pair[0];
    const int64_t limit = now_ns() + 30'000 * ms_ns;
    while (now_ns() < limit && !client.closed &&
           (client.music.size() < 34 || client.screen().find("Quit") == std::string::npos)) {
        client.pump(100);
    }
    pump_until_quiet(client, 300);
    // One change of size alone, and back: what a redraw costs.
    const std::string to_larger = naws(81, 26), back = naws(80, 25);
    (void)!write(client.fd, to_larger.data(), to_larger.size());
    const uint64_t one = pump_until_quiet(client, 500);
    (void)!write(client.fd, back.data(), back.size());
    pump_until_quiet(client, 500);

    const uint64_t before = client.bytes;
    const int64_t started = now_ns();
    int changes = 0;
    for (int64_t next = started; next < started + seconds * 1000 * ms_ns; next += ms_ns) {
        const std::string report = changes % 2 == 0 ? to_larger : back;
        (void)!write(client.fd, report.data(), report.size());
        ++changes;
        while (now_ns() < next + ms_ns) {
            client.pump(0);
            usleep(100);
        }
    }
    if (changes % 2 != 0) {
        (void)!write(client.fd, back.data(), back.size());
        ++changes;
    }
    pump_until_quiet(client, 500);
    const uint64_t storm = client.bytes - before;
    std::printf("  %d size changes in %.1f s: %llu bytes sent (one change alone: %llu bytes)\n",
                changes, static_cast<double>(now_ns() - started) / 1e9,
                static_cast<unsigned long long>(storm), static_cast<unsigned long long>(one));
    const std::string quit = "q";
    client.send(quit);
    pump_until_quiet(client, 500);
    close(client.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && storm < 10 * one + 10'000 ? 0 : 1;
}

// ---- flood: a caller who types from the first byte and never answers -------------------

struct FloodRun {
    bool ended = false;  // Quit ended the program with 0
    long peak_kb = 0;    // the process's peak resident memory
    double cpu_s = 0;    // its processor time, user and system
    uint64_t typed = 0;  // the bytes of keys it was sent
};

// One caller over --telnet on a socket pair that holds back every answer to
// the start's questions; typing: sending keys as fast as the socket takes
// them for seconds, from the first byte. Then Quit, and the process's figures.
FloodRun flood_run(const char* program, bool typing, int seconds) {
    FloodRun run;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        execl(program, program, "--telnet", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[1]);
    support::CallerClient client;
    client.fd = pair[0];
    client.hold_answers = true;
    const std::string keys(4096, 'x');
    const int64_t until = now_ns() + seconds * 1000 * ms_ns;
    while (now_ns() < until && !client.closed) {
        ssize_t n = -1;
        if (typing) {
            n = send(client.fd, keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            run.typed += n > 0 ? static_cast<uint64_t>(n) : 0;
        }
        client.pump(n > 0 ? 0 : 10);
    }
    pump_until_quiet(client, 500);
    client.send("q");
    const int64_t limit = now_ns() + 30'000 * ms_ns;
    while (!client.closed && now_ns() < limit) {
        client.pump(100);
    }
    close(client.fd);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_kb = usage.ru_maxrss;
    run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

int flood_bench(const char* program, int seconds) {
    std::printf(
        "== flood: a caller (--telnet on a socket pair) who types from the first byte for %d s "
        "and never answers the start's questions\n",
        seconds);
    const FloodRun quiet = flood_run(program, false, seconds);
    const FloodRun flood = flood_run(program, true, seconds);
    std::printf(
        "  typing: %.1f MB of keys sent; peak resident memory %ld kB, %.3f s of the "
        "processor\n",
        static_cast<double>(flood.typed) / 1e6, flood.peak_kb, flood.cpu_s);
    std::printf("  not typing: peak resident memory %ld kB, %.3f s of the processor\n",
                quiet.peak_kb, quiet.cpu_s);
    // What the start keeps of a caller's bytes is bounded: the peak stays
    // near a quiet caller's, however much is typed.
    return quiet.ended && flood.ended && flood.peak_kb < quiet.peak_kb + 16 * 1024 ? 0 : 1;
}

// ---- web: many browser callers at once -------------------------------------------------

// A browser caller over TCP: its WebSocket client, and its screen.
struct WebCaller {
    support::WebClient client;
    std::unique_ptr<support::VtermTerminal> terminal;
    bool menu = false;  // the menu shown and the banner's tones all come
};

// Reads what every browser has been sent; waits up to timeout_ms for the first.
bool pump_web(std::vector<WebCaller>& callers, int timeout_ms) {
    std::vector<pollfd> fds;
    std::vector<WebCaller*> open;
    for (WebCaller& c : callers) {
        if (!c.client.closed && c.client.fd >= 0) {
            fds.push_back({c.client.fd, POLLIN, 0});
            open.push_back(&c);
        }
    }
    if (fds.empty() || poll(fds.data(), fds.size(), timeout_ms) <= 0) {
        return false;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents) {
            open[i]->client.pump(0);
        }
    }
    return true;
}

// The resident and proportional memory of one telnet caller at the menu
// (--telnet on a socket pair), read while the browsers' processes share the
// program's pages with it; -1 where it did not get there.
std::pair<long, long> telnet_caller_memory(const char* program) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return {-1, -1};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        execl(program, program, "--telnet", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[1]);
    support::CallerClient client;
    client.fd = pair[0];
    const int64_t limit = now_ns() + 60'000 * ms_ns;
    while (now_ns() < limit && !client.closed &&
           (client.music.size() < 34 || client.screen().find("Quit") == std::string::npos)) {
        client.pump(100);
    }
    pump_until_quiet(client, 300);
    std::pair<long, long> memory{-1, -1};
    if (!client.closed && client.music.size() >= 34) {
        memory = {status_field(pid, "VmRSS"),
                  status_field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss")};
    }
    close(client.fd);
    waitpid(pid, nullptr, 0);
    return memory;
}

int web_bench(const char* program, int count) {
    std::printf(
        "== web: %d browser callers at once over WebSocket, one listener "
        "(systemd-socket-activate --inetd), each connection a process of its own\n",
        count);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const int port = support::free_port();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    const pid_t listener = fork();
    if (listener == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("systemd-socket-activate", "systemd-socket-activate", "-l", listen.c_str(),
               "--inetd", "-a", program, "--web", static_cast<char*>(nullptr));
        _exit(127);
    }
    int probe = -1;
    for (int i = 0; i < 500 && probe < 0; ++i) {
        usleep(10'000);
        probe = connect_to(port);
    }
    if (probe < 0) {
        std::printf("  systemd-socket-activate did not listen on %s\n", listen.c_str());
        kill(listener, SIGTERM);
        waitpid(listener, nullptr, 0);
        return 1;
    }
    close(probe);  // that caller hangs up at once, having said nothing
    usleep(200'000);

    // The page's own request: the origin is the host it was served from.
    const std::string origin = "Origin: http://" + listen + "\r\n";
    const std::string size = support::websocket_frame(1, "{\"cols\":80,\"rows\":25}");
    std::vector<WebCaller> callers(static_cast<size_t>(count));
    const int64_t started = now_ns();
    std::vector<std::string> keys;
    for (WebCaller& c : callers) {
        c.terminal = std::make_unique<support::VtermTerminal>(25, 80);
        c.terminal->set_utf8(true);
        c.client.keep_frames = false;
        support::VtermTerminal* terminal = c.terminal.get();
        c.client.on_session = [terminal](std::string_view bytes) { terminal->feed(bytes); };
        c.client.fd = connect_to(port);
        c.client.closed = c.client.fd < 0;
        keys.push_back(support::websocket_key());
        if (c.client.fd >= 0) {
            c.client.send(support::websocket_upgrade(listen, keys.back(), origin) + size);
        }
    }
    // At the menu: its bar shown, and the banner's 34 tones (each a tone and
    // its silence) come.
    const auto at_menu = [](WebCaller& c) {
        if (!c.menu && c.client.texts.size() >= 68) {
            c.menu = c.terminal->text().find("Quit") != std::string::npos;
        }
        return c.menu;
    };
    const auto all_at_menu = [&] {
        return static_cast<size_t>(std::count_if(callers.begin(), callers.end(), at_menu));
    };
    int64_t limit = now_ns() + 120'000 * ms_ns;
    int64_t all_there_ns = -1;
    for (;;) {
        const bool arrived = pump_web(callers, 500);
        if (all_there_ns < 0 && all_at_menu() == callers.size()) {
            all_there_ns = now_ns();
        }
        if ((all_there_ns >= 0 && !arrived) || now_ns() > limit) {
            break;
        }
    }
    size_t accepted = 0, faults = 0;
    for (size_t i = 0; i < callers.size(); ++i) {
        const support::WebClient& c = callers[i].client;
        accepted += c.upgraded &&
                    c.head.find("Sec-WebSocket-Accept: " + callers::websocket_accept(keys[i]) +
                                "\r\n") != std::string::npos;
        faults += !c.fault.empty();
    }
    std::vector<pid_t> pids = children_of(listener);
    std::printf(
        "  %zu of %d at the menu (the bar, and 34 tones as messages) %.2f s after the first "
        "connect; %zu upgrades answered with the key's accept; %zu with faults; %zu "
        "processes\n",
        all_at_menu(), count,
        static_cast<double>((all_there_ns >= 0 ? all_there_ns : now_ns()) - started) / 1e9,
        accepted, faults, pids.size());
    uint64_t to_menu_bytes = 0;
    for (const WebCaller& c : callers) {
        to_menu_bytes += c.client.session_bytes;
    }
    std::printf("  session bytes a browser was sent to the menu: %.0f\n",
                static_cast<double>(to_menu_bytes) / static_cast<double>(std::max(count, 1)));

    // All idle for 5 s, nothing sent.
    constexpr int window_s = 5;
    std::vector<int64_t> before;
    long switches_before = 0;
    for (const pid_t pid : pids) {
        before.push_back(cpu_ns(pid));
        const Switches sw = context_switches(pid);
        switches_before += sw.voluntary + sw.involuntary;
    }
    uint64_t bytes_before = 0;
    for (const WebCaller& c : callers) {
        bytes_before += c.client.session_bytes;
    }
    const int64_t start = now_ns();
    while (now_ns() - start < window_s * 1000 * ms_ns) {
        pump_web(callers, 100);
    }
    const double elapsed_s = static_cast<double>(now_ns() - start) / 1e9;
    int64_t on_cpu_ns = 0;
    long switches = -switches_before;
    long threads = 0;
    for (size_t i = 0; i < pids.size(); ++i) {
        on_cpu_ns += cpu_ns(pids[i]) - before[i];
        const Switches sw = context_switches(pids[i]);
        switches += sw.voluntary + sw.involuntary;
        threads += sw.threads;
    }
    uint64_t idle_bytes = 0;
    for (const WebCaller& c : callers) {
        idle_bytes += c.client.session_bytes;
    }
    idle_bytes -= bytes_before;
    std::printf(
        "  idle CPU of all together: %.6f of one core, %.3f ms in %.2f s; %.2f wake-ups "
        "a second; %ld threads; %llu bytes sent meanwhile\n",
        static_cast<double>(on_cpu_ns) / 1e9 / elapsed_s, ms(on_cpu_ns), elapsed_s,
        static_cast<double>(switches) / elapsed_s, threads,
        static_cast<unsigned long long>(idle_bytes));

    long rss = 0, pss = 0, least_rss = -1, most_rss = 0;
    for (const pid_t pid : pids) {
        const long r = status_field(pid, "VmRSS");
        rss += r;
        least_rss = least_rss < 0 ? r : std::min(least_rss, r);
        most_rss = std::max(most_rss, r);
        pss += status_field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
    }
    const auto [telnet_rss, telnet_pss] = telnet_caller_memory(program);
    const double n = pids.empty() ? 1 : static_cast<double>(pids.size());
    std::printf(
        "  memory a browser caller: %.0f kB resident (%ld to %ld), %.0f kB proportional share "
        "(all together %.1f MB); a telnet caller beside them: %ld kB resident, %ld kB "
        "proportional share\n",
        static_cast<double>(rss) / n, least_rss, most_rss, static_cast<double>(pss) / n,
        static_cast<double>(pss) / 1024, telnet_rss, telnet_pss);

    // All Quit at once; each close of ours answered as a browser does.
    const int64_t quit = now_ns();
    for (WebCaller& c : callers) {
        if (!c.client.closed && c.client.fd >= 0) {
            c.client.send_keys("q");
        }
    }
    size_t closes = 0;
    std::vector<bool> answered(callers.size(), false);
    limit = now_ns() + 60'000 * ms_ns;
    while (now_ns() < limit) {
        pump_web(callers, 100);
        bool all_closed = true;
        for (size_t i = 0; i < callers.size(); ++i) {
            support::WebClient& c = callers[i].client;
            if (c.close_code && !answered[i]) {
                c.send(support::websocket_frame(8, std::string("\x03\xe8", 2)));
                answered[i] = true;
                closes += *c.close_code == 1000;
            }
            all_closed &= c.closed || c.fd < 0;
        }
        if (all_closed) {
            break;
        }
    }
    for (WebCaller& c : callers) {
        if (c.client.fd >= 0) {
            close(c.client.fd);
        }
    }
    limit = now_ns() + 10'000 * ms_ns;
    std::vector<pid_t> left = children_of(listener);
    while (!left.empty() && now_ns() < limit) {
        usleep(1'000);
        left = children_of(listener);
    }
    const double gone_ms = ms(now_ns() - quit);
    usleep(200'000);
    const std::vector<pid_t> orphans = children_of(getpid(), listener);
    std::printf(
        "  all Quit at once: %zu closes (1000) answered; %s %.1f ms after; %zu processes of "
        "theirs left\n",
        closes, left.empty() ? "the last process gone" : "processes still there", gone_ms,
        orphans.size() + left.size());
    for (const pid_t pid : left) {
        kill(pid, SIGKILL);
    }
    kill(listener, SIGTERM);
    waitpid(listener, nullptr, 0);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return all_at_menu() == callers.size() && accepted == callers.size() && faults == 0 &&
                   pids.size() == callers.size() && closes == callers.size() && left.empty() &&
                   orphans.empty()
               ? 0
               : 1;
}

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    const char* program = argc > 2 ? argv[2] : "build/tarnwell";
    if (access(program, X_OK) != 0) {
        std::fprintf(stderr, "pty_bench: %s not built\n", program);
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    if (what == "session") {
        return session_bench(program);
    }
    if (what == "bytes") {
        return bytes_bench(program, argc > 3 && std::strcmp(argv[3], "detail") == 0);
    }
    if (what == "pixels") {
        return pixels_bench(program);
    }
    if (what == "latency") {
        return latency_bench(program, 10, 500);
    }
    if (what == "storm") {
        return storm_bench(program, argc > 3 ? std::atoi(argv[3]) : 20);
    }
    if (what == "flood") {
        return flood_bench(program, argc > 3 ? std::atoi(argv[3]) : 3);
    }
    if (what == "load" || what == "callers" || what == "web") {
        int count = argc > 3 ? std::atoi(argv[3]) : 200;
        rlimit nofile{};
        getrlimit(RLIMIT_NOFILE, &nofile);
        if (nofile.rlim_cur < static_cast<rlim_t>(count) + 64) {
            nofile.rlim_cur = std::min<rlim_t>(nofile.rlim_max, static_cast<rlim_t>(count) + 64);
            setrlimit(RLIMIT_NOFILE, &nofile);
        }
        return what == "load"      ? load_bench(program, count)
               : what == "callers" ? callers_bench(program, count)
                                   : web_bench(program, count);
    }
    std::fprintf(
        stderr,
        "usage: pty_bench session|bytes|pixels|latency|load|callers|web|storm|flood [program] "
        "[sessions|detail|seconds]\n");
    return 2;
}
