#include "app/options.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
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

constexpr std::array<std::pair<std::string_view, console::Phosphor>, 3> phosphors = {{
    {"white", console::Phosphor::white},
    {"green", console::Phosphor::green},
    {"amber", console::Phosphor::amber},
}};

constexpr std::array<std::pair<std::string_view, uint8_t>, 3> row_counts = {{
    {"25", 25},
    {"43", 43},
    {"50", 50},
}};

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// The options that take no value, and what each sets its field to.
struct Flag {
    std::string_view name;
    bool Options::*field;
    bool set_to;
};
constexpr std::array<Flag, 14> flags = {{
    {"--help", &Options::help, true},
    {"-h", &Options::help, true},
    {"--version", &Options::version, true},
    {"--no-sound", &Options::sound, false},
    {"--no-mouse", &Options::mouse, false},
    {"--cp437", &Options::cp437, true},
    {"--pixels", &Options::pixels, true},
    {"--window", &Options::window, true},
    {"--exact-pixels", &Options::exact_pixels, true},
    {"--telnet", &Options::telnet, true},
    {"--rlogin", &Options::rlogin, true},
    {"--stdio", &Options::stdio, true},
    {"--proxy-protocol", &Options::proxy_protocol, true},
    {"--web", &Options::web, true},
}};

// One argument read as an option: --name, or --name=value.
struct Argument {
    std::string_view name;
    std::string_view value;
    bool has_value = false;
};

Argument split_argument(std::string_view text) {
    if (const std::size_t equals = text.find('='); text.starts_with("--") && equals != text.npos) {
        return {text.substr(0, equals), text.substr(equals + 1), true};
    }
    return {text, {}, false};
}

// What the options chose beyond their fields' values.
struct Chosen {
    bool phosphor = false;  // --phosphor was given
};

// The value of an option that takes one, put in its field: "" when done,
// else the one line of the mistake. `known` says whether the name is one.
std::string set_value(std::string_view name, std::string_view value, Options& o, Chosen& chosen,
                      bool& known) {
    known = true;
    if (name == "--adapter") {
        return pick(value, adapters, o.adapter)
                   ? ""
                   : "tarnwell: --adapter takes vga, ega, cga or mono, not " + quoted(value);
    }
    if (name == "--phosphor") {
        chosen.phosphor = true;
        return pick(value, phosphors, o.phosphor)
                   ? ""
                   : "tarnwell: --phosphor takes white, green or amber, not " + quoted(value);
    }
    if (name == "--rows") {
        return pick(value, row_counts, o.rows)
                   ? ""
                   : "tarnwell: --rows takes 25, 43 or 50, not " + quoted(value);
    }
    if (name == "--screenshot") {
        o.screenshot = value;
        return value.empty() ? "tarnwell: --screenshot needs the name of a file to write" : "";
    }
    if (name == "--door") {
        o.door = value;
        return value.empty() ? "tarnwell: --door needs a drop file" : "";
    }
    if (name == "--web-origin") {
        o.web_origin = value;
        return value.empty() ? "tarnwell: --web-origin needs an origin (https://bbs.example)" : "";
    }
    if (name == "--idle") {
        // Minutes, a fraction allowed; 0 for no limit.
        const std::string text(value);
        char* end = nullptr;
        const double minutes = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size() || !(minutes >= 0) ||
            minutes > 24 * 60) {
            return "tarnwell: --idle takes minutes (0 for no limit, up to 1440), not " +
                   quoted(value);
        }
        o.idle_minutes = minutes;
        return "";
    }
    if (name == "--keys") {
        o.keys = value;
        return "";
    }
    if (name == "--at") {
        o.at = value;
        return "";
    }
    known = false;
    return "";
}

// arguments[i] taken as an option, and the argument after it where that is
// its value (i then moves on to it): "" or the one line of the mistake.
std::string take_option(const std::vector<std::string_view>& arguments, std::size_t& i, Options& o,
                        Chosen& chosen) {
    const Argument a = split_argument(arguments[i]);
    const std::string name(a.name);
    for (const Flag& flag : flags) {
        if (a.name == flag.name) {
            if (a.has_value) {
                return "tarnwell: " + name + " takes no value";
            }
            o.*flag.field = flag.set_to;
            return "";
        }
    }
    // An option that takes a value takes the next argument when no '=' gave one.
    const bool takes_next = !a.has_value && i + 1 < arguments.size();
    bool known = false;
    std::string error =
        set_value(a.name, takes_next ? arguments[i + 1] : a.value, o, chosen, known);
    if (known) {
        if (!a.has_value && !takes_next) {
            return "tarnwell: " + name + " needs a value";
        }
        i += takes_next ? 1 : 0;
        return error;
    }
    if (a.name.starts_with("-")) {
        return "tarnwell: unknown option " + quoted(a.name);
    }
    return "tarnwell: takes no arguments, not " + quoted(a.name);
}

// A row count the adapter never had a text mode of (a CGA of 50 rows).
std::string no_such_mode(console::Adapter adapter, int rows) {
    std::string_view name;
    for (const auto& [word, value] : adapters) {
        if (value == adapter) {
            name = word;
        }
    }
    return "tarnwell: --adapter " + std::string(name) + " has no text mode of " +
           std::to_string(rows) + " rows";
}

// The options that go only with others.
std::string check_together(const Options& o, const Chosen& chosen) {
    if (!o.screenshot.empty() && o.window) {
        return "tarnwell: --screenshot and --window do not go together";
    }
    if (o.telnet + o.rlogin + o.stdio + o.web + !o.door.empty() + o.window + !o.screenshot.empty() >
        1) {
        return "tarnwell: --telnet, --rlogin, --stdio, --web, --door, --window and --screenshot go "
               "one at a time";
    }
    if (!o.web_origin.empty() && !o.web) {
        return "tarnwell: --web-origin goes with --web";
    }
    if (o.proxy_protocol && !o.telnet && !o.rlogin) {
        return "tarnwell: --proxy-protocol goes with --telnet or --rlogin";
    }
    if (o.exact_pixels && !o.window) {
        return "tarnwell: --exact-pixels goes with --window";
    }
    if ((!o.keys.empty() || !o.at.empty()) && o.screenshot.empty()) {
        return "tarnwell: --keys and --at go with --screenshot";
    }
    if (chosen.phosphor && o.adapter != console::Adapter::monochrome) {
        return "tarnwell: --phosphor is the tint of a monochrome display: it goes with "
               "--adapter mono";
    }
    if (o.rows != 0 && !console::adapter_has_rows(o.adapter, o.rows)) {
        return no_such_mode(o.adapter, o.rows);
    }
    return "";
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string_view>& arguments) {
    ParsedOptions parsed;
    Chosen chosen;
    for (std::size_t i = 0; i < arguments.size() && parsed.error.empty(); ++i) {
        if (arguments[i] == "--") {
            if (i + 1 < arguments.size()) {
                parsed.error = "tarnwell: takes no arguments, not " + quoted(arguments[i + 1]);
            }
            break;
        }
        parsed.error = take_option(arguments, i, parsed.options, chosen);
    }
    if (parsed.error.empty()) {
        parsed.error = check_together(parsed.options, chosen);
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
  --phosphor white|green|amber  the tint of the monochrome display (with
                              --adapter mono)
  --rows 25|43|50             the start-up text mode's rows, where the
                              terminal's size does not decide them
  --no-sound                  leave the speaker silent
  --no-mouse                  as if no mouse driver were installed
  --cp437                     the terminal shows code page 437 bytes (a BBS
                              terminal, the Linux console with a PC font)
  --pixels                    the PC's own pixels in the terminal where it
                              shows pictures (kitty graphics or sixel)
  --window                    show the PC in a window of its own, as its
                              adapter drew it on the PC monitor's 4:3
    --exact-pixels            the adapter's own pixels instead, each square, at
                              whole factors (720 x 400 for the VGA)
  --telnet                    serve a caller whose telnet connection is standard
                              input and output (inetd, a systemd socket unit)
  --rlogin                    serve a caller whose rlogin connection is standard
                              input and output (inetd, a systemd socket unit)
    --proxy-protocol          (with --telnet or --rlogin) the connection opens
                              with a PROXY header (HAProxy's, version 1 or 2)
                              naming the caller
  --web                       serve a browser whose connection is standard input
                              and output (a systemd socket unit): the page,
                              then the session over its WebSocket
    --web-origin ORIGIN       the one origin the page may come from (as a
                              reverse proxy serves it: https://bbs.example)
  --door FILE                 run as a BBS's door, from the drop file it wrote
                              (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT or
                              DROPFILE.INI)
  --stdio                     run as a BBS's door whose caller the BBS relays on
                              standard input and output, without a drop file
  --idle MINUTES              end a caller's call after this long without a key
                              (default 5; 0 for none), warned shortly before
  --screenshot FILE.png       run headless and write the screen as a picture
    --keys KEYS               what to type, and waits that name moments
    --at MOMENTS              a picture at each named moment, FILE-NAME.png
  --help                      this text, then exit
  --version                   the version, then exit

Keys: cursor keys, Space, Home and End move the highlight; Enter or the left
mouse button opens a topic, as does its hot letter; Esc or the right button
goes to Quit. Any key or mouse action closes a page. Ctrl-C ends the program at
the next key read (during the banner, once it is typed).

Pictures: the menu as shot-menu.png and the registration page as shot-page.png:
  tarnwell --screenshot shot.png --keys "wait-menu r wait-page" --at menu,page

Exit codes: 0 after Quit (and when a door's minutes run out); 255 after
Ctrl-C; 1 when it cannot run (no usable terminal; for --telnet, --rlogin or
--web no connection, or a caller's rlogin login or PROXY header refused, or
for --web no page; for --window or --screenshot no window program, no window
or no console font; a picture that cannot be written); 2 for a bad command
line or a drop file that
cannot be used; 129 when the terminal or the caller hangs up, a caller is
idle past --idle, or the window is closed; 143 on SIGTERM. A caller's session
ends with one line on standard error: who, how, and why it ended. A --web
connection that only fetched the page ends with 0.
)";
}

std::string version_text() {
    return "tarnwell 1.00 (the Tarnwell BBS information program, Data File V1.00)\n";
}

}  // namespace app
