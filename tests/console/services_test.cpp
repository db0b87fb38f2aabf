// The console services on the emulated PC, through the virtual host.
#include "console/services.h"

#include <gtest/gtest.h>

#include "console/machine.h"
#include "host/virtual/virtual_host.h"

namespace {

TEST(ConsoleStart, ModeAttributeRows) {
    virtual_host::reset({.video_mode = 0x13});  // a graphics mode
    console::start_console();
    EXPECT_EQ(console::video_mode(), 3);

    virtual_host::reset();
    console::write_video_byte({0xB800, 1}, 0x9E);  // blinking yellow on blue under the cursor
    console::start_console();
    EXPECT_EQ(console::text_attribute(), 0x1E);
    EXPECT_EQ(console::current_text_mode(), 3);
    EXPECT_EQ(console::console_rows(), 25);

    virtual_host::reset({.rows = 50});
    console::start_console();
    EXPECT_EQ(console::console_rows(), 50);
    EXPECT_EQ(console::current_text_mode(), 3 + 256);

    virtual_host::reset({.adapter = console::Adapter::monochrome});
    console::start_console();
    EXPECT_EQ(console::current_text_mode(), 7);
    EXPECT_EQ(console::console_rows(), 25);
}

// The text mode set back at the end takes the rows it was noted with: 43
// rows stay 43, and the extended mode asked for from a 25-row start is the
// VGA's 50.
TEST(ConsoleStart, ModeSetBackKeepsRows) {
    struct Case {
        uint8_t start_rows;
        uint16_t mode;
        int rows;
    };
    const Case cases[] = {
        {25, 3, 25}, {25, 3 + 256, 50}, {43, 3 + 256, 43}, {43, 3, 25}, {50, 3 + 256, 50},
    };
    for (const Case& c : cases) {
        virtual_host::reset({.rows = c.start_rows});
        console::start_console();
        EXPECT_EQ(console::console_rows(), c.start_rows);
        console::set_text_mode(c.mode);
        EXPECT_EQ(console::screen_rows_of_mode(), c.rows)
            << "mode " << c.mode << " from " << int{c.start_rows} << " rows";
        EXPECT_EQ(console::video_mode(), 3);
    }
}

TEST(Pauses, ExactWithoutDrift) {
    virtual_host::reset();
    console::start_console();
    const int64_t start = virtual_host::now_us();
    for (int i = 0; i < 34; ++i) {
        console::pause_ms(20);
        console::pause_ms(30);
    }
    EXPECT_EQ(virtual_host::now_us() - start, 1'700'000);
    console::pause_ms(0);
    EXPECT_EQ(virtual_host::now_us() - start, 1'700'000);
    console::count_loop(3392);
    EXPECT_EQ(virtual_host::now_us() - start, 1'700'000 + 10'176);
    console::count_loop(0);
    console::count_loop(-5);
    EXPECT_EQ(virtual_host::now_us() - start, 1'700'000 + 10'176);
}

TEST(Speaker, DivisorsAndStamps) {
    // 1,193,182 Hz divided by the frequency, to the nearest whole divisor:
    // 440 Hz is 2711.78, so 2712; 50 Hz is 23863.64, so 23864.
    const std::pair<uint16_t, uint16_t> divisors[] = {
        {500, 2386},  {19, 62799}, {50, 23864}, {440, 2712},
        {1000, 1193}, {3000, 398}, {9000, 133}, {65535, 18},
    };
    for (const auto& [hz, divisor] : divisors) {
        EXPECT_EQ(console::speaker_divisor(hz), divisor) << hz << " Hz";
    }

    virtual_host::reset();
    console::start_console();
    console::tone_on(500);
    console::pause_ms(20);
    console::tone_off();
    console::pause_ms(30);
    console::tone_on(18);  // too low for the speaker: nothing happens
    console::tone_on(1000);
    console::tone_on(50);  // changes the tone already sounding
    console::pause_ms(5);
    console::tone_off();
    const auto tones = virtual_host::tones();
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[0].divisor, 2386);
    EXPECT_EQ(tones[0].length_us, 20'000);
    EXPECT_EQ(tones[1].start_us - tones[0].start_us, 50'000);
    EXPECT_EQ(tones[1].divisor, 1193);
    EXPECT_EQ(tones[1].length_us, 0);
    EXPECT_EQ(tones[2].divisor, 23864);
    EXPECT_EQ(tones[2].length_us, 5'000);
}

TEST(Keyboard, InOrderAtTheirTimes) {
    virtual_host::reset();
    console::start_console();
    virtual_host::key_at(100'000, 'x');
    virtual_host::extended_key_at(200'000, 72);
    EXPECT_FALSE(console::key_waiting());
    EXPECT_EQ(console::read_key_byte(), 'x');
    EXPECT_EQ(virtual_host::now_us(), 100'000);
    console::pause_ms(150);  // the extended key arrives during the pause
    EXPECT_TRUE(console::key_waiting());
    EXPECT_EQ(console::read_key_byte(), 0);
    EXPECT_EQ(console::read_key_byte(), 72);
    EXPECT_EQ(virtual_host::run([] { console::read_key_byte(); }), std::nullopt);
}

TEST(Keyboard, BreakEndsWith255) {
    virtual_host::reset();
    console::start_console();
    console::set_cursor(10, 4);
    virtual_host::type("abc");
    virtual_host::break_at(0);
    EXPECT_TRUE(console::key_waiting());
    const auto code = virtual_host::run([] { console::read_key_byte(); });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(virtual_host::row_text(5).substr(10, 2), "^C");
    EXPECT_EQ(console::cursor_row(), 5);
    EXPECT_EQ(console::cursor_column(), 0);
    EXPECT_FALSE(console::keyboard_has_bytes());
    EXPECT_EQ(virtual_host::console_lines(), std::vector<std::string>{"^C"});
}

TEST(ConsoleOutput, AttributeAndScroll) {
    virtual_host::reset();
    console::write_video_byte({0xB800, 1}, 0x1E);
    console::start_console();
    console::write_video_word({0xB800, 160}, 0x4F52);  // an 'R' on row 2
    console::set_cursor(0, 24);
    console::write_console_line("Fatal");
    EXPECT_EQ(virtual_host::row_text(24).substr(0, 5), "Fatal");
    EXPECT_EQ(virtual_host::attribute_at(1, 24), 0x1E);
    EXPECT_EQ(virtual_host::char_at(1, 1), 'R') << "the screen moved up one row";
    EXPECT_EQ(virtual_host::attribute_at(1, 25), 0x1E);
    EXPECT_EQ(console::cursor_row(), 24);
}

TEST(ConsoleServices, DateTextModeAndEnd) {
    virtual_host::reset();
    console::start_console();
    virtual_host::set_date({2026, 12, 22, 2});
    EXPECT_EQ(console::current_date().day_of_week, 2);
    console::write_video_word({0xB800, 0}, 0x1F41);
    console::set_text_mode(console::current_text_mode());
    EXPECT_EQ(console::read_video_word({0xB800, 0}), 0x0720);
    EXPECT_EQ(virtual_host::run([] { console::end_program(7); }), 7);
}

}  // namespace
