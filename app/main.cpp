// The Tarnwell BBS information program.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/program.h"
#include "console/machine.h"
#include "host/terminal/host.h"
#include "host/window/host.h"
#include "host/window/shots.h"
#include "windows/popup.h"

namespace {

// ---- The options ---------------------------------------------------------------------
// Kept apart from the rest: which host shows the program, and what the
// pictures are to show.

enum class Display { terminal, window, screenshot };

struct Options {
    Display display = Display::terminal;
    window::ShotRequest shot;
};

constexpr const char* usage =
    "usage: tarnwell [--window | --screenshot FILE.png [--keys KEYS] [--at MOMENT,...]]";

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
    bool keys = false, at = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--window" && options.display == Display::terminal) {
            options.display = Display::window;
        } else if (arg == "--screenshot" && has_value && options.display == Display::terminal) {
            options.display = Display::screenshot;
            options.shot.path = argv[++i];
        } else if (arg == "--keys" && has_value && !keys) {
            keys = true;
            options.shot.keys = argv[++i];
        } else if (arg == "--at" && has_value && !at) {
            at = true;
            const std::string list = argv[++i];
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                options.shot.moments.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else {
            error = usage;
            return false;
        }
    }
    if ((keys || at) && options.display != Display::screenshot) {
        error = "--keys and --at go with --screenshot";
        return false;
    }
    return true;
}

// A fresh start of the program for each screenshot run: the previous run's
// windows went with its machine.
void run_afresh() {
    windows::reset_window_stack();
    app::run_program();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "tarnwell: %s\n", error.c_str());
        return 2;
    }
    if (options.display == Display::screenshot) {
        return window::take_screenshots(options.shot, run_afresh);
    }
    // The PC is switched on before anything reaches it.
    console::reset_machine();
    if (options.display == Display::window) {
        if (const int code = window::start_host(); code != 0) {
            return code;
        }
        app::run_program();
    }
    // The controlling terminal, whatever standard input and output are.
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (const int code = terminal::start_host(tty, tty); code != 0) {
        return code;
    }
    app::run_program();
}
