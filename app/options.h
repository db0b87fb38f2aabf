// The command line: which PC to emulate, how to show it and what to leave
// out. Parsed before anything touches the terminal, so a mistake costs the
// user one line and exit code 2, with their screen as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"
#include "console/machine.h"

namespace app {

struct Options {
    console::Adapter adapter = console::Adapter::vga;
    console::Phosphor phosphor = console::Phosphor::white;
    uint8_t rows = 0;  // 25, 43 or 50; 0: as the terminal's size decides
    bool sound = true;
    bool mouse = true;
    bool cp437 = false;   // the terminal shows code page 437 bytes as they are
    bool pixels = false;  // the PC's own pixels, where the terminal shows pictures
    bool window = false;
    bool exact_pixels = false;  // the window shows the adapter's pixels, not the monitor's 4:3
    std::string screenshot;     // a PNG to write, headless
    std::string keys;           // what to type into it
    std::string at;             // the moments to picture
    // A BBS's caller: standard input and output are the caller's telnet
    // connection (inetd, a systemd socket), or the BBS's drop file says
    // where the caller is.
    bool telnet = false;
    bool rlogin = false;          // the caller's rlogin connection, likewise
    bool stdio = false;           // the caller relayed by the BBS on standard input and output
    bool proxy_protocol = false;  // the connection opens with a PROXY header (--telnet, --rlogin)
    double idle_minutes = -1;     // a caller's idle limit; 0 none, below 0 the default
    std::string door;             // the BBS's drop file
    // A browser's caller: standard input and output are its connection (a
    // systemd socket), the page served on it and then the session on its
    // WebSocket; the one origin its page may come from (empty: the Host's).
    bool web = false;
    std::string web_origin;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is good
};

// Options as `--name value` or `--name=value`; `--` ends them. The program
// takes no other arguments.
ParsedOptions parse_options(const std::vector<std::string_view>& arguments);

// The program's own arguments (argv[1] on) parsed; a mistake is written as
// its one line on standard error and nullopt returned.
std::optional<Options> parse_command_line(int argc, const char* const* argv);

// The PC the options choose: its adapter, its mouse, its start-up rows (25
// where none were chosen).
console::MachineSettings machine_settings(const Options& options);

// What --help and --version print.
std::string usage_text();
std::string version_text();

// The exit code for a command line that cannot be run.
constexpr int bad_usage_exit_code = 2;

}  // namespace app
