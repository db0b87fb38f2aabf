// The terminal host's paths, in-process over a pseudo-terminal: the host and
// the probe in a child, this test as the terminal (see host_pty.h). Every
// way in and out is checked by the bytes the host wrote, the terminal modes
// it left and how it ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/host_pty.h"
#include "tests/terminal/probe.h"

namespace {

using support::Answering;
using support::describe_modes;
using support::final_modes;
using support::HostOnPty;
using support::raw_or_not;

// Stopped again by itself for the terminal (SIGTTIN) since event `from`, and
// stopped still: its "continued" may come before that stop or, stale, after.
bool stopped_for_the_terminal(HostOnPty& h, std::size_t from = 0) {
    return h.wait_until([&] {
        return std::find(h.events.begin() + static_cast<std::ptrdiff_t>(from), h.events.end(),
                         "stopped 21") != h.events.end() &&
               h.process_state() == 'T';
    });
}

// The modes a terminal is left in: every mode the host set is reset, the
// cursor shown in the terminal's own style, the pen reset.
constexpr const char* left_modes = "?25h ?1000l ?1002l ?1003l ?1006l ?1049l ?2026l q0 m0";

constexpr const char* enter_bytes = "\x1b[?1049h\x1b[?1000h\x1b[?1003h\x1b[?1006h";

// The host with the probe, at the probe's first frame, the terminal's
// answers taken (the PC's underline cursor then shown in its style).
class HostPty : public testing::Test {
protected:
    HostOnPty h{probe::run};
    void SetUp() override {
        ASSERT_TRUE(h.wait_for_report("ready"));
        ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
        ASSERT_TRUE(h.wait_for_bytes("\x1b[3 q")) << testing::PrintToString(h.bytes);
    }
    // After an exit: the terminal's modes, its file status flags and the
    // modes the bytes leave all as before the host started.
    void expect_given_back() {
        EXPECT_EQ(final_modes(h.bytes), left_modes);
        EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
        EXPECT_EQ(h.status_flags(), h.status_flags_before);
    }
    // Back in the foreground: it takes keys again, and Quit gives the
    // terminal back as it was found.
    void expect_keys_then_quit_gives_back() {
        h.send("a");
        EXPECT_TRUE(h.wait_for_report("key 97"));
        h.send("q");
        ASSERT_TRUE(h.wait_for_end());
        EXPECT_EQ(h.exit_code(), 0);
        expect_given_back();
    }
    // What the host wrote after its last leave sequence.
    std::string after_leaving() const {
        size_t at = h.bytes.rfind("\x1b[?1049l");
        return at == std::string::npos ? "" : h.bytes.substr(at);
    }
};

TEST_F(HostPty, TakesShowsGivesBack) {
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

TEST_F(HostPty, MouseMovesByReports) {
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

class HostExit : public testing::TestWithParam<Way> {};

TEST_P(HostExit, Restores) {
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

INSTANTIATE_TEST_SUITE_P(Way, HostExit,
                         testing::Values(Way{"quit", "q", 0, 0, 0, nullptr},
                                         Way{"fatal_line", "f", 0, 0, 0, "FATAL LINE"},
                                         Way{"break_key", "\x03", 0, 255, 0, "^C"},
                                         Way{"break_in_x10", "\x1b[M\x03", 0, 255, 0, "^C"},
                                         Way{"sigint", nullptr, SIGINT, 255, 0, "^C"},
                                         Way{"sigterm", nullptr, SIGTERM, 143, 0, nullptr},
                                         Way{"sighup", nullptr, SIGHUP, 129, 0, nullptr},
                                         Way{"crash", "x", 0, -1, SIGSEGV, nullptr}),
                         [](const testing::TestParamInfo<Way>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HostPty, TerminalGoneEnds) {
    h.close_terminal();
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 129);
}

TEST_F(HostPty, ResizeRedrawsOrNotice) {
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

// A storm of SIGWINCH (a window dragged, one size after another): the
// screen is drawn once, whole, at the size it ends at, not once a size.
TEST_F(HostPty, ResizeStormDrawnOnce) {
    const size_t from = h.bytes.size();
    for (int i = 0; i < 500; ++i) {
        h.resize(i % 2 == 0 ? 26 : 25, i % 2 == 0 ? 81 : 80);
        h.pump(0);
        usleep(1000);
    }
    h.resize(30, 100);
    EXPECT_TRUE(h.wait_until([&] { return h.screen.row_text(2).find("PROBE READY") == 10; }))
        << h.screen.text();
    h.send("k");
    ASSERT_TRUE(h.wait_for_report("key 107"));
    EXPECT_TRUE(h.wait_until([&] { return h.screen.row_text(3).find("keys: 107") == 10; }))
        << h.screen.text();
    EXPECT_LT(h.bytes.size() - from, 50'000u) << "a redraw for each size";
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

TEST_F(HostPty, SuspendAndContinue) {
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
    expect_keys_then_quit_gives_back();
}

// The machine's clock does not count the time the PC stood still (the
// program stopped, or the terminal too small for it): from before one
// reading to after the next it moves on by the time that passed less the
// time it was seen standing still, at most.
class HostClock : public testing::TestWithParam<bool> {};

TEST_P(HostClock, LeavesItOut) {
    const bool stop = GetParam();
    using std::chrono::steady_clock;
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    const auto clock_reported = [&](std::size_t from) {
        const std::size_t at = h.reports.find("clock ", from);
        return at == std::string::npos ? -1 : std::atoll(h.reports.c_str() + at + 6);
    };
    const auto before = steady_clock::now();
    h.send("t");
    ASSERT_TRUE(h.wait_until([&] { return clock_reported(0) >= 0; }));
    const long long first = clock_reported(0);
    const std::size_t seen = h.reports.size();
    if (stop) {
        h.signal(SIGTSTP);
        ASSERT_TRUE(h.wait_for_stop());
    } else {
        h.resize(20, 60);
        ASSERT_TRUE(h.wait_for_screen("60 x 20")) << h.screen.text();
    }
    const auto still = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto going = steady_clock::now();
    if (stop) {
        h.shell('f');
    } else {
        h.resize(25, 80);
    }
    h.send("t");
    ASSERT_TRUE(h.wait_until([&] { return clock_reported(seen) >= 0; }));
    const auto after = steady_clock::now();
    const auto us = [](steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    };
    // (2 us for the two clocks' rounding to whole microseconds.)
    EXPECT_LE(clock_reported(seen) - first, us(after - before) - us(going - still) + 2);
    EXPECT_GE(clock_reported(seen), first);
}

INSTANTIATE_TEST_SUITE_P(Still, HostClock, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Stopped" : "TooSmall");
                         });

// A lone Esc is the Esc key once nothing has followed it for a moment, with
// no other key to wake the program.
TEST_F(HostPty, LoneEscIsEsc) {
    h.send("\x1b");
    EXPECT_TRUE(h.wait_for_report("key 27")) << h.reports;
}

// A terminal that stops taking output (a stalled link) is still there: while
// it stalls the host waits, through signals and keys typed meanwhile, and
// once it reads again the program draws and takes the keys as before.
TEST_F(HostPty, OutlivesAStalledTerminal) {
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

// A banner step, however few times the host wakes for it: the machine's
// clock has passed the tone's pause when the program goes on after it, and
// the drawing after the pause is shown no sooner than its end (each read on
// the program's own clocks, which only a wrong wait can make fall short).
TEST_F(HostPty, PausesHeldThroughAStep) {
    h.send("b");
    ASSERT_TRUE(h.wait_for_report("key 98"));
    ASSERT_TRUE(h.wait_until([&] { return h.reports.find("step clock") != std::string::npos; }));
    long long tone = 0, shown = 0, step = 0;
    ASSERT_EQ(std::sscanf(h.reports.c_str() + h.reports.find("step clock"),
                          "step clock +%lld shown +%lld clock +%lld", &tone, &shown, &step),
              3)
        << h.reports;
    EXPECT_GE(tone, 20'000) << "the clock short of the tone's end";
    EXPECT_GE(shown, 20'000) << "drawn before the tone's pause was over";
    EXPECT_GE(step, 50'000);
    ASSERT_TRUE(h.wait_for_screen("step after its tone")) << h.screen.text();
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

// A door's time runs out in whichever wait the host is in: standing still
// for a terminal too small, or writing to a terminal that takes nothing.
// The program ends with exit code 0.
TEST(DoorTime, EndsInEveryWait) {
    enum class Wait { too_small, stalled };
    const struct {
        const char* name;
        Wait wait;
        int rows, columns;
    } cases[] = {{"too small", Wait::too_small, 20, 60}, {"output stalled", Wait::stalled, 25, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::Answering door;
        door.door_us = 1'500'000;
        HostOnPty h{probe::run, c.rows, c.columns, door};
        ASSERT_TRUE(h.wait_for_report("ready"));
        if (c.wait == Wait::too_small) {
            ASSERT_TRUE(h.wait_for_screen("60 x 20")) << h.screen.text();
        } else {
            h.reading = false;
            h.send("F");
            ASSERT_TRUE(h.wait_for_report("key 70"));
        }
        EXPECT_TRUE(h.wait_for_end()) << "still there past the door's time";
        EXPECT_EQ(h.exit_code(), 0);
    }
}

// A door's local user is warned of its minutes' end on the PC's bottom
// row, wherever the PC's screen sits in the terminal; the next key puts the
// PC's row back, and the minutes end the program (exit code 0).
TEST(DoorTime, LocalUserWarned) {
    constexpr std::string_view warning = "Your time is nearly up: ";
    const struct { int rows, columns; } sizes[] = {{25, 80}, {30, 100}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
        Answering door;
        door.door_us = 6'000'000;  // warned halfway
        HostOnPty h{probe::run, size.rows, size.columns, door};
        ASSERT_TRUE(h.wait_for_report("ready"));
        // The PC's screen centred on the terminal: its bottom row, its columns.
        const int bottom = (size.rows - 25) / 2 + 24;
        const auto left = static_cast<size_t>((size.columns - 80) / 2);
        ASSERT_TRUE(h.wait_until([&] {
            return h.screen.row_text(bottom).find(warning) != std::string::npos;
        })) << h.screen.text();
        const std::string row = h.screen.row_text(bottom);
        EXPECT_GE(row.find(warning), left) << row;
        EXPECT_LE(row.find(" left."), left + 80 - 6) << row;
        h.send("a");
        ASSERT_TRUE(h.wait_for_report("key 97"));
        EXPECT_TRUE(h.wait_until([&] {
            return h.screen.row_text(bottom).substr(left).starts_with("last row");
        })) << h.screen.text();
        ASSERT_TRUE(h.wait_for_end());
        EXPECT_EQ(h.exit_code(), 0);
        EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
    }
}

// A door run from a shell (its drop file's caller on the local console,
// with seconds left): its minutes are wall time, which a stop or the
// background does not stretch. Stopped with Ctrl-Z it stays stopped; once
// they are out it ends as it runs again, in the foreground or the
// background; continued in the background before then, it waits there for
// the foreground and ends by itself as they run out. Each way it ends as
// its time is up (exit code 0), leaving the shell's terminal as it found it
// and, from the background, writing nothing to it.
TEST(DoorTime, HeldThroughStopAndBackground) {
    using std::chrono::steady_clock;
    constexpr int seconds_left = 6;
    const struct {
        const char* name;
        char shell;  // 'f' fg, 'g' bg
        bool minutes_out;
    } cases[] = {{"fg once they are out", 'f', true},
                 {"bg once they are out", 'g', true},
                 {"bg before they are out", 'g', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char folder[] = "/tmp/tarnwell-door-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string drop = std::string(folder) + "/DROPFILE.INI";
        {
            std::FILE* file = std::fopen(drop.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fprintf(file, "COMM_TYPE=LOCAL\nTIME_LEFT=%d\n", seconds_left);
            std::fclose(file);
        }
        const auto launched = steady_clock::now();
        HostOnPty h(TARNWELL_PROGRAM, 8L << 20, {"--door", drop});
        ASSERT_TRUE(h.wait_until([&] { return raw_or_not(h.modes()) == "raw"; }))
            << testing::PrintToString(h.events);
        h.send("\x1a");
        ASSERT_TRUE(h.wait_for_stop()) << testing::PrintToString(h.events);
        if (c.minutes_out) {
            ASSERT_TRUE(h.wait_until(
                [&] {
                    return steady_clock::now() >= launched + std::chrono::seconds(seconds_left);
                },
                (seconds_left + 10) * 1000));
        }
        const size_t from = h.bytes.size();
        h.shell(c.shell);
        EXPECT_TRUE(h.wait_until([&] { return h.ended(); }, (seconds_left + 30) * 1000))
            << "past its minutes: " << testing::PrintToString(h.events);
        EXPECT_EQ(h.exit_code(), 0);
        EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
        EXPECT_EQ(h.status_flags(), h.status_flags_before);
        if (c.shell == 'g') {
            EXPECT_EQ(h.bytes.substr(from), "") << "written from the background";
        }
        std::remove(drop.c_str());
        rmdir(folder);
    }
}

}  // namespace

namespace {

std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += static_cast<char>('0' + i % 10);
    }
    return s;
}

// A button held while thousands of keys queue up behind it: the host still
// reads the terminal, so the release and the break key behind the keys get
// through and the program ends (it read no key while the button was down).
TEST(HeldButton, BreakKeyBehindKeys) {
    for (const char* button : {"0", "2"}) {
        SCOPED_TRACE(std::string("button ") + button);
        HostOnPty h(probe::run);
        ASSERT_TRUE(h.wait_for_report("ready"));
        h.send(std::string("\x1b[<") + button + ";10;8M");
        ASSERT_TRUE(h.wait_for_report(std::string("mouse dx 0 dy 0 buttons ") +
                                      (button[0] == '0' ? "1" : "2")))
            << h.reports;
        h.send(digits(5000) + "\x03");
        h.send(std::string("\x1b[<") + button + ";10;8m");
        ASSERT_TRUE(h.wait_for_end()) << h.reports.substr(h.reports.size() - 100);
        EXPECT_EQ(h.exit_code(), 255);
        EXPECT_EQ(final_modes(h.bytes), left_modes);
        EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
        EXPECT_NE(h.bytes.find("^C", h.bytes.rfind("\x1b[?1049l")), std::string::npos);
    }
}

// Behind a held button the keys wait in the PC's keyboard buffer, in order,
// as far as it holds them (15); the ones beyond are dropped and counted, none
// lost unaccounted, so the program is not kept busy by them afterwards.
TEST(HeldButton, KeysPastTheBufferDropped) {
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_report("ready"));
    h.send("p");
    ASSERT_TRUE(h.wait_for_report("key 112"));
    h.send("\x1b[<0;10;8M");
    ASSERT_TRUE(h.wait_for_report("mouse dx 0 dy 0 buttons 1"));
    h.send(digits(8000));
    h.send("\x1b[<0;10;8m");
    ASSERT_TRUE(h.wait_for_report("mouse dx 0 dy 0 buttons 0"));
    // The end of the paste, typed until the buffer has room for it again.
    int ends_sent = 0;
    while (h.reports.find("dropped") == std::string::npos && ends_sent < 100) {
        h.send("e");
        ++ends_sent;
        h.wait_until([&] { return h.reports.find("dropped") != std::string::npos; }, 200);
    }
    const size_t paste = h.reports.find("paste ");
    ASSERT_NE(paste, std::string::npos) << h.reports;
    const long taken = std::atol(h.reports.c_str() + paste + 6);
    const long dropped = std::atol(h.reports.c_str() + h.reports.find("dropped ") + 8);
    EXPECT_NE(h.reports.find(" in order", paste), std::string::npos) << h.reports.substr(paste);
    EXPECT_EQ(taken, 15);
    EXPECT_EQ(taken + dropped, 8000 + ends_sent - 1);
}

// SIGTERM while the terminal takes no output: the exit code is still 143 and
// the terminal still gets the rest of the frame and the leave sequence once
// it reads again.
TEST_F(HostPty, SigtermOutputBackedUp) {
    h.reading = false;
    h.send("F");
    ASSERT_TRUE(h.wait_for_report("key 70"));
    ASSERT_TRUE(h.wait_until([&] { return h.process_state() == 'S'; }));
    h.signal(SIGTERM);
    h.reading = true;
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 143);
    expect_given_back();
}

// ... and with a terminal that never reads again, the wait for it is bounded:
// the program ends all the same, the modes given back.
TEST_F(HostPty, SigtermUnreadTerminal) {
    h.reading = false;
    h.send("F");
    ASSERT_TRUE(h.wait_for_report("key 70"));
    ASSERT_TRUE(h.wait_until([&] { return h.process_state() == 'S'; }));
    h.signal(SIGTERM);
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 143);
    EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
    EXPECT_EQ(h.status_flags(), h.status_flags_before);
}

// Input still arriving as the program ends (mouse reports above all, while
// the pointer moves) is the program's, not the shell's: none of it is left
// to be read as typed once the shell's modes are back.
TEST_F(HostPty, ExitFlushesMouseReports) {
    h.reading = false;
    h.send("F");
    ASSERT_TRUE(h.wait_for_report("key 70"));
    ASSERT_TRUE(h.wait_until([&] { return h.process_state() == 'S'; }));
    // The host waits for the terminal to take output and reads none meanwhile.
    h.send("\x1b[<35;20;10M\x1b[<35;21;10M\x1b[<35;22;11M");
    ASSERT_TRUE(h.wait_until([&] { return h.unread_input() > 0; }));
    h.signal(SIGTERM);
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 143);
    EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
    // Read as the shell's next line editor reads: byte by byte.
    termios raw = h.modes();
    cfmakeraw(&raw);
    h.set_modes(raw);
    EXPECT_EQ(h.unread_input(), 0) << "input left for the shell";
}

// The modes the user set with stty while the program was stopped are the
// ones the program leaves at its end, not the ones it first found.
TEST_F(HostPty, KeepsModesSetWhileStopped) {
    h.signal(SIGTSTP);
    ASSERT_TRUE(h.wait_for_stop());
    termios changed = h.modes_before;
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    changed.c_cc[VERASE] = 8;
    h.set_modes(changed);
    size_t from = h.bytes.size();
    h.shell('f');
    ASSERT_TRUE(h.wait_for_bytes("PROBE READY", from));
    EXPECT_EQ(raw_or_not(h.modes()), "raw");
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_EQ(describe_modes(h.modes()), describe_modes(changed));
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, GivesBack) {
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_report("ready"));
    h.signal(GetParam());
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.killed_by(), GetParam());
    EXPECT_EQ(final_modes(h.bytes), left_modes);
    EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
    EXPECT_EQ(h.status_flags(), h.status_flags_before);
}

INSTANTIATE_TEST_SUITE_P(Sig, EndingSignal,
                         testing::Values(SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV,
                                         SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                         SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS, SIGRTMIN,
                                         SIGRTMAX),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param) ? sigabbrev_np(info.param)
                                                                         : "RT") +
                                    std::to_string(info.param);
                         });

// Killed outright (SIGKILL: nothing of the program's runs), the shell's
// description of the terminal keeps its file flags, whether the host was
// handed the shell's own descriptor or the program opened /dev/tty: a shell
// that reads it next is not made non-blocking. (The modes stay raw: nothing
// could give them back.)
TEST(Killed, TheShellsFileFlagsKept) {
    for (const bool program : {false, true}) {
        SCOPED_TRACE(program ? "the program on /dev/tty" : "handed the shell's descriptor");
        auto h = program ? std::make_unique<HostOnPty>(TARNWELL_PROBE, 8L << 20)
                         : std::make_unique<HostOnPty>(probe::run);
        ASSERT_TRUE(h->wait_for_screen("PROBE READY")) << h->screen.text();
        h->signal(SIGKILL);
        ASSERT_TRUE(h->wait_for_end());
        EXPECT_EQ(h->killed_by(), SIGKILL);
        EXPECT_EQ(h->status_flags(), h->status_flags_before);
    }
}

// The keys that stop, interrupt, quit or hold a shell's terminal, typed while
// the program ends: before the shell's modes are back they are bytes like any
// other; after, nothing is left unread that the kernel could discard (as it
// does with the unread output on Ctrl-C, Ctrl-Z, Ctrl-\) or hold (Ctrl-S).
struct ExitKey {
    const char* name;
    const char* key;
};

class ExitKeys : public testing::TestWithParam<ExitKey> {};

TEST_P(ExitKeys, Harmless) {
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_report("ready"));
    h.answer_position = false;
    h.send("\x03");
    ASSERT_TRUE(h.wait_for_bytes("\x1b[6n"));
    h.send(GetParam().key);  // while the program leaves
    h.reading = false;       // what comes after the answer stays unread for now
    h.send("\x1b[25;80R");
    ASSERT_TRUE(h.wait_for_end()) << "the exit not held";
    h.send(GetParam().key);  // once the shell's modes are back
    h.reading = true;
    h.pump(0);
    EXPECT_EQ(h.exit_code(), 255);
    EXPECT_EQ(final_modes(h.bytes), left_modes);
    EXPECT_NE(h.bytes.find("^C", h.bytes.rfind("\x1b[?1049l")), std::string::npos);
    EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
}

INSTANTIATE_TEST_SUITE_P(Key, ExitKeys,
                         testing::Values(ExitKey{"ctrl_c", "\x03"}, ExitKey{"ctrl_z", "\x1a"},
                                         ExitKey{"ctrl_backslash", "\x1c"},
                                         ExitKey{"ctrl_s", "\x13"}),
                         [](const testing::TestParamInfo<ExitKey>& info) {
                             return std::string(info.param.name);
                         });

// Continued while the shell has the terminal (bg, or a SIGCONT from
// outside): the host leaves the shell's terminal and modes alone and stops
// itself again at once, as a read from the background would stop it, so
// that fg (which continues only a stopped job) brings it back; then it takes
// the terminal again and redraws.
TEST_F(HostPty, BackgroundStopsUntilFg) {
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(sigabbrev_np(stop));
        for (char bg : {'g', 'c'}) {
            h.signal(stop);
            ASSERT_TRUE(h.wait_for_stop());
            h.set_modes(h.modes_before);  // the shell's own modes, as a shell sets them
            h.pump(0);
            const size_t from = h.bytes.size(), events = h.events.size();
            if (bg == 'g') {
                h.shell('g');
            } else {
                h.signal(SIGCONT);
            }
            ASSERT_TRUE(stopped_for_the_terminal(h, events)) << testing::PrintToString(h.events);
            h.pump(0);
            EXPECT_EQ(h.bytes.size(), from) << testing::PrintToString(h.bytes.substr(from, 80));
            EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
            h.shell('f');
            EXPECT_TRUE(h.wait_for_bytes("PROBE READY", from)) << "redrawn whole";
            EXPECT_TRUE(h.wait_until([&] { return raw_or_not(h.modes()) == "raw"; }));
        }
    }
    expect_keys_then_quit_gives_back();
}

// Under a parent in its job (as under sh -c or make run): Ctrl-Z stops the
// whole job, so the shell sees it stopped and gets the terminal back; fg
// continues both, and Quit's code is the job's. Continued in the background,
// the whole job stops again for the terminal.
TEST(Wrapped, CtrlZStopsWholeJob) {
    Answering wrapped;
    wrapped.wrapped = true;
    HostOnPty h(probe::run, 25, 80, wrapped);
    ASSERT_TRUE(h.wait_for_report("ready"));
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    h.send("\x1a");
    ASSERT_TRUE(h.wait_for_stop())
        << "the parent stopped too: " << testing::PrintToString(h.events);
    EXPECT_NE(h.foreground_group(), h.host_pid()) << "the shell has the terminal";
    std::size_t from = h.bytes.size();
    const std::size_t events = h.events.size();
    h.shell('g');
    ASSERT_TRUE(h.wait_until([&] {
        return h.events.size() > events && h.events.back().starts_with("stopped") &&
               h.process_state() == 'T';
    })) << "bg: stopped again, the parent with it: "
        << testing::PrintToString(h.events);
    h.shell('f');
    EXPECT_TRUE(h.wait_for_bytes("PROBE READY", from)) << "redrawn whole";
    h.send("a");
    EXPECT_TRUE(h.wait_for_report("key 97"));
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

// Under a parent in its job, continued in the background with a door's
// minutes running: as they run out the program continues itself and its
// parent, stopped with it, and the job ends with the program's code.
TEST(Wrapped, DoorsMinutesEndTheWholeJobInTheBackground) {
    Answering door;
    door.wrapped = true;
    door.door_us = 5'000'000;
    HostOnPty h(probe::run, 25, 80, door);
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    h.send("\x1a");
    ASSERT_TRUE(h.wait_for_stop()) << testing::PrintToString(h.events);
    const std::size_t events = h.events.size();
    h.shell('g');
    ASSERT_TRUE(h.wait_until([&] {
        return h.events.size() > events && h.events.back().starts_with("stopped") &&
               h.process_state() == 'T';
    })) << "bg: stopped again for the terminal: "
        << testing::PrintToString(h.events);
    EXPECT_TRUE(h.wait_until([&] { return h.ended(); }, 30'000))
        << testing::PrintToString(h.events);
    EXPECT_EQ(h.exit_code(), 0);
}

// Ended while in the background after a stop from outside: the mouse, the
// alternate screen and the rest are switched off all the same, and the modes
// are given back if they are still the host's, left alone if the shell has
// set its own meanwhile.
TEST(Stopped, EndedInBackground) {
    for (bool shell_sets_modes : {false, true}) {
        SCOPED_TRACE(shell_sets_modes ? "the shell set its modes" : "the host's modes stayed");
        HostOnPty h(probe::run);
        ASSERT_TRUE(h.wait_for_report("ready"));
        h.signal(SIGSTOP);
        ASSERT_TRUE(h.wait_for_stop());
        termios shells = h.modes_before;
        shells.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
        if (shell_sets_modes) {
            h.set_modes(shells);
        }
        const std::size_t events = h.events.size();
        h.signal(SIGCONT);
        ASSERT_TRUE(stopped_for_the_terminal(h, events)) << testing::PrintToString(h.events);
        // As bash's kill of a stopped job: the signal, then a continue.
        h.signal(SIGTERM);
        h.signal(SIGCONT);
        ASSERT_TRUE(h.wait_for_end());
        EXPECT_EQ(h.exit_code(), 143);
        EXPECT_EQ(final_modes(h.bytes), left_modes);
        EXPECT_EQ(describe_modes(h.modes()),
                  describe_modes(shell_sets_modes ? shells : h.modes_before));
        EXPECT_EQ(h.status_flags(), h.status_flags_before);
    }
}

// The terminal closed while the job is in the background, stopped there:
// the hang-up the shell passes on ends it.
TEST(Stopped, ClosedInBackgroundEnds) {
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_report("ready"));
    h.signal(SIGSTOP);
    ASSERT_TRUE(h.wait_for_stop());
    h.signal(SIGCONT);
    ASSERT_TRUE(stopped_for_the_terminal(h)) << testing::PrintToString(h.events);
    h.close_terminal();
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 129);
}

// Keys typed while the job is stopped (a shell that does not read them) or
// right after fg are the program's: taking the terminal again keeps them.
TEST(Stopped, KeysTypedMeanwhileKept) {
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(sigabbrev_np(stop));
        HostOnPty h(probe::run);
        ASSERT_TRUE(h.wait_for_report("ready"));
        h.signal(stop);
        ASSERT_TRUE(h.wait_for_stop());
        h.send("a");
        h.shell('f');
        h.send("b");
        EXPECT_TRUE(h.wait_for_report("key 98")) << h.reports;
        EXPECT_EQ(h.reports, "ready\nkey 97\nkey 98\n");
    }
}

// Ctrl-C typed as the terminal is given back for a stop (the host reading
// its input away for the terminal's answer) is the program's, the job still
// the terminal's: it ends as it runs again, after fg, or at once where it was
// continued before it stopped.
TEST(Stopped, BreakTypedAsItStopsEnds) {
    for (const bool continued_meanwhile : {false, true}) {
        SCOPED_TRACE(continued_meanwhile ? "continued meanwhile" : "stopped");
        HostOnPty h(probe::run);
        ASSERT_TRUE(h.wait_for_report("ready"));
        ASSERT_TRUE(h.wait_for_bytes("\x1b[3 q")) << "the terminal's answers taken";
        h.answer_position = false;
        const size_t from = h.bytes.size();
        h.signal(SIGTSTP);
        ASSERT_TRUE(h.wait_for_bytes("\x1b[6n", from)) << "giving the terminal back";
        h.send("\x03");
        if (continued_meanwhile) {
            h.signal(SIGCONT);
        }
        h.send("\x1b[25;80R");
        h.answer_position = true;  // the way out's own request
        if (!continued_meanwhile) {
            ASSERT_TRUE(h.wait_for_stop()) << testing::PrintToString(h.events);
            h.shell('f');
        }
        ASSERT_TRUE(h.wait_for_end()) << "the break key lost: " << testing::PrintToString(h.events);
        EXPECT_EQ(h.exit_code(), 255);
        EXPECT_EQ(final_modes(h.bytes), left_modes);
        EXPECT_EQ(describe_modes(h.modes()), describe_modes(h.modes_before));
    }
}

// Put in the background by the shell while it waits for a key (no signal
// tells it), the program finds out by the key typed there, which it cannot
// read; it stops for the terminal, and as the job comes forward the key is
// read and ends the wait by itself.
TEST(Stopped, KeyInBackgroundWakesOnFg) {
    HostOnPty h(probe::run);
    ASSERT_TRUE(h.wait_for_report("ready"));
    ASSERT_TRUE(h.wait_for_bytes("\x1b[3 q")) << "the terminal's answers taken";
    ASSERT_TRUE(h.wait_until([&] { return h.process_state() == 'S'; })) << "waiting for a key";
    h.shell('b');
    ASSERT_TRUE(h.wait_until([&] { return h.foreground_group() != h.host_pid(); }));
    h.send("a");
    ASSERT_TRUE(stopped_for_the_terminal(h)) << "by the key: " << testing::PrintToString(h.events);
    EXPECT_EQ(h.unread_input(), 1) << "the key waits to be read";
    h.shell('f');
    EXPECT_TRUE(h.wait_for_report("key 97")) << h.reports;
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

// A small stack (64 KiB) is enough: no large state lives on it.
TEST(SmallStack, RunsOn64Kib) {
    HostOnPty h(TARNWELL_PROBE, 64 * 1024);
    ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << testing::PrintToString(h.events);
    h.send("a");
    EXPECT_TRUE(h.wait_for_screen("keys: 97"));
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

}  // namespace
