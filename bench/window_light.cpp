// window_light: the program's window beside an idle xterm, measured the same
// way in the same run on the X display it is given (make bench runs it under
// xvfb-run, with no window manager):
//   - first picture: from the spawn to the first moment its top-level window
//     (found by _NET_WM_PID) is mapped and shows more than one colour (the
//     title screen; xterm's cursor and prompt);
//   - resident memory, proportional memory (PSS: each shared page divided
//     among the processes that map it, so a library another process maps
//     counts in part) and threads, once it has settled (the program at its
//     menu), of the process and everything it started, summed over them
//     (tarnwell execs tarnwell-window; xterm starts its shell).
// Each is run RUNS times; medians (and the range) are printed, with the goal:
// at most twice xterm's resident memory and one and a half times its PSS, at
// most 4 threads, the first picture no later than xterm's.
//
//   window_light PROGRAM [RUNS] [SETTLE_MS]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x11_window.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// Whether the window shows more than one colour: something drawn on its
// background.
bool drawn(Display* display, Window window) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0) {
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long first = XGetPixel(image, 0, 0);
    bool other = false;
    for (int y = 0; y < a.height && !other; y += 2) {
        for (int x = 0; x < a.width && !other; ++x) {
            other = XGetPixel(image, x, y) != first;
        }
    }
    XDestroyImage(image);
    return other;
}

// The process and its descendants, from /proc.
std::vector<pid_t> tree_of(pid_t top) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* e = readdir(proc)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) {
                continue;
            }
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) {
                continue;
            }
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            parents.emplace_back(pid, parent);
        }
        closedir(proc);
    }
    std::vector<pid_t> tree{top};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[i]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

// A field of /proc/PID/status ("VmRSS:", "Threads:"), as its number.
long status_field(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name)) {
            return std::atol(line.c_str() + name.size());
        }
    }
    return 0;
}

// A field of /proc/PID/smaps_rollup ("Pss:"), in kB.
long rollup_field(pid_t pid, const std::string& name) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with(name)) {
            return std::atol(line.c_str() + name.size());
        }
    }
    return 0;
}

struct Run {
    double first_picture_ms = -1;  // < 0: none within the limit
    long resident_kb = 0;
    long pss_kb = 0;
    long threads = 0;
    long processes = 0;
};

Run measure(Display* display, const std::vector<const char*>& command, int settle_ms) {
    Run run;
    std::vector<char*> argv;
    for (const char* word : command) {
        argv.push_back(const_cast<char*>(word));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const Clock::time_point started = Clock::now();
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        return run;
    }
    const Clock::time_point give_up = started + std::chrono::seconds(20);
    while (Clock::now() < give_up) {
        const Window window = support::window_of(display, pid);
        if (window != 0 && drawn(display, window)) {
            run.first_picture_ms =
                std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    for (const pid_t member : tree_of(pid)) {
        run.resident_kb += status_field(member, "VmRSS:");
        run.pss_kb += rollup_field(member, "Pss:");
        run.threads += status_field(member, "Threads:");
        ++run.processes;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

struct Summary {
    double median = 0, low = 0, high = 0;
};

template <typename Field>
Summary summary(std::vector<Run> runs, Field field) {
    std::vector<double> values;
    for (const Run& r : runs) {
        values.push_back(static_cast<double>(field(r)));
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

struct Subject {
    const char* name;
    std::vector<const char*> command;
    std::vector<Run> runs;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_light PROGRAM [RUNS] [SETTLE_MS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int settle_ms = argc > 3 ? std::atoi(argv[3]) : 3000;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_light: needs an X display (run it under xvfb-run)\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_errors);
    // The shell xterm starts, the same on every machine.
    setenv("SHELL", "/bin/bash", 1);
    std::vector<Subject> subjects = {
        {"tarnwell --window", {argv[1], "--window"}, {}},
        {"xterm (bash)", {"/usr/bin/xterm"}, {}},
    };
    // Turn about, so that a busy moment of the machine falls on both alike.
    for (int i = 0; i < runs; ++i) {
        for (Subject& s : subjects) {
            const Run r = measure(display, s.command, settle_ms);
            if (r.first_picture_ms < 0) {
                std::fprintf(stderr, "window_light: %s showed no picture within 20 s\n", s.name);
                return 1;
            }
            s.runs.push_back(r);
        }
    }
    std::printf(
        "window_light: under Xvfb with no window manager, %d runs each, turn about; "
        "medians (min to max), after %d ms settled\n",
        runs, settle_ms);
    std::printf("%-20s %-28s %-28s %-8s %-10s %s\n", "", "resident memory (kB)", "PSS (kB)",
                "threads", "processes", "first picture (ms)");
    std::vector<Summary> memory, proportional, threads, first;
    for (const Subject& s : subjects) {
        memory.push_back(summary(s.runs, [](const Run& r) { return r.resident_kb; }));
        proportional.push_back(summary(s.runs, [](const Run& r) { return r.pss_kb; }));
        threads.push_back(summary(s.runs, [](const Run& r) { return r.threads; }));
        first.push_back(summary(s.runs, [](const Run& r) { return r.first_picture_ms; }));
        const Summary m = memory.back(), q = proportional.back(), t = threads.back(),
                      f = first.back();
        const Summary p = summary(s.runs, [](const Run& r) { return r.processes; });
        char memory_text[64], pss_text[64], first_text[64];
        std::snprintf(memory_text, sizeof memory_text, "%.0f (%.0f to %.0f)", m.median, m.low,
                      m.high);
        std::snprintf(pss_text, sizeof pss_text, "%.0f (%.0f to %.0f)", q.median, q.low, q.high);
        std::snprintf(first_text, sizeof first_text, "%.1f (%.1f to %.1f)", f.median, f.low,
                      f.high);
        std::printf("%-20s %-28s %-28s %-8.0f %-10.0f %s\n", s.name, memory_text, pss_text,
                    t.median, p.median, first_text);
    }
    const bool memory_met = memory[0].median <= 2 * memory[1].median;
    const bool pss_met = proportional[0].median <= 1.5 * proportional[1].median;
    const bool threads_met = threads[0].high <= 4;
    const bool first_met = first[0].median <= first[1].median;
    std::printf(
        "goal: memory at most twice xterm's (%.2f x): %s; PSS at most 1.5 times xterm's "
        "(%.2f x): %s; at most 4 threads (%.0f): %s; "
        "first picture no later than xterm's (%.1f ms against %.1f): %s\n",
        memory[0].median / memory[1].median, memory_met ? "met" : "NOT met",
        proportional[0].median / proportional[1].median, pss_met ? "met" : "NOT met",
        threads[0].high, threads_met ? "met" : "NOT met", first[0].median, first[1].median,
        first_met ? "met" : "NOT met");
    XCloseDisplay(display);
    return 0;
}
