// haproxy_bench [program] [count]: a board of two machines behind HAProxy
// (tests/support/haproxy.h: the README's configuration, two listeners of
// --telnet --proxy-protocol), count callers (default 400) at once through
// it, each a process of its own: how soon all are at the menu (the banner's
// 34 tones each, as ANSI music), how HAProxy spread them, the memory of a
// caller's process and of HAProxy's, and how soon every process is gone
// once all hang up at once.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/caller_client.h"
#include "tests/support/haproxy.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A field of /proc/PID/smaps_rollup, in kB.
long rollup_kb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ":")) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return 0;
}

// The callers' processes: both listeners' groups, but for the listeners.
std::vector<pid_t> callers_processes(const support::Board& board) {
    std::vector<pid_t> found;
    for (const pid_t leader : {board.a, board.b}) {
        for (const pid_t pid : support::group_members(leader)) {
            if (pid != leader) {
                found.push_back(pid);
            }
        }
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : "build/tarnwell";
    const int count = argc > 2 ? std::atoi(argv[2]) : 400;
    std::printf(
        "== haproxy: %d callers at once through HAProxy (TCP, round robin) to two listeners "
        "of --telnet --proxy-protocol, each connection a process of its own\n",
        count);
    constexpr int maxconn = 2000;
    if (count > maxconn || support::raise_descriptor_limit(2 * maxconn + 100) < 2 * maxconn + 100) {
        std::printf("  too many callers, or too few descriptors for HAProxy's maxconn\n");
        return 1;
    }
    support::Board board;
    if (const std::string error = support::start_board(board, program, maxconn); !error.empty()) {
        std::printf("  %s\n", error.c_str());
        return 1;
    }

    std::vector<support::CallerClient> callers(static_cast<size_t>(count));
    const auto started = std::chrono::steady_clock::now();
    for (support::CallerClient& c : callers) {
        c.fd = support::connect_to(board.front);
        c.closed = c.fd < 0;
    }
    const auto at_menu = [](const support::CallerClient& c) {
        return c.music.size() == 34 && c.screen().find("Quit") != std::string::npos;
    };
    size_t there = 0;
    while (there < callers.size() && seconds_since(started) < 120) {
        support::pump_all(callers, 100);
        there = static_cast<size_t>(std::count_if(callers.begin(), callers.end(), at_menu));
    }
    const double to_menu_s = seconds_since(started);
    const auto sessions = support::sessions_by_server(board);
    const auto on = [&](const char* server) {
        const auto found = sessions.find(server);
        return found == sessions.end() ? -1 : found->second;
    };
    std::printf("  %zu of %d at the menu %.2f s after the first connect; %d on a, %d on b\n", there,
                count, to_menu_s, on("a"), on("b"));

    const std::vector<pid_t> pids = callers_processes(board);
    long rss = 0, pss = 0;
    for (const pid_t pid : pids) {
        rss += rollup_kb(pid, "Rss");
        pss += rollup_kb(pid, "Pss");
    }
    const double n = pids.empty() ? 1 : static_cast<double>(pids.size());
    std::printf(
        "  memory a caller: %.0f kB resident, %.0f kB proportional share (%zu processes, "
        "%.1f MB in all); HAProxy %ld kB resident\n",
        static_cast<double>(rss) / n, static_cast<double>(pss) / n, pids.size(),
        static_cast<double>(pss) / 1024, rollup_kb(board.proxy, "Rss"));

    const auto hung_up = std::chrono::steady_clock::now();
    for (support::CallerClient& c : callers) {
        if (c.fd >= 0) {
            close(c.fd);
        }
    }
    std::vector<pid_t> left = callers_processes(board);
    while (!left.empty() && seconds_since(hung_up) < 30) {
        usleep(1'000);
        left = callers_processes(board);
    }
    std::printf("  all hung up at once: %zu processes left %.1f ms after\n", left.size(),
                seconds_since(hung_up) * 1000);
    return there == callers.size() && left.empty() ? 0 : 1;
}
