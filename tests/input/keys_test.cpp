// Key and mouse input: the scan-code mapping, get_key's poll loop with the
// mouse driver, the keyboard and the click, driven through the virtual host.
#include "input/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/virtual/virtual_host.h"
#include "tests/support/toolkit.h"

namespace {

using input::KeyCode;

// A fresh machine with the toolkit started.
void start(bool mouse = true) {
    support::start_toolkit({.mouse_attached = mouse});
}

// get_key inside the virtual host; none when it waited with the script used up.
std::optional<KeyCode> next_key() {
    KeyCode code = 0;
    bool returned = false;
    virtual_host::run([&] {
        code = input::get_key();
        returned = true;
    });
    return returned ? std::optional<KeyCode>(code) : std::nullopt;
}

// ---- The scan-code mapping, every code -------------------------------------------

TEST(ScanCodes, EveryCodeAsTheTable) {
    // The PC keyboard's extended keys, in runs of scan codes; first -1: dropped.
    struct Run {
        int first_scan, last_scan, first_code;
    };
    const std::vector<Run> runs = {
        {0, 14, -1},   {15, 15, 143},  {16, 25, 144},   {26, 29, -1},   {30, 38, 158},
        {39, 43, -1},  {44, 50, 172},  {51, 58, -1},    {59, 68, 187},  {69, 70, -1},
        {71, 73, 199}, {74, 74, -1},   {75, 75, 203},   {76, 76, -1},   {77, 77, 205},
        {78, 78, -1},  {79, 127, 207}, {128, 140, 134}, {141, 255, -1},
    };
    int next_scan = 0;
    for (const Run& run : runs) {
        ASSERT_EQ(run.first_scan, next_scan) << "the table must cover every scan code once";
        for (int s = run.first_scan; s <= run.last_scan; ++s) {
            const auto code = input::extended_key_code(static_cast<uint8_t>(s));
            if (run.first_code < 0) {
                EXPECT_FALSE(code.has_value()) << "scan code " << s << " should be dropped";
            } else {
                ASSERT_TRUE(code.has_value()) << "scan code " << s;
                EXPECT_EQ(*code, run.first_code + (s - run.first_scan)) << "scan code " << s;
            }
        }
        next_scan = run.last_scan + 1;
    }
    EXPECT_EQ(next_scan, 256);
}

TEST(ScanCodes, NamedKeysThroughGetKey) {
    struct Case {
        uint8_t character, scan;
        KeyCode expected;
    };
    const Case cases[] = {
        {13, 0, input::key_enter},
        {27, 0, input::key_escape},
        {'a', 0, 'a'},
        {0, 72, input::key_up},
        {0, 80, input::key_down},
        {0, 75, input::key_left},
        {0, 77, input::key_right},
        {0, 71, input::key_home},
        {0, 79, input::key_end},
        {0, 59, input::key_f1},
        {0, 68, input::key_f10},
        {0, 133, input::key_f11},
        {0, 134, input::key_f12},
        {0, 45, 173},  // Alt-X
        {0, 15, input::key_shift_tab},
        {0, 137, input::key_shift_tab},  // Ctrl-F11 overlaps
    };
    for (const Case& c : cases) {
        start();
        if (c.character != 0) {
            virtual_host::key_at(1000, c.character);
        } else {
            virtual_host::extended_key_at(1000, c.scan);
        }
        EXPECT_EQ(next_key(), c.expected)
            << "character " << int{c.character} << " scan " << int{c.scan};
    }
}

// ---- The keyboard read after a dropped key --------------------------------------------

int idle_calls = 0;

TEST(GetKey, DroppedThenPlainRead) {
    start();
    idle_calls = 0;
    // The third poll finds scan codes 1 and 76, which map to nothing.
    input::idle_hook = [] {
        if (++idle_calls == 3) {
            virtual_host::extended_key(1);
            virtual_host::extended_key(76);
        } else if (idle_calls > 3) {
            virtual_host::key('!');  // a poll after the dropped keys would return this
        }
    };
    // While get_key waits in the keyboard, the mouse moves far down: it is
    // not polled again, and the hook is not called again.
    virtual_host::mouse_move_at(1000, 0, 40);
    virtual_host::key_at(2000, 'x');
    EXPECT_EQ(next_key(), 'x');
    EXPECT_EQ(idle_calls, 3);
    EXPECT_FALSE(console::key_waiting());
}

// ---- Mouse thresholds ---------------------------------------------------------------------

TEST(GetKey, MouseThresholds) {
    // The pointer rests at pixel (319, 103), cell (39, 12) as read. A movement
    // that gives no code lets the sentinel key through instead.
    constexpr KeyCode sentinel = 'k';
    struct Case {
        int16_t sensitivity;
        int dx, dy;
        KeyCode expected;
        const char* where;
    };
    const Case cases[] = {
        {1, 0, -8, input::key_mouse_up, "row 11"},
        {1, 0, 16, sentinel, "row 14"},
        {1, 0, 17, input::key_mouse_down, "row 15"},
        {1, -8, 0, input::key_mouse_left, "column 38"},
        {1, 16, 0, sentinel, "column 41"},
        {1, 17, 0, input::key_mouse_right, "column 42"},
        {2, -8, 0, sentinel, "column 38"},
        {2, -16, 0, input::key_mouse_left, "column 37"},
        {2, 24, 0, sentinel, "column 42"},
        {2, 25, 0, input::key_mouse_right, "column 43"},
        {2, 25, -8, input::key_mouse_up, "column 43, row 11: vertical first"},
        {2, -16, 17, input::key_mouse_down, "column 37, row 15: vertical first"},
    };
    for (const Case& c : cases) {
        start();
        input::mouse_sensitivity = c.sensitivity;
        virtual_host::mouse_move_at(1000, c.dx, c.dy);
        virtual_host::key_at(2000, sentinel);
        EXPECT_EQ(next_key(), c.expected) << c.where << ", sensitivity " << c.sensitivity;
    }
}

TEST(GetKey, ButtonAndMoveInOnePoll) {
    start();
    virtual_host::buttons_at(1000, true, false);
    virtual_host::mouse_move_at(1000, 0, 24);
    EXPECT_EQ(next_key(), input::key_mouse_down);
    EXPECT_GE(virtual_host::now_us(), 200'000);    // the button's pause ran
    EXPECT_FALSE(input::mouse_button_pressed(0));  // its press was drained
}

TEST(GetKey, MouseBeforeWaitingKey) {
    start();
    virtual_host::key_at(1000, 'k');
    virtual_host::mouse_move_at(1000, 0, -8);
    EXPECT_EQ(next_key(), input::key_mouse_up);
    EXPECT_TRUE(console::key_waiting());
    EXPECT_EQ(next_key(), 'k');  // the pointer is centred again: no movement
}

TEST(GetKey, ButtonsAloneAndTogether) {
    start();
    virtual_host::buttons_at(1000, true, false);
    EXPECT_EQ(next_key(), input::key_mouse_left_button);
    EXPECT_GE(virtual_host::now_us(), 200'000);
    EXPECT_EQ(next_key(), input::key_mouse_left_button) << "a held button gives its code again";

    start();
    virtual_host::buttons_at(1000, false, true);
    EXPECT_EQ(next_key(), input::key_mouse_right_button);
    EXPECT_FALSE(input::mouse_button_pressed(1));

    start();
    virtual_host::buttons_at(1000, true, true);
    virtual_host::key_at(2000, 'k');
    EXPECT_EQ(next_key(), 'k') << "both buttons give no code";
    EXPECT_LT(virtual_host::now_us(), 200'000) << "and no button pause";
}

// A press and its release that reach the machine before the program looks
// (one read of the terminal, a touchpad tap): the button reads as down once,
// so the click is one press, then nothing more.
TEST(GetKey, AQuickClickIsOnePress) {
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left ? "left" : "right");
        start();
        virtual_host::buttons_at(1000, left, !left);
        virtual_host::buttons_at(1000, false, false);
        virtual_host::key_at(500'000, 'k');
        EXPECT_EQ(next_key(), left ? input::key_mouse_left_button : input::key_mouse_right_button);
        EXPECT_EQ(next_key(), 'k') << "one press gives one code";
    }
    // Two quick clicks, each before the program looks: two presses.
    start();
    virtual_host::buttons_at(1000, true, false);
    virtual_host::buttons_at(1000, false, false);
    virtual_host::buttons_at(300'000, true, false);
    virtual_host::buttons_at(300'000, false, false);
    virtual_host::key_at(600'000, 'k');
    EXPECT_EQ(next_key(), input::key_mouse_left_button);
    EXPECT_EQ(next_key(), input::key_mouse_left_button);
    EXPECT_EQ(next_key(), 'k');
}

// ---- The mouse driver calls -----------------------------------------------------------------

std::vector<console::Registers> mouse_calls(const std::vector<console::TraceEvent>& trace) {
    std::vector<console::Registers> calls;
    for (const auto& e : trace) {
        if (e.kind == console::TraceKind::software_interrupt && e.offset == 0x33) {
            calls.push_back(e.registers);
        }
    }
    return calls;
}

TEST(GetKey, CentresHiddenPointer) {
    start();
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    virtual_host::mouse_move_at(1000, 0, -8);
    virtual_host::buttons_at(2000, true, false);
    EXPECT_EQ(next_key(), input::key_mouse_up);
    EXPECT_EQ(next_key(), input::key_mouse_left_button);
    console::set_trace(nullptr);

    const auto calls = mouse_calls(trace);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().ax, 0x0004);
    EXPECT_EQ(calls.front().cx, 319);
    EXPECT_EQ(calls.front().dx, 103);
    for (const auto& r : calls) {
        EXPECT_TRUE(r.ax == 0x0003 || r.ax == 0x0004 || r.ax == 0x0005)
            << "driver function " << r.ax;
    }
}

TEST(GetKey, WithoutAMouse) {
    // No vector at all: the driver is never called. A vector whose reset
    // answers 0: the reset is the only call.
    const console::MachineSettings no_mouse[] = {{.mouse_attached = false},
                                                 {.mouse_answers = false}};
    for (const console::MachineSettings& settings : no_mouse) {
        virtual_host::reset(settings);
        console::start_console();
        input::mouse_sensitivity = 7;
        std::vector<console::TraceEvent> trace;
        console::set_trace(&trace);
        input::init_input();
        EXPECT_FALSE(input::mouse_present);
        EXPECT_EQ(input::mouse_sensitivity, 7) << "left alone without a mouse";
        virtual_host::mouse_move_at(1000, 0, 40);
        virtual_host::buttons_at(1000, true, false);
        virtual_host::key_at(2000, 'k');
        EXPECT_EQ(next_key(), 'k');
        console::set_trace(nullptr);
        const auto calls = mouse_calls(trace);
        if (settings.mouse_attached) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls.front().ax, 0x0000);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }

    start();
    EXPECT_TRUE(input::mouse_present);
    EXPECT_EQ(input::mouse_sensitivity, 1);
}

// ---- Options: the click and the key hook ---------------------------------------------------

int clicks() {
    int n = 0;
    for (const auto& tone : virtual_host::tones()) {
        if (tone.hz == 50 && tone.length_us == 5000) {
            ++n;
        }
    }
    return n;
}

TEST(GetKey, ClickAfterFirstByte) {
    start();
    input::key_click = true;
    virtual_host::key_at(1000, 'a');
    EXPECT_EQ(next_key(), 'a');
    EXPECT_EQ(clicks(), 1);
    virtual_host::extended_key_at(virtual_host::now_us() + 1000, 72);
    EXPECT_EQ(next_key(), input::key_up);
    EXPECT_EQ(clicks(), 2) << "an extended key clicks once, not after its scan code";
    virtual_host::extended_key_at(virtual_host::now_us() + 1000, 1);  // dropped, but read
    virtual_host::key_at(virtual_host::now_us() + 2000, 'b');
    EXPECT_EQ(next_key(), 'b');
    EXPECT_EQ(clicks(), 4);

    start();  // off after init_input
    virtual_host::key_at(1000, 'a');
    EXPECT_EQ(next_key(), 'a');
    EXPECT_TRUE(virtual_host::speaker_events().empty());
}

TEST(GetKey, HookChangesResult) {
    start();
    input::key_hook = [](KeyCode& code) { code = code == 'a' ? 'z' : code; };
    virtual_host::type_at(1000, "ab");
    EXPECT_EQ(next_key(), 'z');
    EXPECT_EQ(next_key(), 'b');
    input::init_input();
    EXPECT_EQ(input::key_hook, nullptr);
    EXPECT_EQ(input::idle_hook, nullptr);
}

}  // namespace
