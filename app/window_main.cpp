// tarnwell-window: the information program in a window of its own, drawn as
// a VGA draws it, or run headless for screenshots. Started by tarnwell for
// --window and --screenshot, with the same command line.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/companions.h"
#include "app/options.h"
#include "app/program.h"
#include "console/machine.h"
#include "host/speaker/audio.h"
#include "host/window/shots.h"
#include "host/window/window_host.h"
#include "windows/popup.h"

namespace {

// A fresh start of the program for the screenshots' run: an earlier run's
// windows went with its machine.
void run_afresh() {
    windows::reset_window_stack();
    app::run_program();
}

std::vector<std::string> moments_of(const std::string& list) {
    std::vector<std::string> moments;
    for (std::size_t start = 0; !list.empty() && start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        moments.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return moments;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<app::Options> parsed = app::parse_command_line(argc, argv);
    if (!parsed) {
        return app::bad_usage_exit_code;
    }
    const app::Options& options = *parsed;
    if (!options.screenshot.empty()) {
        window_host::ShotRequest shot;
        shot.path = options.screenshot;
        shot.keys = options.keys;
        shot.moments = moments_of(options.at);
        shot.machine = app::machine_settings(options);
        shot.phosphor = options.phosphor;
        return window_host::take_screenshots(shot, run_afresh);
    }
    // The PC is switched on before anything reaches it.
    console::reset_machine(app::machine_settings(options));
    if (const int code = window_host::start_host(app::find_companion(speaker::card_program),
                                                 {options.phosphor, options.exact_pixels});
        code != 0) {
        return code;
    }
    app::run_program();
}
