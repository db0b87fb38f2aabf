// peer_bench: a full-screen program and its everyday peers (dialog, whiptail)
// measured the same way, each in a pseudo-terminal of 80 x 25 that this
// process reads as a terminal would.
//
//   peer_bench start RUNS [ANSWER_MS] -- COMMAND...
//       exec to first screen: the end of the first burst of output (its last
//       byte before 50 ms of quiet), and the resident memory once it has
//       settled at its menu; minimum, median and maximum over RUNS. The
//       terminal answers the requests at once, or ANSWER_MS after them, as
//       over a link with that round trip.
//   peer_bench cold RUNS FILE... -- COMMAND...
//       exec to first screen, each run with the FILEs (the program and its companions)
//       out of the page cache first: posix_fadvise(POSIX_FADV_DONTNEED),
//       which drops a file's cached pages that no process has mapped (a
//       shared library another process maps stays).
//   peer_bench keys MOVES -- COMMAND... [-- COMMAND...]...
//       each program started and settled at its menu, then MOVES moves of
//       each one's highlight (cursor down six times, then up six times, and
//       again: never past an end; in the cursor-key mode the program set),
//       the programs by turns, a round of twelve moves each, each round in
//       another order; each move from the key's write to the last byte of
//       what it brings (before 20 ms of quiet), and the bytes it brings;
//       minimum, median, maximum of each program.
//   peer_bench cpu RUNS -- COMMAND...
//       exec to first screen, and the processor time the command and every
//       process it started (alive then) took to get there, by each thread's
//       schedstat; minimum, median and maximum over RUNS.
//   peer_bench idle SETTLE_S WINDOW_S [SERVER_PID] -- COMMAND...
//       after SETTLE_S, the CPU and the wake-ups (context switches of every
//       thread) over WINDOW_S, of the program and of the sound server.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/requests.h"

namespace {

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

// An answer on its way back to the program.
struct Answer {
    int64_t due_us;
    std::string_view reply;
};

struct Session {
    pid_t pid = -1;
    int master = -1;
    int64_t started_us = 0;
    int64_t answer_after_us = 0;  // the link's round trip
    std::vector<Answer> on_the_way;
    bool application_cursor = false;  // DECCKM set: the cursor keys as ESC O A..D
};

int64_t answer_after_us = 0;  // for every session of the run

Session start(char** command) {
    Session s;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    s.answer_after_us = answer_after_us;
    s.started_us = now_us();
    s.pid = forkpty(&s.master, nullptr, nullptr, &size);
    if (s.pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        execvp(command[0], command);
        _exit(127);
    }
    fcntl(s.master, F_SETFL, O_NONBLOCK);
    return s;
}

// Answers the requests every terminal answers, in what has newly come: the
// device attributes and the cursor position, after the link's round trip.
void answer(Session& s, const std::string& seen, std::size_t& scanned) {
    for (std::string_view request : support::new_requests(seen, scanned)) {
        const std::string_view reply =
            request == support::position_request     ? support::position_report
            : request == support::attributes_request ? support::attributes_report
                                                     : std::string_view();
        if (!reply.empty()) {
            s.on_the_way.push_back({now_us() + s.answer_after_us, reply});
        }
    }
}

// Sends the answers that have arrived; the milliseconds until the next is
// due, -1 for none on the way.
int send_answers(Session& s) {
    const int64_t now = now_us();
    int64_t next_us = -1;
    std::vector<Answer> later;
    for (const Answer& a : s.on_the_way) {
        if (a.due_us <= now) {
            [[maybe_unused]] ssize_t w = write(s.master, a.reply.data(), a.reply.size());
        } else {
            later.push_back(a);
            next_us = next_us < 0 ? a.due_us - now : std::min(next_us, a.due_us - now);
        }
    }
    s.on_the_way = later;
    return next_us < 0 ? -1 : static_cast<int>(next_us / 1000 + 1);
}

// Reads whatever the program writes until it has been quiet for wait_ms
// (the first wait may be first_wait_ms), or until stop says so of what has
// come; the time of the last byte, -1 for none. Requests are answered as a
// terminal answers them.
int64_t drain(Session& s, int wait_ms, std::size_t* bytes = nullptr,
              const std::function<bool(const std::string&)>& stop = nullptr,
              int first_wait_ms = -1) {
    int64_t last_us = -1;
    std::string seen;
    std::size_t scanned = 0;  // looked through for requests
    char buf[65536];
    for (int wait = first_wait_ms >= 0 ? first_wait_ms : wait_ms;; wait = wait_ms) {
        // Quiet for the whole wait, answers on the way sent as they arrive.
        const int64_t quiet_until_us = now_us() + int64_t{wait} * 1000;
        pollfd p{s.master, POLLIN, 0};
        int ready = 0;
        for (;;) {
            const int next_ms = send_answers(s);
            const auto left_ms = static_cast<int>((quiet_until_us - now_us() + 999) / 1000);
            if (left_ms <= 0) {
                break;
            }
            ready = poll(&p, 1, next_ms < 0 ? left_ms : std::min(left_ms, next_ms));
            if (ready != 0) {
                break;
            }
        }
        if (ready <= 0) {
            return last_us;
        }
        const ssize_t n = read(s.master, buf, sizeof buf);
        if (n <= 0) {
            return last_us;
        }
        last_us = now_us();
        if (bytes != nullptr) {
            *bytes += static_cast<std::size_t>(n);
        }
        seen.append(buf, static_cast<std::size_t>(n));
        answer(s, seen, scanned);
        const std::size_t set = seen.rfind("\x1b[?1h"), reset = seen.rfind("\x1b[?1l");
        if (set != std::string::npos || reset != std::string::npos) {
            s.application_cursor =
                set != std::string::npos && (reset == std::string::npos || set > reset);
        }
        if (stop && stop(seen)) {
            return last_us;
        }
    }
}

void stop(Session& s) {
    kill(s.pid, SIGTERM);
    drain(s, 100);
    int status = 0;
    if (waitpid(s.pid, &status, WNOHANG) == 0) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
    }
    close(s.master);
}

long status_kb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(field));
        }
    }
    return -1;
}

// The whole of a /proc file; empty where its process went meanwhile: the
// read fails, and getline says so in the stream's state rather than throwing.
std::string proc_text(const std::string& path) {
    std::ifstream f(path);
    std::string text;
    std::getline(f, text, '\0');
    return text;
}

// User and system ticks of a process and its threads' context switches.
struct Usage {
    long ticks = 0;
    long switches = 0;
};

Usage usage(pid_t pid) {
    Usage u;
    const std::string text = proc_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close_paren = text.rfind(')');
    if (close_paren != std::string::npos) {
        std::istringstream fields(text.substr(close_paren + 2));
        std::string field;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14 || i == 15) {
                u.ticks += std::atol(field.c_str());
            }
        }
    }
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::ifstream in(tasks + "/" + e->d_name + "/status");
            std::string line;
            while (std::getline(in, line)) {
                if (line.find("ctxt_switches:") != std::string::npos) {
                    u.switches += std::atol(line.c_str() + line.find(':') + 1);
                }
            }
        }
        closedir(dir);
    }
    return u;
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char* name, const char* unit, int decimals = 1) {
        std::sort(values.begin(), values.end());
        if (values.empty()) {
            std::printf("  %-22s none\n", name);
            return;
        }
        std::printf("  %-22s min %.*f %s, median %.*f %s, max %.*f %s\n", name, decimals,
                    values.front(), unit, decimals, values[values.size() / 2], unit, decimals,
                    values.back(), unit);
    }
};

// Exec to first screen: for a program that wraps its frames in synchronized
// output, the end of its first frame; for others, the last byte of the first
// burst of output (before 50 ms of quiet).
int64_t first_screen_us(Session& s) {
    return drain(
        s, 50, nullptr,
        [](const std::string& seen) { return seen.find("\x1b[?2026l") != std::string::npos; },
        2000);
}

// Drops the files' pages from the page cache, where no process maps them.
void evict(const std::vector<const char*>& files) {
    for (const char* file : files) {
        const int fd = open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "peer_bench: cannot open %s\n", file);
            continue;
        }
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

int start_mode(int runs, char** command, const std::vector<const char*>& cold_files = {}) {
    Figures first, resident;
    for (int r = 0; r < runs; ++r) {
        evict(cold_files);
        Session s = start(command);
        const int64_t first_us = first_screen_us(s);
        if (first_us >= 0) {
            first.add(static_cast<double>(first_us - s.started_us) / 1000.0);
        }
        // Settled at its menu (a banner, a sound card closing): then its
        // memory, but for a cold start, which is about the first screen.
        if (cold_files.empty()) {
            const int64_t settle_until = now_us() + 3'000'000;
            while (now_us() < settle_until) {
                drain(s, 100);
            }
            resident.add(static_cast<double>(status_kb(s.pid, "VmRSS:")));
        }
        stop(s);
    }
    if (!cold_files.empty()) {
        std::printf("%s: %d runs, each with its %zu own files out of the page cache\n", command[0],
                    runs, cold_files.size());
    } else if (answer_after_us > 0) {
        std::printf("%s: %d runs, a terminal that answers after %lld ms\n", command[0], runs,
                    static_cast<long long>(answer_after_us / 1000));
    } else {
        std::printf("%s: %d runs\n", command[0], runs);
    }
    first.print("exec to first screen", "ms");
    if (cold_files.empty()) {
        resident.print("resident at its menu", "kB");
    }
    return 0;
}

// Nanoseconds on the processor of a process and all it started, alive.
int64_t tree_cpu_ns(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // each process's parent
    if (DIR* dir = opendir("/proc")) {
        while (const dirent* e = readdir(dir)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) {
                continue;
            }
            const std::string text = proc_text("/proc/" + std::string(e->d_name) + "/stat");
            const std::size_t close_paren = text.rfind(')');
            if (close_paren == std::string::npos) {
                continue;
            }
            std::istringstream fields(text.substr(close_paren + 2));
            char state = 0;
            pid_t parent = 0;
            fields >> state >> parent;
            parents.emplace_back(pid, parent);
        }
        closedir(dir);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[i]) {
                tree.push_back(pid);
            }
        }
    }
    int64_t total = 0;
    for (const pid_t pid : tree) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        if (DIR* dir = opendir(tasks.c_str())) {
            while (const dirent* e = readdir(dir)) {
                std::ifstream schedstat(tasks + "/" + e->d_name + "/schedstat");
                int64_t ns = 0;
                if (e->d_name[0] != '.' && schedstat >> ns) {
                    total += ns;
                }
            }
            closedir(dir);
        }
    }
    return total;
}

int cpu_mode(int runs, char** command) {
    Figures first, cpu;
    for (int r = 0; r < runs; ++r) {
        Session s = start(command);
        const int64_t first_us = first_screen_us(s);
        if (first_us >= 0) {
            first.add(static_cast<double>(first_us - s.started_us) / 1000.0);
            cpu.add(static_cast<double>(tree_cpu_ns(s.pid)) / 1e6);
        }
        stop(s);
    }
    std::printf("%s: %d runs, the processor time of it and all it started\n", command[0], runs);
    first.print("exec to first screen", "ms");
    cpu.print("CPU to first screen", "ms", 2);
    return 0;
}

// The moves of one round: down six and up six, so that each round starts
// with the highlight where the first did.
constexpr int moves_a_round = 12;

int keys_mode(int moves, const std::vector<char**>& commands) {
    // Every program started in the same pseudo-terminal setting and settled
    // at its menu, then moved by turns, a round at a time, each round in
    // another order: a busy moment of the machine falls on all alike.
    std::vector<Session> sessions;
    for (char** command : commands) {
        sessions.push_back(start(command));
    }
    const int64_t settle_until = now_us() + 3'000'000;
    while (now_us() < settle_until) {
        for (Session& s : sessions) {
            drain(s, 100 / static_cast<int>(sessions.size()));
        }
    }
    const std::size_t count = sessions.size();
    std::vector<Figures> latency(count), sizes(count);
    std::vector<int> silent(count, 0), done(count, 0);
    for (int round = 0; round * moves_a_round < moves; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            const std::size_t p = (turn + static_cast<std::size_t>(round)) % count;
            Session& s = sessions[p];
            for (int k = 0; k < moves_a_round && done[p] < moves; ++k, ++done[p]) {
                // As the terminal sends them in the cursor-key mode the
                // program set (dialog sets the application mode).
                const bool down = (done[p] / 6) % 2 == 0;
                const char* key = s.application_cursor ? (down ? "\x1bOB" : "\x1bOA")
                                                       : (down ? "\x1b[B" : "\x1b[A");
                std::size_t bytes = 0;
                const int64_t sent_us = now_us();
                [[maybe_unused]] ssize_t w = write(s.master, key, 3);
                // The key's last byte: what comes before 20 ms of quiet, the
                // same rule for every program; the quiet itself is not counted.
                const int64_t last_us = drain(s, 20, &bytes);
                if (last_us < 0) {
                    ++silent[p];
                    continue;
                }
                latency[p].add(static_cast<double>(last_us - sent_us) / 1000.0);
                sizes[p].add(static_cast<double>(bytes));
            }
        }
    }
    for (std::size_t p = 0; p < count; ++p) {
        stop(sessions[p]);
    }
    std::printf("%zu program%s by turns, %d moves a turn, each round in another order\n", count,
                count == 1 ? "" : "s", moves_a_round);
    for (std::size_t p = 0; p < count; ++p) {
        std::printf("%s: %d moves of the highlight, %d with no output\n", commands[p][0], moves,
                    silent[p]);
        latency[p].print("key to frame", "ms", 3);
        sizes[p].print("bytes a move", "B", 0);
    }
    return 0;
}

int idle_mode(int settle_s, int window_s, pid_t server, char** command) {
    Session s = start(command);
    const int64_t settle_until = now_us() + int64_t{settle_s} * 1'000'000;
    while (now_us() < settle_until) {
        drain(s, 100);
    }
    const Usage program_before = usage(s.pid);
    const Usage server_before = server > 0 ? usage(server) : Usage{};
    const int64_t from_us = now_us();
    const int64_t until_us = from_us + int64_t{window_s} * 1'000'000;
    std::size_t bytes = 0;
    while (now_us() < until_us) {
        drain(s, 100, &bytes);
    }
    const double seconds = static_cast<double>(now_us() - from_us) / 1e6;
    const Usage program_after = usage(s.pid);
    const Usage server_after = server > 0 ? usage(server) : Usage{};
    stop(s);
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf(
        "%s idle %d s: %.3f%% of a core, %.2f wake-ups/s, %zu bytes written", command[0], window_s,
        100.0 * static_cast<double>(program_after.ticks - program_before.ticks) / hz / seconds,
        static_cast<double>(program_after.switches - program_before.switches) / seconds, bytes);
    if (server > 0) {
        std::printf(
            "; sound server %.3f%% of a core, %.2f wake-ups/s",
            100.0 * static_cast<double>(server_after.ticks - server_before.ticks) / hz / seconds,
            static_cast<double>(server_after.switches - server_before.switches) / seconds);
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int dashes = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            dashes = i;
            break;
        }
    }
    if (argc < 3 || dashes == 0 || dashes + 1 >= argc) {
        std::fprintf(stderr,
                     "usage: peer_bench start RUNS [ANSWER_MS] -- COMMAND...\n"
                     "       peer_bench cold RUNS FILE... -- COMMAND...\n"
                     "       peer_bench keys MOVES -- COMMAND... [-- COMMAND...]...\n"
                     "       peer_bench cpu RUNS -- COMMAND...\n"
                     "       peer_bench idle SETTLE_S WINDOW_S [SERVER_PID] -- COMMAND...\n");
        return 2;
    }
    char** command = argv + dashes + 1;
    if (std::strcmp(argv[1], "start") == 0) {
        if (dashes >= 4) {
            answer_after_us = int64_t{std::atoi(argv[3])} * 1000;
        }
        return start_mode(std::atoi(argv[2]), command);
    }
    if (std::strcmp(argv[1], "cold") == 0 && dashes >= 4) {
        return start_mode(std::atoi(argv[2]), command,
                          std::vector<const char*>(argv + 3, argv + dashes));
    }
    if (std::strcmp(argv[1], "keys") == 0) {
        // Each program after its own --.
        std::vector<char**> commands;
        for (int i = dashes; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "--") == 0 && std::strcmp(argv[i + 1], "--") != 0) {
                commands.push_back(argv + i + 1);
                argv[i] = nullptr;  // ends the command before it
            }
        }
        return keys_mode(std::atoi(argv[2]), commands);
    }
    if (std::strcmp(argv[1], "cpu") == 0) {
        return cpu_mode(std::atoi(argv[2]), command);
    }
    if (std::strcmp(argv[1], "idle") == 0 && dashes >= 4) {
        const pid_t server = dashes >= 5 ? std::atoi(argv[4]) : 0;
        return idle_mode(std::atoi(argv[2]), std::atoi(argv[3]), server, command);
    }
    std::fprintf(stderr, "peer_bench: unknown mode %s\n", argv[1]);
    return 2;
}
