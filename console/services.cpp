#include "console/services.h"

#include <algorithm>
#include <cmath>

#include "console/machine.h"
#include "console/seam.h"

namespace console {

namespace {

struct Console {
    uint8_t startup_attribute = 0x07;
    uint8_t text_attribute = 0x07;
    uint16_t startup_mode = 3;
    uint8_t startup_rows = 25;
    // The machine's clock. It follows the host's clock, but runs ahead of it by
    // the pauses that have been asked for, so a run of pauses ends each on its
    // own deadline instead of adding up the host's oversleeps.
    int64_t clock_ns = 0;
    bool clock_started = false;
};

Console state;

// A clock that has fallen this far behind the host (the program was busy, or
// waiting for a key) is brought level with it before the next pause.
constexpr int64_t resync_slack_ns = 30'000'000;

int64_t timeline_ns() {
    const int64_t host_ns = host::now_us() * 1000;
    if (!state.clock_started || host_ns > state.clock_ns + resync_slack_ns) {
        state.clock_ns = host_ns;
        state.clock_started = true;
    }
    return state.clock_ns;
}

void wait_for(int64_t duration_ns) {
    host::present();
    state.clock_ns = timeline_ns() + duration_ns;
    host::wait((state.clock_ns + 999) / 1000, false);
}

void scroll_up_one_row() {
    const int rows = screen_rows_of_mode();
    for (int row = 1; row < rows; ++row) {
        for (int column = 0; column < 80; ++column) {
            write_video_word(visible_cell(column, row - 1),
                             read_video_word(visible_cell(column, row)));
        }
    }
    const uint16_t blank = word_of(' ', state.text_attribute);
    for (int column = 0; column < 80; ++column) {
        write_video_word(visible_cell(column, rows - 1), blank);
    }
}

void new_line() {
    int row = cursor_row() + 1;
    if (row >= screen_rows_of_mode()) {
        scroll_up_one_row();
        row = screen_rows_of_mode() - 1;
    }
    set_cursor(0, static_cast<uint8_t>(row));
}

uint8_t rows_from_bios() {
    Registers& r = registers();
    r.ax = 0x1130;
    r.bx = 0;
    r.dx = 0;
    interrupt(0x10);
    // Adapters without font information leave DL at 0: the screen has 25 rows.
    return r.dl() == 0 ? 25 : static_cast<uint8_t>(r.dl() + 1);
}

}  // namespace

void start_console() {
    state = Console{};
    const uint8_t mode = video_mode();
    if (mode != 7 && mode > 3) {
        set_video_mode(3, screen_rows_of_mode());
    }
    const uint8_t attribute =
        read_video_byte(advanced(visible_cell(cursor_column(), cursor_row()), 1));
    state.startup_attribute = attribute & 0x7F;
    state.text_attribute = state.startup_attribute;
    state.startup_rows = rows_from_bios();
    state.startup_mode =
        static_cast<uint16_t>(video_mode() | (state.startup_rows > 25 ? 0x100 : 0));
    timeline_ns();
}

void pause_ms(uint16_t n) {
    if (n == 0) {
        return;
    }
    wait_for(int64_t{n} * 1'000'000);
}

void count_loop(int32_t count) {
    if (count < 1) {
        return;
    }
    wait_for(int64_t{count} * host::loop_count_ns());
}

uint16_t speaker_divisor(uint16_t hz) {
    if (hz == 0) {
        return 65535;
    }
    // Rounded by hand (both are positive): the program links no maths library.
    const auto divisor = static_cast<long>(host::timer_hz / hz + 0.5);
    return static_cast<uint16_t>(std::clamp<long>(divisor, 1, 65535));
}

void tone_on(uint16_t hz) {
    if (hz < 19) {
        return;
    }
    host::speaker(timeline_ns() / 1000, speaker_divisor(hz));
}

void tone_off() {
    host::speaker(timeline_ns() / 1000, 0);
}

bool key_waiting() {
    host::present();
    host::wait(0, false);
    // A break puts a key of its own in the buffer, so a poll sees it.
    return keyboard_has_bytes() || break_pending();
}

void end_on_break() {
    keyboard_clear();
    clear_break();
    write_console_line("^C");
    end_program(255);
}

uint8_t read_key_byte() {
    for (;;) {
        if (break_pending()) {
            end_on_break();
        }
        if (keyboard_has_bytes()) {
            return keyboard_take_byte();
        }
        host::present();
        host::wait(host::forever, true);
    }
}

void idle_until_input() {
    host::present();
    host::wait(host::forever, true);
}

Date current_date() {
    return host::today();
}

uint16_t current_text_mode() {
    return state.startup_mode;
}

uint8_t console_rows() {
    return state.startup_rows;
}

void set_text_mode(uint16_t mode) {
    const uint8_t rows = (mode & 0x100) ? (state.startup_rows > 25 ? state.startup_rows : 50) : 25;
    set_video_mode(low_byte(mode), rows);
}

void reset_text_attribute() {
    state.text_attribute = state.startup_attribute;
}

uint8_t text_attribute() {
    return state.text_attribute;
}

void write_console_line(std::string_view text) {
    for (const char c : text) {
        if (cursor_column() >= 80) {
            new_line();
        }
        write_video_word(visible_cell(cursor_column(), cursor_row()),
                         word_of(static_cast<uint8_t>(c), state.text_attribute));
        set_cursor(static_cast<uint8_t>(cursor_column() + 1), cursor_row());
    }
    new_line();
    host::console_line(text);
}

void end_program(uint8_t code) {
    host::present();
    host::exit(code);
}

}  // namespace console
