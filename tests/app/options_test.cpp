// The command line, as a table of arguments to what they choose or the one
// line that names the mistake.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::Adapter;
using console::Phosphor;

struct Case {
    std::vector<std::string_view> arguments;
    std::string error;  // empty: the command line is good
    Adapter adapter = Adapter::vga;
    Phosphor phosphor = Phosphor::white;
    int rows = 0;
    bool sound = true, mouse = true, cp437 = false, help = false, version = false;
    bool pixels = false;
    bool window = false, exact_pixels = false;
};

TEST(Options, EachArgument) {
    const std::string one_at_a_time =
        "tarnwell: --telnet, --rlogin, --stdio, --web, --door, --window and --screenshot go one "
        "at a time";
    const Case cases[] = {
        {{}, ""},
        {{"--adapter", "mono"}, "", Adapter::monochrome},
        {{"--adapter=cga"}, "", Adapter::cga},
        {{"--adapter", "ega", "--adapter", "vga"}, "", Adapter::vga},
        {{"--adapter", "hercules"},
         "tarnwell: --adapter takes vga, ega, cga or mono, not 'hercules'"},
        {{"--adapter"}, "tarnwell: --adapter needs a value"},
        {{"--adapter="}, "tarnwell: --adapter takes vga, ega, cga or mono, not ''"},
        {{"--adapter", "mono", "--phosphor", "amber"}, "", Adapter::monochrome, Phosphor::amber},
        {{"--phosphor=green", "--adapter=mono"}, "", Adapter::monochrome, Phosphor::green},
        {{"--phosphor=green"},
         "tarnwell: --phosphor is the tint of a monochrome display: it goes with --adapter mono"},
        {{"--adapter", "mono", "--adapter", "cga", "--phosphor", "white"},
         "tarnwell: --phosphor is the tint of a monochrome display: it goes with --adapter mono"},
        {{"--adapter", "mono", "--phosphor"}, "tarnwell: --phosphor needs a value"},
        {{"--phosphor", "blue"}, "tarnwell: --phosphor takes white, green or amber, not 'blue'"},
        {{"--rows", "50"}, "", Adapter::vga, Phosphor::white, 50},
        {{"--rows=43"}, "", Adapter::vga, Phosphor::white, 43},
        {{"--rows", "24"}, "tarnwell: --rows takes 25, 43 or 50, not '24'"},
        // Only the rows each adapter had a text mode of.
        {{"--adapter", "ega", "--rows", "43"}, "", Adapter::ega, Phosphor::white, 43},
        {{"--rows", "50", "--adapter", "cga"},
         "tarnwell: --adapter cga has no text mode of 50 rows"},
        {{"--adapter=cga", "--rows=43"}, "tarnwell: --adapter cga has no text mode of 43 rows"},
        {{"--adapter", "ega", "--rows", "50"},
         "tarnwell: --adapter ega has no text mode of 50 rows"},
        {{"--adapter", "mono", "--rows", "43"},
         "tarnwell: --adapter mono has no text mode of 43 rows"},
        {{"--adapter", "cga", "--rows", "25"}, "", Adapter::cga, Phosphor::white, 25},
        {{"--no-sound", "--no-mouse"}, "", Adapter::vga, Phosphor::white, 0, false, false},
        {{"--cp437"}, "", Adapter::vga, Phosphor::white, 0, true, true, true},
        {{"--no-sound=yes"}, "tarnwell: --no-sound takes no value"},
        {{"--pixels"}, "", Adapter::vga, Phosphor::white, 0, true, true, false, false, false, true},
        {{"--pixels=yes"}, "tarnwell: --pixels takes no value"},
        {{"--help"}, "", Adapter::vga, Phosphor::white, 0, true, true, false, true},
        {{"-h"}, "", Adapter::vga, Phosphor::white, 0, true, true, false, true},
        {{"--version"}, "", Adapter::vga, Phosphor::white, 0, true, true, false, false, true},
        {{"--colour"}, "tarnwell: unknown option '--colour'"},
        {{"-x"}, "tarnwell: unknown option '-x'"},
        {{"menu"}, "tarnwell: takes no arguments, not 'menu'"},
        {{"--", "--help"}, "tarnwell: takes no arguments, not '--help'"},
        {{"--no-mouse", "--"}, "", Adapter::vga, Phosphor::white, 0, true, false},
        {{"--keys", "r"}, "tarnwell: --keys and --at go with --screenshot"},
        {{"--window", "--screenshot", "a.png"},
         "tarnwell: --screenshot and --window do not go together"},
        {{"--screenshot", "", "--keys", "wait-menu"},
         "tarnwell: --screenshot needs the name of a file to write"},
        {{"--screenshot="}, "tarnwell: --screenshot needs the name of a file to write"},
        {{"--at", "menu", "--screenshot"}, "tarnwell: --screenshot needs a value"},
        {{"--telnet=yes"}, "tarnwell: --telnet takes no value"},
        {{"--door"}, "tarnwell: --door needs a value"},
        {{"--door="}, "tarnwell: --door needs a drop file"},
        {{"--telnet", "--door", "DOOR32.SYS"}, one_at_a_time},
        {{"--door", "d", "--window"}, one_at_a_time},
        {{"--rlogin", "--telnet"}, one_at_a_time},
        {{"--stdio", "--door", "d"}, one_at_a_time},
        {{"--web", "--telnet"}, one_at_a_time},
        {{"--web-origin", "https://bbs.example"}, "tarnwell: --web-origin goes with --web"},
        {{"--web", "--web-origin="},
         "tarnwell: --web-origin needs an origin (https://bbs.example)"},
        {{"--proxy-protocol"}, "tarnwell: --proxy-protocol goes with --telnet or --rlogin"},
        {{"--stdio", "--proxy-protocol"},
         "tarnwell: --proxy-protocol goes with --telnet or --rlogin"},
        {{"--rlogin", "--proxy-protocol", "--idle", "0.5"}, ""},
        {{"--idle", "-1"}, "tarnwell: --idle takes minutes (0 for no limit, up to 1440), not '-1'"},
        {{"--idle", "5m"}, "tarnwell: --idle takes minutes (0 for no limit, up to 1440), not '5m'"},
        {{"--idle="}, "tarnwell: --idle takes minutes (0 for no limit, up to 1440), not ''"},
        {.arguments = {"--window"}, .error = "", .window = true},
        {.arguments = {"--exact-pixels", "--window"},
         .error = "",
         .window = true,
         .exact_pixels = true},
        {{"--exact-pixels"}, "tarnwell: --exact-pixels goes with --window"},
        {{"--screenshot", "a.png", "--exact-pixels"},
         "tarnwell: --exact-pixels goes with --window"},
        {{"--window", "--exact-pixels=yes"}, "tarnwell: --exact-pixels takes no value"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string_view a : c.arguments) {
            shown += " " + std::string(a);
        }
        SCOPED_TRACE("tarnwell" + shown);
        const app::ParsedOptions parsed = app::parse_options(c.arguments);
        EXPECT_EQ(parsed.error, c.error);
        const app::Options& o = parsed.options;
        EXPECT_EQ(o.adapter, c.adapter);
        EXPECT_EQ(o.phosphor, c.phosphor);
        EXPECT_EQ(o.rows, c.rows);
        EXPECT_EQ(o.sound, c.sound);
        EXPECT_EQ(o.mouse, c.mouse);
        EXPECT_EQ(o.cp437, c.cp437);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.pixels, c.pixels);
        EXPECT_EQ(o.window, c.window);
        EXPECT_EQ(o.exact_pixels, c.exact_pixels);
    }
}

TEST(Options, Screenshot) {
    const app::ParsedOptions parsed =
        app::parse_options({"--screenshot", "menu.png", "--keys=wait-menu r", "--at", "menu,page"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.screenshot, "menu.png");
    EXPECT_EQ(parsed.options.keys, "wait-menu r");
    EXPECT_EQ(parsed.options.at, "menu,page");
}

// A caller comes by telnet or by a door.
TEST(Options, CallerByTelnetOrDoor) {
    EXPECT_TRUE(app::parse_options({"--telnet"}).options.telnet);
    const app::ParsedOptions parsed = app::parse_options({"--door", "/bbs/node1/DOOR32.SYS"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.door, "/bbs/node1/DOOR32.SYS");
    EXPECT_FALSE(parsed.options.telnet);
    const app::Options rlogin =
        app::parse_options({"--rlogin", "--proxy-protocol", "--idle=2.5"}).options;
    EXPECT_TRUE(rlogin.rlogin && rlogin.proxy_protocol);
    EXPECT_EQ(rlogin.idle_minutes, 2.5);
    EXPECT_LT(app::parse_options({"--stdio"}).options.idle_minutes, 0);  // the default
    EXPECT_TRUE(app::parse_options({"--stdio"}).options.stdio);
    const app::ParsedOptions web =
        app::parse_options({"--web", "--pixels", "--web-origin=https://bbs.example"});
    EXPECT_EQ(web.error, "");
    EXPECT_TRUE(web.options.web);
    EXPECT_TRUE(web.options.pixels);
    EXPECT_EQ(web.options.web_origin, "https://bbs.example");
}

}  // namespace
