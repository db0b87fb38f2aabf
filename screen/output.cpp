#include "screen/output.h"

#include <algorithm>

namespace screen {

uint16_t screen_base = console::colour_segment;
console::FarAddress write_target{console::colour_segment, 0};
uint8_t snow_check = 0;
int32_t grow_delay = 200;

namespace {

constexpr std::size_t max_written = 80;

std::string_view cut(std::string_view text) {
    return text.substr(0, std::min(text.size(), max_written));
}

}  // namespace

void init_screen_output() {
    if (read_video_mode() == 7) {
        screen_base = console::mono_segment;
        snow_check = 0;
    } else {
        screen_base = console::colour_segment;
        snow_check = detect_ega_or_vga() ? 0 : 1;
    }
    write_target = {screen_base, 0};
    grow_delay = 200;
}

uint8_t read_video_mode() {
    console::Registers& r = console::registers();
    r.set_ah(0x0F);
    console::interrupt(0x10);
    return r.al();
}

bool detect_ega_or_vga() {
    console::Registers& r = console::registers();
    r.ax = 0x1C00;
    r.cx = 0x0007;
    console::interrupt(0x10);
    if (r.al() == 0x1C) {
        return true;
    }
    r.ax = 0x1200;
    r.set_bl(0x32);
    console::interrupt(0x10);
    if (r.al() == 0x12) {
        return true;
    }
    r.set_ah(0x12);
    r.set_bl(0x10);
    r.cx = 0xFFFF;
    console::interrupt(0x10);
    return r.cx != 0xFFFF;
}

Attribute make_attribute(uint8_t foreground, uint8_t background) {
    return console::low_byte((background << 4) | foreground);
}

console::FarAddress cell_offset(uint8_t column, uint8_t row) {
    return console::cell_address(write_target, column - 1, row - 1);
}

void retrace_wait() {
    console::disable_interrupts();
    uint8_t status = console::read_port(0x3DA);
    if (status & 0x08) {
        return;
    }
    while (status & 0x01) {
        status = console::read_port(0x3DA);
        if (status & 0x08) {
            return;
        }
    }
    while (!(console::read_port(0x3DA) & 0x01)) {
    }
}

void put_text(uint8_t column, uint8_t row, Attribute attribute, std::string_view text) {
    const console::FarAddress first = cell_offset(column, row);
    for_each_cell(text.size(), (snow_check & 1) != 0, [&](std::size_t i) {
        console::write_video_word(console::cell_address(first, static_cast<int>(i), 0),
                                  console::word_of(static_cast<uint8_t>(text[i]), attribute));
    });
}

void put_chars(uint8_t column, uint8_t row, std::string_view text) {
    const console::FarAddress first = cell_offset(column, row);
    for_each_cell(text.size(), (snow_check & 1) != 0, [&](std::size_t i) {
        console::write_video_byte(console::cell_address(first, static_cast<int>(i), 0),
                                  static_cast<uint8_t>(text[i]));
    });
}

void put_attribute(uint8_t column, uint8_t row, Attribute attribute, uint16_t count) {
    const console::FarAddress first = console::advanced(cell_offset(column, row), 1);
    for_each_cell(count, snow_check == 1, [&](std::size_t i) {
        console::write_video_byte(console::cell_address(first, static_cast<int>(i), 0), attribute);
    });
}

void write_at(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background,
              std::string_view text) {
    put_text(column, row, make_attribute(foreground, background), cut(text));
}

void write_centered(uint8_t row, uint8_t foreground, uint8_t background, std::string_view text) {
    const std::string_view t = cut(text);
    // A full 80-character row would start at column 0, left of the screen.
    const int start = std::max(1, 40 - static_cast<int>(t.size()) / 2);
    write_at(static_cast<uint8_t>(start), row, foreground, background, t);
}

void write_centered_between(uint8_t left, uint8_t right, uint8_t row, uint8_t foreground,
                            uint8_t background, std::string_view text) {
    const std::string_view t = cut(text);
    const int length = static_cast<int>(t.size());
    const int width = right - left + 1;
    const int start = length < width ? left + (width - length) / 2 : left;
    write_at(static_cast<uint8_t>(start), row, foreground, background, t);
}

}  // namespace screen
