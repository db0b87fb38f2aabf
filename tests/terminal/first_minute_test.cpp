// The first minute in the terminals people have, in-process over a pty: a
// terminal of 80 x 24, no UTF-8, Ctrl-Z, a quick click, what the terminal
// answers at the start; and which terminals are refused before anything is
// sent to them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/terminal/answers.h"
#include "host/terminal/terminfo.h"
#include "tests/support/host_pty.h"
#include "tests/terminal/probe.h"

namespace {

using support::Answering;
using support::HostOnPty;

// A terminal of 80 x 24 is asked to grow; this one does not, so the notice
// shows and the PC stands still, keeping the keys typed meanwhile; once the
// terminal has grown it goes on with them, and at the end the terminal is
// given its own size back.
TEST(FirstMinute, At80By24AsksToGrow) {
    HostOnPty h(probe::run, 24, 80);
    ASSERT_TRUE(h.wait_for_bytes("\x1b[8;25;80t")) << testing::PrintToString(h.bytes);
    EXPECT_TRUE(h.wait_for_screen("this one is 80 x 24")) << h.screen.text();
    EXPECT_NE(h.screen.text().find("Ctrl-C ends the program"), std::string::npos);
    EXPECT_FALSE(h.screen.cursor_visible()) << "no cursor over the notice";
    h.send("a");
    h.pump(300);
    EXPECT_EQ(h.reports.find("key 97"), std::string::npos) << "the PC stands still";
    h.resize(25, 80);
    EXPECT_TRUE(h.wait_for_report("key 97")) << "the key was kept: " << h.reports;
    EXPECT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    const std::size_t from = h.bytes.size();
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_NE(h.bytes.find("\x1b[8;24;80t", from), std::string::npos) << "its size given back";
}

TEST(FirstMinute, CtrlCOnTheNotice) {
    HostOnPty h(probe::run, 24, 80);
    ASSERT_TRUE(h.wait_for_screen("this one is 80 x 24")) << h.screen.text();
    h.send("\x03");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 255);
}

// In a C locale every cell is one byte: the frames and the shade from the
// line-drawing set, the rest as the nearest ASCII.
TEST(FirstMinute, NoUtf8NoHighByte) {
    setenv("LC_ALL", "C", 1);
    HostOnPty h(probe::run);
    unsetenv("LC_ALL");
    ASSERT_TRUE(h.wait_for_report("ready"));
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    for (const char c : h.bytes) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a byte above 127";
    }
    // The probe's last row: the pointers as ASCII, the shade from the set,
    // the '#' after it without leaving the set (it shows alike in both).
    EXPECT_NE(h.bytes.find("last row ><\x1b(0a#"), std::string::npos)
        << testing::PrintToString(h.bytes.substr(h.bytes.find("last row")));
}

// Ctrl-Z is no key the PC takes: it suspends the program, and fg takes the
// terminal again and redraws it whole.
TEST(FirstMinute, CtrlZThenFg) {
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    h.send("\x1a");
    ASSERT_TRUE(h.wait_for_stop()) << testing::PrintToString(h.events);
    EXPECT_EQ(support::raw_or_not(h.modes()), support::raw_or_not(h.modes_before));
    const std::size_t from = h.bytes.size();
    h.shell('f');
    EXPECT_TRUE(h.wait_for_bytes("PROBE READY", from)) << "drawn again";
    EXPECT_NE(h.bytes.find("\x1b[2J", from), std::string::npos) << "whole";
    h.send("a");
    EXPECT_TRUE(h.wait_for_report("key 97")) << h.reports;
    EXPECT_EQ(h.reports.find("key 26"), std::string::npos) << "Ctrl-Z reached the PC";
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

// A press and its release in one read: the PC sees the button down once.
TEST(FirstMinute, QuickClickIsAPress) {
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    h.send("\x1b[<0;10;5M\x1b[<0;10;5m");
    EXPECT_TRUE(h.wait_for_report("mouse dx 0 dy 0 buttons 1")) << h.reports;
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
}

TEST(FirstMinute, RefusedWithoutCup) {
    terminal::TerminalEntry known;
    known.found = true;
    known.cursor_addressing = true;
    terminal::TerminalEntry without_cup = known;
    without_cup.cursor_addressing = false;
    const terminal::TerminalEntry unknown;
    EXPECT_EQ(terminal::unusable_terminal(nullptr, unknown),
              "tarnwell: needs a terminal that can place its cursor, and TERM is not set");
    EXPECT_EQ(terminal::unusable_terminal("", unknown),
              "tarnwell: needs a terminal that can place its cursor, and TERM is not set");
    EXPECT_EQ(terminal::unusable_terminal("dumb", unknown),
              "tarnwell: needs a terminal that can place its cursor, and TERM=dumb cannot");
    EXPECT_EQ(terminal::unusable_terminal("vt05", without_cup),
              "tarnwell: needs a terminal that can place its cursor, and TERM=vt05 cannot");
    EXPECT_EQ(terminal::unusable_terminal("xterm", known), "");
    EXPECT_EQ(terminal::unusable_terminal("no-such-terminal", unknown), "")
        << "an entry terminfo lacks is taken for an ANSI terminal";
}

// The entries terminfo has: a VT52 places its cursor, but not in the ANSI
// form everything the program writes takes, so it is refused in one line.
TEST(FirstMinute, NonAnsiAddressingRefused) {
    const struct {
        const char* term;
        const char* why;
    } cases[] = {
        {"vt52",
         "tarnwell: needs a terminal that takes ANSI cursor movements, and TERM=vt52 does "
         "not"},
        {"xterm", ""},
        {"linux", ""},
        {"vt100", ""},
        {"screen", ""},
    };
    const int fd = open("/dev/null", O_WRONLY);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        setenv("TERM", c.term, 1);
        const terminal::TerminalEntry entry = terminal::read_terminal_entry(fd);
        EXPECT_TRUE(entry.found) << "terminfo has the entry";
        EXPECT_EQ(terminal::unusable_terminal(c.term, entry), c.why);
    }
    close(fd);
    unsetenv("TERM");
}

TEST(FirstMinute, HowEachIsWrittenTo) {
    terminal::TerminalEntry xterm;
    xterm.found = true;
    xterm.colours = 8;
    xterm.cursor_addressing = true;
    xterm.enter_line_drawing = "\x1b(0";
    xterm.leave_line_drawing = "\x1b(B";
    xterm.line_drawing_pairs = "``aaffggjjkkllmmnnooqqssttuuvvwwxxyyzz{{||}}~~";
    xterm.erase_keeps_background = true;
    xterm.repeat = true;
    unsetenv("TMUX");
    unsetenv("STY");
    const terminal::Output utf8 =
        terminal::output_for(xterm, nullptr, nullptr, "xterm", true, false);
    EXPECT_EQ(utf8.charset, terminal::Charset::utf8);
    EXPECT_EQ(utf8.colours, terminal::ColourMode::ansi16) << "xterm takes 90-97 with 8 colours";
    EXPECT_TRUE(utf8.erase_keeps_background);
    EXPECT_TRUE(utf8.repeat);
    const terminal::Output c_locale =
        terminal::output_for(xterm, nullptr, nullptr, "xterm", false, false);
    EXPECT_EQ(c_locale.charset, terminal::Charset::line_drawing);
    EXPECT_EQ(c_locale.enter_line_drawing, "\x1b(0");
    EXPECT_EQ(terminal::output_for(xterm, nullptr, nullptr, "xterm", true, true).charset,
              terminal::Charset::cp437);
    EXPECT_EQ(terminal::output_for(xterm, nullptr, nullptr, "linux", true, false).colours,
              terminal::ColourMode::ansi8);
    setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
    EXPECT_FALSE(terminal::output_for(xterm, nullptr, nullptr, "xterm", true, false).repeat)
        << "no REP inside tmux";
    unsetenv("TMUX");
}

// What terminfo says of the terminals people have, as the host reads it:
// colours, cursor addressing, bce, rep and the line-drawing set.
TEST(FirstMinute, TerminfoEntries) {
    const struct {
        const char* term;
        bool found;
        int colours;
        bool bce, rep;
        const char* smacs;
    } cases[] = {
        {"xterm-256color", true, 256, true, true, "\x1b(0"},
        {"linux", true, 8, true, false, "\x0e"},
        {"screen", true, 8, false, false, "\x0e"},
        {"vt100", true, -1, false, false, "\x0e"},
        {"no-such-terminal", false, -1, false, false, ""},
    };
    const char* const was = std::getenv("TERM");
    const std::string term_before = was ? was : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        setenv("TERM", c.term, 1);
        const terminal::TerminalEntry entry = terminal::read_terminal_entry(-1);
        EXPECT_EQ(entry.found, c.found);
        EXPECT_EQ(entry.colours, c.colours);
        EXPECT_EQ(entry.cursor_addressing, c.found);
        EXPECT_EQ(entry.erase_keeps_background, c.bce);
        EXPECT_EQ(entry.repeat, c.rep);
        EXPECT_EQ(entry.enter_line_drawing, c.smacs);
    }
    if (was) {
        setenv("TERM", term_before.c_str(), 1);
    } else {
        unsetenv("TERM");
    }
}

// A terminal without ECH's background or REP gets neither; one without a
// line-drawing set gets ASCII for every frame; inside GNU screen, as in tmux,
// no REP.
TEST(FirstMinute, NothingItLacks) {
    terminal::TerminalEntry plain;
    plain.found = true;
    plain.colours = 8;
    plain.cursor_addressing = true;
    unsetenv("TMUX");
    unsetenv("STY");
    const terminal::Output c_locale =
        terminal::output_for(plain, nullptr, nullptr, "vt102", false, false);
    EXPECT_FALSE(c_locale.erase_keeps_background);
    EXPECT_FALSE(c_locale.repeat);
    EXPECT_EQ(c_locale.charset, terminal::Charset::line_drawing);
    EXPECT_EQ(c_locale.enter_line_drawing, "");
    EXPECT_EQ(terminal::line_drawing_byte(0xC9, c_locale.line_drawing_pairs).byte, '+')
        << "the frames' corners as ASCII";
    EXPECT_FALSE(terminal::line_drawing_byte(0xC4, c_locale.line_drawing_pairs).line_drawing);
    terminal::TerminalEntry with_rep = plain;
    with_rep.repeat = true;
    setenv("STY", "1234.pts-0.host", 1);
    EXPECT_FALSE(terminal::output_for(with_rep, nullptr, nullptr, "xterm", true, false).repeat)
        << "no REP inside GNU screen";
    unsetenv("STY");
    EXPECT_TRUE(terminal::output_for(with_rep, nullptr, nullptr, "xterm", true, false).repeat);
}

// The cursor style the terminal said it had is the one it is left with, at
// a stop and at the end, whenever the answer came; the PC's cursor shape is
// shown once it has come, and again after the stop.
TEST(FirstMinute, CursorStyleKept) {
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "answered after the first frame" : "answered at once");
        Answering underline;
        underline.cursor_style = 4;
        underline.late = late;
        HostOnPty h(probe::run, 25, 80, underline);
        ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
        // The probe's cursor is the PC's underline: blinking, style 3.
        ASSERT_TRUE(h.wait_for_bytes("\x1b[3 q")) << testing::PrintToString(h.bytes);
        h.send("\x1a");
        ASSERT_TRUE(h.wait_for_stop()) << testing::PrintToString(h.events);
        EXPECT_NE(support::final_modes(h.bytes, 4).find(" q4 "), std::string::npos)
            << support::final_modes(h.bytes, 4);
        const std::size_t stopped = h.bytes.size();
        h.shell('f');
        EXPECT_TRUE(h.wait_for_bytes("\x1b[3 q", stopped)) << "the PC's shape again after fg";
        h.send("q");
        ASSERT_TRUE(h.wait_for_end());
        EXPECT_EQ(support::final_modes(h.bytes, 4),
                  "?25h ?1000l ?1002l ?1003l ?1006l ?1049l ?2026l q4 m0");
    }
}

// Without COLORTERM the terminal is asked whether it takes direct colour:
// the one that reads the colour back exactly gets the VGA's own colours, the
// one that reads back a palette colour the 256 colours; and with COLORTERM
// it is not asked. The first frame does not wait for the answers.
TEST(FirstMinute, AsksForDirectColour) {
    const struct {
        bool direct;
        const char* colorterm;
        bool asked;
        const char* blue;  // the probe's blue, as the last whole frame sends it
    } cases[] = {
        {true, nullptr, true, ";48;2;0;0;170m"},
        {false, nullptr, true, ";48;5;19m"},
        {false, "truecolor", false, ";48;2;0;0;170m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.blue));
        Answering answering;
        answering.direct_colour = c.direct;
        answering.colorterm = c.colorterm;
        HostOnPty h(probe::run, 25, 80, answering);
        ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
        h.send("q");
        ASSERT_TRUE(h.wait_for_end());
        EXPECT_EQ(h.bytes.find("\x1bP+q524742\x1b\\") != std::string::npos, c.asked);
        // The last whole frame (the first, or the one the answer redrew).
        const std::size_t last_whole = h.bytes.rfind("\x1b[2J");
        ASSERT_NE(last_whole, std::string::npos);
        EXPECT_NE(h.bytes.find(c.blue, last_whole), std::string::npos)
            << testing::PrintToString(h.bytes);
    }
}

// Answers that come after the start stopped waiting for them (a slow link)
// are taken all the same: direct colour redraws the screen at once, with no
// key needed.
TEST(FirstMinute, LateAnswerRedraws) {
    Answering late;
    late.direct_colour = true;
    late.colorterm = nullptr;
    late.late = true;
    HostOnPty h(probe::run, 25, 80, late);
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    const std::size_t first = h.bytes.find("\x1b[0;48;5;16m\x1b[2J");
    EXPECT_NE(first, std::string::npos) << "the first frame in 256 colours";
    // Redrawn whole in direct colour: the probe's blue as its RGB.
    EXPECT_TRUE(h.wait_for_bytes("\x1b[2J\x1b[H\x1b[0;38;2;255;255;85;48;2;0;0;170m", first))
        << testing::PrintToString(h.bytes.substr(first == std::string::npos ? 0 : first));
    EXPECT_EQ(h.reports, "ready\n") << "no key was needed";
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

// A terminal that answers nothing holds the start not at all, keys typed
// meanwhile are the program's, and its cursor style is left alone.
TEST(FirstMinute, SilentTerminal) {
    Answering silent;
    silent.device_attributes = false;
    HostOnPty h(probe::run, 25, 80, silent);
    h.send("a");
    EXPECT_TRUE(h.wait_for_report("key 97")) << h.reports;
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_EQ(support::final_modes(h.bytes, 4),
              "?25h ?1000l ?1002l ?1003l ?1006l ?1049l ?2026l q4 m0");
}

TEST(FirstMinute, SomeAreNotAsked) {
    constexpr const char* in_tmux = "/tmp/tmux-0/default,1,0";
    const struct {
        terminal::TerminalNames names;
        bool asked;
    } cases[] = {
        {{"xterm-256color", nullptr, nullptr, nullptr}, true},
        {{"tmux-256color", in_tmux, nullptr, nullptr}, true},
        {{"screen-256color", in_tmux, nullptr, nullptr}, true},  // tmux's own TERM
        {{"xterm-256color", nullptr, nullptr, "iTerm.app"}, true},
        {{"xterm-256color", nullptr, "", ""}, true},
        {{"linux", nullptr, nullptr, nullptr}, false},
        {{"linux-16color", nullptr, nullptr, nullptr}, false},
        {{"screen", nullptr, nullptr, nullptr}, false},
        {{"screen.xterm-256color", nullptr, nullptr, nullptr}, false},
        {{"xterm-256color", nullptr, "1234.pts-0.host", nullptr}, false},
        {{"xterm-256color", nullptr, nullptr, "Apple_Terminal"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal::can_be_asked(c.names), c.asked)
            << c.names.term << " " << (c.names.sty ? c.names.sty : "") << " "
            << (c.names.term_program ? c.names.term_program : "");
    }
}

TEST(FirstMinute, WhatAnswersSay) {
    const struct {
        const char* reply;  // between ESC P and ST
        int cursor_style;
        bool direct_colour;
    } cases[] = {
        {"1$r2 q", 2, false},
        {"0$r6 q", 6, false},  // the other meaning of valid some terminals use
        {"1$r q", 0, false},
        {"1$r7 q", -1, false},
        {"1$r2;3 q", -1, false},
        {"0$r", -1, false},
        {"1$r0;48:2::1:2:3m", -1, true},  // xterm's
        {"1$r48:2:1:2:3m", -1, true},
        {"1$r48;2;1;2;3m", -1, true},
        {"1$r0;48;5;16m", -1, false},  // a palette colour chosen instead
        {"1$r48:2::1:2:4m", -1, false},
        {"1$r38;2;1;2;3m", -1, false},  // not the background asked about
        {"1+r524742=382F382F38", -1, true},
        {"1+r5463", -1, true},
        {"0+r524742", -1, false},
        {"1+r52474", -1, false},
        {"1+r434F", -1, false},  // another capability
    };
    for (const auto& c : cases) {
        terminal::Answers answers;
        terminal::InputEvent reply;
        reply.kind = terminal::InputEvent::Kind::status_string;
        reply.text = c.reply;
        terminal::note_answer(reply, answers);
        EXPECT_EQ(answers.cursor_style, c.cursor_style) << c.reply;
        EXPECT_EQ(answers.direct_colour, c.direct_colour) << c.reply;
        EXPECT_FALSE(answers.complete) << c.reply;
    }
}

}  // namespace

namespace {

TEST(FirstMinute, WhatItSaysOfPictures) {
    using Kind = terminal::InputEvent::Kind;
    const struct {
        Kind kind;
        const char* text;
        bool kitty, sixel;
        int cell_width, cell_height;
    } cases[] = {
        {Kind::application_string, "Gi=31;OK", true, false, 0, 0},
        {Kind::application_string, "Gi=31;ENOTSUPPORTED:no", false, false, 0, 0},
        {Kind::device_attributes, "63;1;2;3;4;6;9;15;16;22;29", false, true, 0,
         0},  // xterm -ti vt340
        {Kind::device_attributes, "62;4", false, true, 0, 0},
        {Kind::device_attributes, "4;6", false, false, 0, 0},  // a class of 4 is no feature
        {Kind::device_attributes, "64;1;2;6;22", false, false, 0, 0},
        {Kind::device_attributes, "62;44", false, false, 0, 0},
        {Kind::cell_size, "16;9", false, false, 9, 16},
        {Kind::cell_size, "0;9", false, false, 0, 0},
        {Kind::cell_size, "16", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        terminal::Answers answers;
        terminal::InputEvent reply;
        reply.kind = c.kind;
        reply.text = c.text;
        terminal::note_answer(reply, answers);
        EXPECT_EQ(answers.kitty_graphics, c.kitty) << c.text;
        EXPECT_EQ(answers.sixel, c.sixel) << c.text;
        EXPECT_EQ(answers.cell_width, c.cell_width) << c.text;
        EXPECT_EQ(answers.cell_height, c.cell_height) << c.text;
        EXPECT_EQ(answers.complete, c.kind == Kind::device_attributes) << c.text;
    }
}

}  // namespace
