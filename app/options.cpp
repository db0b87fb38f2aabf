#include "app/options.h"

#include <array>
#include <cstdio>
#include <utility>

namespace app {

namespace {

template <typename Value, std::size_t N>
bool pick(std::string_view word, const std::array<std::pair<std::string_view, Value>, N>& names,
          Value& value) {
    for (const auto& [name, v] : names) {
        if (word == name) {
            value = v;
            return true;
        }
    }
    return false;
}

constexpr std::array<std::pair<std::string_view, console::Adapter>, 4> adapters = {{
    {"vga", console::Adapter::vga},
    {"ega", console::Adapter::ega},
    {"cga", console::Adapter::cga},
    {"mono", console::Adapter::monochrome},
}};

constexpr std::array<std::pair<std::string_view, Phosphor>, 3> phosphors = {{
    {"white", Phosphor::white},
    {"green", Phosphor::green},
    {"amber", Phosphor::amber},
}};

constexpr std::array<std::pair<std::string_view, uint8_t>, 3> row_counts = {{
    {"25", 25},
    {"43", 43},
    {"50", 50},
}};

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string_view>& arguments) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        if (name == "--") {
            if (i + 1 < arguments.size()) {
                parsed.error = "tarnwell: takes no arguments, not " + quoted(arguments[i + 1]);
            }
            break;
        }
        std::string_view value;
        bool has_value = false;
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            has_value = true;
        }
        // An option that takes a value takes the next argument when no '=' gave one.
        const auto take_value = [&]() -> bool {
            if (!has_value) {
                if (i + 1 >= arguments.size()) {
                    parsed.error = "tarnwell: " + std::string(name) + " needs a value";
                    return false;
                }
                value = arguments[++i];
            }
            return true;
        };
        const auto flag = [&](bool& field, bool set_to) {
            if (has_value) {
                parsed.error = "tarnwell: " + std::string(name) + " takes no value";
                return;
            }
            field = set_to;
        };
        if (name == "--help" || name == "-h") {
            flag(o.help, true);
        } else if (name == "--version") {
            flag(o.version, true);
        } else if (name == "--no-sound") {
            flag(o.sound, false);
        } else if (name == "--no-mouse") {
            flag(o.mouse, false);
        } else if (name == "--cp437") {
            flag(o.cp437, true);
        } else if (name == "--window") {
            flag(o.window, true);
        } else if (name == "--telnet") {
            flag(o.telnet, true);
        } else if (name == "--door") {
            if (take_value()) {
                o.door = value;
                if (o.door.empty()) {
                    parsed.error = "tarnwell: --door needs a drop file";
                }
            }
        } else if (name == "--adapter") {
            if (take_value() && !pick(value, adapters, o.adapter)) {
                parsed.error =
                    "tarnwell: --adapter takes vga, ega, cga or mono, not " + quoted(value);
            }
        } else if (name == "--phosphor") {
            if (take_value() && !pick(value, phosphors, o.phosphor)) {
                parsed.error =
                    "tarnwell: --phosphor takes white, green or amber, not " + quoted(value);
            }
        } else if (name == "--rows") {
            if (take_value() && !pick(value, row_counts, o.rows)) {
                parsed.error = "tarnwell: --rows takes 25, 43 or 50, not " + quoted(value);
            }
        } else if (name == "--screenshot") {
            if (take_value()) {
                o.screenshot = value;
            }
        } else if (name == "--keys") {
            if (take_value()) {
                o.keys = value;
            }
        } else if (name == "--at") {
            if (take_value()) {
                o.at = value;
            }
        } else if (name.starts_with("-")) {
            parsed.error = "tarnwell: unknown option " + quoted(name);
        } else {
            parsed.error = "tarnwell: takes no arguments, not " + quoted(name);
        }
        if (!parsed.error.empty()) {
            break;
        }
        if (!o.screenshot.empty() && o.window) {
            parsed.error = "tarnwell: --screenshot and --window do not go together";
            break;
        }
        if (int ways = o.telnet + !o.door.empty() + o.window + !o.screenshot.empty(); ways > 1) {
            parsed.error = "tarnwell: --telnet, --door, --window and --screenshot go one at a time";
            break;
        }
    }
    if (parsed.error.empty() && (!o.keys.empty() || !o.at.empty()) && o.screenshot.empty()) {
        parsed.error = "tarnwell: --keys and --at go with --screenshot";
    }
    if (!parsed.error.empty()) {
        parsed.options = Options{};
    }
    return parsed;
}

std::optional<Options> parse_command_line(int argc, const char* const* argv) {
    const ParsedOptions parsed =
        parse_options(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return std::nullopt;
    }
    return parsed.options;
}

console::MachineSettings machine_settings(const Options& options) {
    console::MachineSettings settings;
    settings.adapter = options.adapter;
    settings.mouse_attached = options.mouse;
    settings.rows = options.rows != 0 ? options.rows : 25;
    return settings;
}

std::string usage_text() {
    return R"(Usage: tarnwell [OPTION]...
The information program of the Tarnwell BBS (1993): a title screen, a menu of
seven topics and their pages, on an emulated PC shown in your terminal. It
needs a terminal of 80 x 25 or larger.

Options:
  --adapter vga|ega|cga|mono  the PC's display adapter (default vga); mono is a
                              monochrome adapter in mode 7, cga avoids snow
  --phosphor white|green|amber  the tint of the monochrome display
  --rows 25|43|50             the start-up text mode's rows, where the
                              terminal's size does not decide them
  --no-sound                  leave the speaker silent
  --no-mouse                  as if no mouse driver were installed
  --cp437                     the terminal shows code page 437 bytes (a BBS
                              terminal, the Linux console with a PC font)
  --window                    show the PC in a window of its own (VGA pixels)
  --telnet                    serve a caller whose telnet connection is standard
                              input and output (inetd, a systemd socket unit)
  --door FILE                 run as a BBS's door, from its DOOR32.SYS drop file
  --screenshot FILE.png       run headless and write the screen as a picture
    --keys KEYS               what to type first (e.g. "wait-menu r")
    --at MOMENTS              pictures at named moments (menu,page,quit-10)
  --help                      this text, then exit
  --version                   the version, then exit

Keys: cursor keys, Space, Home and End move the highlight; Enter or the left
mouse button opens a topic, as does its hot letter; Esc or the right button
goes to Quit. Any key or mouse action closes a page. Ctrl-C ends the program at
the next key read (during the banner, once it is typed).

Exit codes: 0 after Quit (and when a door's minutes run out); 255 after
Ctrl-C; 1 when there is no usable terminal or connection; 2 for a bad command
line or drop file; 129 when the terminal or the caller hangs up; 143 on
SIGTERM.
)";
}

std::string version_text() {
    return "tarnwell 1.00 (the Tarnwell BBS information program, Data File V1.00)\n";
}

}  // namespace app
