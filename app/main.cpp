// The Tarnwell BBS information program.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/companions.h"
#include "app/options.h"
#include "app/program.h"
#include "console/display.h"
#include "console/machine.h"
#include "console/seam.h"
#include "console/services.h"
#include "host/callers/door.h"
#include "host/callers/web.h"
#include "host/picture/machine.h"
#include "host/speaker/audio.h"
#include "host/terminal/readback.h"
#include "host/terminal/terminal_host.h"

namespace {

// A caller's idle limit where none is chosen.
constexpr double default_idle_minutes = 5;

// The start-up text mode's rows: as chosen, else the terminal's where they
// are one of the adapter's text modes (80 x 43 or 80 x 50), else 25.
uint8_t start_up_rows(const app::Options& options, int tty) {
    if (options.rows != 0) {
        return options.rows;
    }
    winsize size{};
    if (tty >= 0 && ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_col == 80 &&
        (size.ws_row == 43 || size.ws_row == 50) &&
        console::adapter_has_rows(options.adapter, size.ws_row)) {
        return static_cast<uint8_t>(size.ws_row);
    }
    return 25;
}

// A door's time is up: the program ends as its Quit does, the wipe and exit
// code 0, with no tone left sounding through it.
void end_as_quit() {
    console::tone_off();
    app::quit_effect();
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<app::Options> parsed = app::parse_command_line(argc, argv);
    if (!parsed) {
        return app::bad_usage_exit_code;
    }
    const app::Options& options = *parsed;
    if (options.help || options.version) {
        std::fputs(options.help ? app::usage_text().c_str() : app::version_text().c_str(), stdout);
        return 0;
    }
    // The window and the screenshots are the window program's: SDL and the
    // libraries under it are never mapped into a terminal session.
    if (options.window || !options.screenshot.empty()) {
        const std::string window_program = app::find_companion("tarnwell-window");
        if (window_program.empty()) {
            std::fputs("tarnwell: the window program (tarnwell-window) is not installed\n", stderr);
            return 1;
        }
        argv[0] = const_cast<char*>(window_program.c_str());
        execv(window_program.c_str(), argv);
        std::perror("tarnwell: tarnwell-window");
        return 1;
    }

    // A BBS's caller: by telnet or rlogin on standard input and output, or
    // where the BBS's drop file says (its local console, the caller's socket,
    // or the caller relayed on standard input and output); or a browser's
    // caller on standard input and output. A drop file that cannot be used
    // stops everything before anything is sent. The one place the connection
    // is chosen.
    callers::Transport transport = options.telnet   ? callers::Transport::telnet
                                   : options.rlogin ? callers::Transport::rlogin
                                   : options.stdio  ? callers::Transport::standard_io
                                   : options.web    ? callers::Transport::web
                                                    : callers::Transport::terminal;
    int caller_fd = 0, caller_out_fd = 1;
    int64_t door_end_us = INT64_MAX;
    bool sound_allowed = true;
    callers::TerminalFacts facts;
    if (!options.door.empty()) {
        const callers::DropFileRead drop = callers::read_drop_file(options.door.c_str());
        if (!drop.error.empty()) {
            std::fprintf(stderr, "%s\n", drop.error.c_str());
            return app::bad_usage_exit_code;
        }
        switch (drop.file.transport) {
            case callers::CommType::local:
                transport = callers::Transport::terminal;
                break;
            case callers::CommType::socket:
                transport = callers::Transport::telnet;
                caller_fd = caller_out_fd = drop.file.handle;
                break;
            case callers::CommType::standard_io:
                transport = callers::Transport::standard_io;
                break;
        }
        sound_allowed = drop.file.sound_allowed;
        facts = drop.file.terminal;
        // The door's time counts from its start; a caller with none left
        // meets the program's Quit at once.
        door_end_us = callers::door_end_us(drop.file, host::monotonic_us());
    }
    // A browser's page is read whole before the connection is taken: a
    // missing file is the sysop's to hear of, not the caller's.
    static callers::Page page;
    if (options.web) {
        const std::string folder = app::find_web_folder();
        callers::PageRead read = callers::read_page(folder.empty() ? "." : folder);
        if (folder.empty() || !read.error.empty()) {
            std::fprintf(stderr, "%s\n",
                         folder.empty() ? "tarnwell: the web page's files are not installed"
                                        : read.error.c_str());
            return 1;
        }
        page = std::move(read.page);
        callers::init_web(page, {options.web_origin});
    }
    if (transport != callers::Transport::terminal) {
        console::MachineSettings settings = app::machine_settings(options);
        settings.rows = 25;
        console::reset_machine(settings);
        terminal::HostOptions host_options;
        host_options.transport = transport;
        host_options.door = !options.door.empty();
        host_options.end_at_us = door_end_us;
        host_options.time_up = end_as_quit;
        // The caller's own terminal plays the tones, where it can.
        host_options.sound = false;
        host_options.music = options.sound && sound_allowed;
        host_options.phosphor = options.phosphor;
        host_options.proxied = options.proxy_protocol;
        host_options.facts = facts;
        // A caller who sends nothing for minutes is holding a line a BBS has
        // few of.
        const double idle_minutes =
            options.idle_minutes < 0 ? default_idle_minutes : options.idle_minutes;
        host_options.idle_us = static_cast<int64_t>(idle_minutes * 60e6);
        // The browser's page shows the PC's pixels where its image add-on
        // loaded; --pixels asks for them as it does of a terminal.
        if (std::string error; options.web && options.pixels &&
                               !picture::open_machine_picture(options.phosphor, error)) {
            std::fprintf(stderr, "%s: the PC is shown in text\n", error.c_str());
        } else if (options.web && options.pixels) {
            host_options.draw_pc = picture::draw_machine;
        }
        if (const int code = terminal::start_host(caller_fd, caller_out_fd, host_options);
            code != 0) {
            return code;
        }
        app::run_program();
    }

    // The controlling terminal, whatever standard input and output are.
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);

    // The PC is switched on before anything reaches it, showing the screen
    // the program starts on where the terminal can tell it.
    console::MachineSettings settings = app::machine_settings(options);
    settings.rows = start_up_rows(options, tty);
    console::reset_machine(settings);
    if (terminal::ReadBack screen; tty >= 0 && terminal::read_back_screen(tty, screen)) {
        terminal::load_into_machine(terminal::centred_part(screen, settings.rows));
    }

    terminal::HostOptions host_options;
    host_options.sound = options.sound && sound_allowed;
    host_options.mouse = options.mouse;
    host_options.cp437 = options.cp437;
    host_options.speaker_program = app::find_companion(speaker::card_program);
    host_options.phosphor = options.phosphor;
    host_options.end_at_us = door_end_us;
    host_options.time_up = end_as_quit;
    if (std::string error;
        options.pixels && !picture::open_machine_picture(options.phosphor, error)) {
        std::fprintf(stderr, "%s: the PC is shown in text\n", error.c_str());
    } else if (options.pixels) {
        host_options.draw_pc = picture::draw_machine;
    }
    if (const int code = terminal::start_host(tty, tty, host_options); code != 0) {
        return code;
    }
    app::run_program();
}
