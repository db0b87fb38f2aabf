// pty_bench: the program as its users run it, each session in a pseudo-terminal
// of 80 x 25 that this process reads like a terminal would, stamping every
// frame (a synchronized-output block, ESC[?2026h ... ESC[?2026l) with the time
// its end arrived.
//
//   pty_bench session [program]       output volume, timings, start-up, memory
//   pty_bench latency [program]       idle CPU and wake-ups, then 500 menu moves
//   pty_bench load [program] [count]  count sessions at once (default 200)
//
// The terminal is announced as xterm-256color with COLORTERM=truecolor in a
// UTF-8 locale (LC_ALL=C.UTF-8), the most common setting of a modern terminal
// and the most verbose colour form.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "host/terminal/writer.h"
#include "tests/support/requests.h"
#include "tests/support/vterm_terminal.h"

namespace {

constexpr int columns = 80, rows = 25;
constexpr int64_t ms_ns = 1'000'000;

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Frame {
    size_t begin = 0, end = 0;  // byte offsets: ESC[?2026h .. just past ESC[?2026l
    int64_t at_ns = 0;          // when its end arrived
};

struct Session {
    pid_t pid = -1;
    int fd = -1;
    int64_t spawned_ns = 0;
    int64_t first_byte_ns = -1;
    std::string bytes;
    size_t scanned = 0;                      // bytes looked through for frames
    size_t requests_scanned = 0;             // and for requests
    size_t frame_begin = std::string::npos;  // inside a frame: where it began
    std::vector<Frame> frames;
    int64_t left_ns = -1;  // the terminal given back (ESC[?1049l arrived)
    int64_t last_byte_ns = 0;
    bool closed = false;  // the pty's other end has gone
};

Session spawn(const char* program) {
    Session s;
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
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("SSH_CONNECTION");
        unsetenv("SSH_TTY");
        execl(program, program, static_cast<char*>(nullptr));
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

// Finds the sequences a terminal acts on in the newly arrived bytes: the
// requests (the device attributes at the start, the cursor position on the
// way out: answered, as a terminal would), frame starts and ends, the end of
// the alternate screen.
void scan(Session& s, int64_t at_ns) {
    for (std::string_view request : support::new_requests(s.bytes, s.requests_scanned)) {
        if (request == support::position_request) {
            send(s, support::position_report);
        } else if (request == support::attributes_request) {
            send(s, support::attributes_report);
        }
    }
    for (;;) {
        size_t esc = s.bytes.find('\x1b', s.scanned);
        if (esc == std::string::npos) {
            s.scanned = s.bytes.size();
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
            return;
        }
        if (rest.starts_with("\x1b[?2026h")) {
            s.frame_begin = esc;
        } else if (rest.starts_with("\x1b[?2026l") && s.frame_begin != std::string::npos) {
            s.frames.push_back({s.frame_begin, esc + 8, at_ns});
            s.frame_begin = std::string::npos;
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

// User and system time of the whole process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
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

int session_bench(const char* program) {
    std::printf("== session: start, every page by its hot letter, Quit (%dx%d pty, truecolor)\n",
                columns, rows);
    Session s = spawn(program);
    // The banner and the menu: the program falls quiet at the menu.
    if (!await_frames(s, 1, 10'000)) {
        std::printf("no frame within 10 s\n");
        return 1;
    }
    settle(s, 400);
    size_t menu_frames = s.frames.size();

    // Each page opens on its hot letter and closes on "x". "a" finds
    // "Available access" from Registering and "About Quartzfeathers" from
    // Contacting the Sysop, as the highlight stands.
    std::vector<Press> presses = {{"help", "h"},   {"x", "x"}, {"registering", "r"}, {"x", "x"},
                                  {"access", "a"}, {"x", "x"}, {"information", "i"}, {"x", "x"},
                                  {"sysop", "c"},  {"x", "x"}, {"about", "a"},       {"x", "x"}};
    for (Press& p : presses) {
        p.first_frame = s.frames.size();
        p.sent_ns = now_ns();
        send(s, p.key);
        settle(s, 300);
        p.last_frame = s.frames.size() - 1;
    }
    long peak_before_quit_kb = status_field(s.pid, "VmHWM");
    Press quit{"quit", "q"};
    quit.first_frame = s.frames.size();
    quit.sent_ns = now_ns();
    send(s, "q");
    settle(s, 500, 10'000);
    Ended ended = reap(s);
    quit.last_frame = s.frames.size() - 1;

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
    // has bce and rep.
    terminal::Output output;
    output.colours = terminal::ColourMode::truecolor;
    output.erase_keeps_background = true;
    output.repeat = true;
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
    // All at the menu: the banner's 34 frames and the menu's have come, and
    // the lot has been quiet for half a second.
    int64_t limit = now_ns() + 60'000 * ms_ns;
    for (;;) {
        bool arrived = pump(all, 500);
        bool ready =
            std::all_of(all.begin(), all.end(), [](Session* s) { return s->frames.size() >= 35; });
        if ((ready && !arrived) || now_ns() > limit) {
            break;
        }
    }
    size_t at_menu = static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [](Session* s) { return s->frames.size() >= 35; }));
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

}  // namespace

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
    if (what == "latency") {
        return latency_bench(program, 10, 500);
    }
    if (what == "load") {
        int count = argc > 3 ? std::atoi(argv[3]) : 200;
        rlimit nofile{};
        getrlimit(RLIMIT_NOFILE, &nofile);
        if (nofile.rlim_cur < static_cast<rlim_t>(count) + 64) {
            nofile.rlim_cur = std::min<rlim_t>(nofile.rlim_max, static_cast<rlim_t>(count) + 64);
            setrlimit(RLIMIT_NOFILE, &nofile);
        }
        return load_bench(program, count);
    }
    std::fprintf(stderr, "usage: pty_bench session|latency|load [program] [sessions]\n");
    return 2;
}
