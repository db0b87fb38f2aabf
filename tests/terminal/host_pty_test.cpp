// The terminal host's paths, in-process over a pseudo-terminal: the host and
// the probe in a child, this test as the terminal (see host_pty.h). Every
// way in and out is checked by the bytes the host wrote, the terminal modes
// it left and how it ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/host_pty.h"
#include "tests/terminal/probe.h"

namespace {

using support::describe_modes;
using support::final_modes;
using support::HostOnPty;
using support::raw_or_not;

// The modes a terminal is left in: every mode the host set is reset, the
// cursor shown in the terminal's own style, the pen reset.
constexpr const char* left_modes = "?25h ?1000l ?1002l ?1003l ?1006l ?1049l ?2026l q0 m0";

constexpr const char* enter_bytes = "\x1b[?1049h\x1b[?1000h\x1b[?1003h\x1b[?1006h";

// The host with the probe, at the probe's first frame.
class HostOnPtyTest : public testing::Test {
protected:
    HostOnPty h{probe::run};
    void SetUp() override {
        ASSERT_TRUE(h.wait_for_report("ready"));
        ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    }
    // After an exit: the terminal's modes, its file status flags and the
    // modes the bytes leave all as before the host started.
    void expect_given_back() {
        EXPECT_EQ(final_modes(h.bytes), left_modes);
        EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
        EXPECT_EQ(h.status_flags(), h.status_flags_before);
    }
    // What the host wrote after its last leave sequence.
    std::string after_leaving() const {
        size_t at = h.bytes.rfind("\x1b[?1049l");
        return at == std::string::npos ? "" : h.bytes.substr(at);
    }
};

TEST_F(HostOnPtyTest, TakesTheTerminalShowsTheScreenAndGivesItBackOnQuit) {
    EXPECT_TRUE(h.bytes.starts_with(enter_bytes)) << testing::PrintToString(h.bytes.substr(0, 40));
    EXPECT_EQ(raw_or_not(h.modes()), "raw");
    EXPECT_TRUE(h.screen.row_text(0).starts_with("PROBE READY pid "));
    EXPECT_TRUE(h.screen.row_text(24).starts_with("last row \u25BA\u25C4\u2591\u2588"));
    // a, Up, F1, Alt-x, é
    h.send("a\x1b[A\x1bOP\x1bx\xc3\xa9");
    EXPECT_TRUE(h.wait_for_report("key 130")) << h.reports;
    EXPECT_EQ(h.reports, "ready\nkey 97\nkey 0:72\nkey 0:59\nkey 0:45\nkey 130\n");
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    expect_given_back();
}

TEST_F(HostOnPtyTest, MouseMovesByTheDifferenceOfReports) {
    // SGR reports: a motion at 10,5, then three rows down, then a left press.
    h.send("\x1b[<35;10;5M\x1b[<35;10;8M");
    EXPECT_TRUE(h.wait_for_report("mouse dx 0 dy 24 buttons 0")) << h.reports;
    h.send("\x1b[<0;10;8M");
    EXPECT_TRUE(h.wait_for_report("mouse dx 0 dy 24 buttons 1")) << h.reports;
    h.send("\x1b[<65;10;8M");  // the wheel: three rows down
    EXPECT_TRUE(h.wait_for_report("mouse dx 0 dy 48 buttons 1")) << h.reports;
    h.send("\x1b[<0;10;8m");
    EXPECT_TRUE(h.wait_for_report("mouse dx 0 dy 48 buttons 0")) << h.reports;
}

struct Way {
    const char* name;
    const char* keys;  // or a signal
    int signal;
    int code;           // the exit code, or -1
    int killed_by;      // the signal that ends it, or 0
    const char* after;  // written after the leave sequence, on the shell's screen
};

class HostWayOut : public testing::TestWithParam<Way> {};

TEST_P(HostWayOut, RestoresTheTerminalAndEndsByItsCode) {
    const Way& way = GetParam();
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_report("ready"));
    if (way.keys) {
        h.send(way.keys);
    }
    if (way.signal) {
        h.signal(way.signal);
    }
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), way.code);
    EXPECT_EQ(h.killed_by(), way.killed_by);
    EXPECT_EQ(final_modes(h.bytes), left_modes);
    EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
    EXPECT_EQ(h.status_flags(), h.status_flags_before);
    if (way.after) {
        size_t left = h.bytes.rfind("\x1b[?1049l");
        ASSERT_NE(left, std::string::npos);
        EXPECT_NE(h.bytes.find(way.after, left), std::string::npos)
            << testing::PrintToString(h.bytes.substr(left));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, HostWayOut,
                         testing::Values(Way{"quit", "q", 0, 0, 0, nullptr},
                                         Way{"fatal_line", "f", 0, 0, 0, "FATAL LINE"},
                                         Way{"break_key", "\x03", 0, 255, 0, "^C"},
                                         Way{"sigint", nullptr, SIGINT, 255, 0, "^C"},
                                         Way{"sigterm", nullptr, SIGTERM, 143, 0, nullptr},
                                         Way{"sighup", nullptr, SIGHUP, 129, 0, nullptr},
                                         Way{"crash", "x", 0, -1, SIGSEGV, nullptr}),
                         [](const testing::TestParamInfo<Way>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HostOnPtyTest, ATerminalThatGoesAwayEndsTheProgram) {
    h.close_terminal();
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 129);
}

TEST_F(HostOnPtyTest, AResizeRedrawsWholeCentredOrShowsTheSizeNeeded) {
    size_t from = h.bytes.size();
    h.resize(30, 100);
    // Centred: 10 columns and 2 rows of margin before the screen.
    EXPECT_TRUE(h.wait_until([&] { return h.screen.row_text(2).find("PROBE READY") == 10; }))
        << h.screen.text();
    EXPECT_NE(h.bytes.find("\x1b[2J", from), std::string::npos) << "redrawn whole";
    EXPECT_TRUE(h.screen.row_text(26).starts_with("          last row"));

    h.resize(20, 60);
    EXPECT_TRUE(h.wait_for_screen("60 x 20")) << h.screen.text();
    EXPECT_NE(h.screen.text().find("80 x 25"), std::string::npos) << h.screen.text();
    EXPECT_EQ(h.screen.text().find("PROBE"), std::string::npos) << h.screen.text();

    h.resize(25, 80);
    EXPECT_TRUE(h.wait_until([&] { return h.screen.row_text(0).starts_with("PROBE READY"); }))
        << h.screen.text();
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

TEST_F(HostOnPtyTest, SuspendGivesTheTerminalBackAndContinueTakesItAgain) {
    h.signal(SIGTSTP);
    ASSERT_TRUE(h.wait_for_stop()) << testing::PrintToString(h.events);
    EXPECT_EQ(h.events.back(), "stopped 20");
    EXPECT_EQ(final_modes(h.bytes), left_modes);
    EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
    EXPECT_EQ(h.status_flags(), h.status_flags_before);

    // fg: raw again, the alternate screen and the whole screen redrawn.
    size_t from = h.bytes.size();
    h.shell('f');
    EXPECT_TRUE(h.wait_for_bytes("PROBE READY", from)) << "the unchanged screen drawn again";
    EXPECT_TRUE(h.screen.row_text(0).starts_with("PROBE READY")) << h.screen.text();
    EXPECT_NE(h.bytes.find(enter_bytes, from), std::string::npos);
    EXPECT_NE(h.bytes.find("\x1b[2J", from), std::string::npos) << "redrawn whole";
    EXPECT_EQ(raw_or_not(h.modes()), "raw");
    h.send("a");
    EXPECT_TRUE(h.wait_for_report("key 97"));
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    expect_given_back();
}

// More keys than the host's queue holds, in one paste: every one arrives, in
// order, the rest waiting in the terminal until there is room.
TEST_F(HostOnPtyTest, APasteLargerThanTheKeyQueueArrivesWholeInOrder) {
    std::string paste = "p";
    for (int i = 0; i < 20000; ++i) {
        paste += static_cast<char>('0' + i % 10);
    }
    h.send(paste + "e");
    EXPECT_TRUE(h.wait_for_report("paste 20000 in order")) << h.reports.substr(0, 200);
}

// A terminal that stops taking output (a stalled link) is still there: while
// it stalls the host waits, through signals and keys typed meanwhile, and
// once it reads again the program draws and takes the keys as before.
TEST_F(HostOnPtyTest, OutlivesATerminalThatStopsReading) {
    h.reading = false;
    h.send("F");
    // After the key, the probe only draws: asleep is waiting for the terminal.
    ASSERT_TRUE(h.wait_for_report("key 70"));
    ASSERT_TRUE(h.wait_until([&] { return h.process_state() == 'S'; })) << "the host waits";
    h.signal(SIGWINCH);
    h.send("a");
    ASSERT_TRUE(h.wait_until([&] { return h.process_state() == 'S'; })) << "and waits on";
    EXPECT_FALSE(h.ended());
    h.reading = true;
    EXPECT_TRUE(h.wait_for_report("flood done"));
    EXPECT_TRUE(h.wait_for_report("key 97"));
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    expect_given_back();
}

}  // namespace
