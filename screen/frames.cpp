#include "screen/frames.h"

#include <algorithm>
#include <array>

#include "console/bytes.h"
#include "console/services.h"

namespace screen {

namespace {

using console::low_byte;

constexpr std::size_t max_text = 80;
constexpr uint8_t blank = 0x20;

// The six characters of a frame style.
struct FrameChars {
    uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

constexpr std::array<FrameChars, 5> frame_table{{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // 0: blanks
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},  // 1: single
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},  // 2: double
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},  // 3: double sides, single top and bottom
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},  // 4: single sides, double top and bottom
}};

FrameChars frame_chars(FrameStyle style) {
    if (style >= 0 && style <= 4) {
        return frame_table[static_cast<std::size_t>(style)];
    }
    const uint8_t c = low_byte(style);
    return {c, c, c, c, c, c};
}

// Signed 16-bit arithmetic, wrapping as the 16-bit registers do.
int16_t add16(int16_t a, int b) {
    return static_cast<int16_t>(a + b);
}

std::string one_char(uint8_t c) {
    return std::string(1, static_cast<char>(c));
}

}  // namespace

std::string repeat_char(uint8_t count, uint8_t character) {
    // A count above a row's width is one copy: callers' edge counts of -1 arrive as 255.
    const std::size_t n = count > max_text ? 1 : count;
    return std::string(n, static_cast<char>(character));
}

void set_region_attribute(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                          uint8_t foreground, uint8_t background) {
    const Attribute attribute = make_attribute(foreground, background);
    const auto width = static_cast<uint8_t>(right - left + 1);
    if (top > bottom) {
        return;
    }
    for (int row = top; row <= bottom; ++row) {
        put_attribute(left, low_byte(row), attribute, width);
    }
}

void clear_region(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                  uint8_t background) {
    if (right > 80) {
        right = 80;
    }
    const Attribute attribute = make_attribute(foreground, background);
    if (top > bottom) {
        return;
    }
    const std::string blanks = repeat_char(low_byte(right - left + 1), blank);
    for (int row = top; row <= bottom; ++row) {
        put_text(low_byte(left), low_byte(row), attribute, blanks);
    }
}

void draw_frame(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                uint8_t background, FrameStyle style) {
    const FrameChars f = frame_chars(style);
    const Attribute attribute = make_attribute(foreground, background);
    const std::string edge = repeat_char(low_byte(right - left - 1), f.horizontal);
    const uint8_t l = low_byte(left);
    const uint8_t r = low_byte(right);
    const uint8_t inner_left = low_byte(add16(left, 1));

    put_text(l, low_byte(top), attribute, one_char(f.top_left));
    put_text(inner_left, low_byte(top), attribute, edge);
    put_text(r, low_byte(top), attribute, one_char(f.top_right));
    const int16_t first = add16(top, 1);
    const int16_t last = add16(bottom, -1);
    for (int row = first; row <= last; ++row) {
        put_text(l, low_byte(row), attribute, one_char(f.vertical));
        put_text(r, low_byte(row), attribute, one_char(f.vertical));
    }
    put_text(l, low_byte(bottom), attribute, one_char(f.bottom_left));
    put_text(inner_left, low_byte(bottom), attribute, edge);
    put_text(r, low_byte(bottom), attribute, one_char(f.bottom_right));
}

void draw_filled_frame(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                       uint8_t background, FrameStyle style) {
    draw_frame(left, top, right, bottom, foreground, background, style);
    clear_region(add16(left, 1), add16(top, 1), add16(right, -1), add16(bottom, -1), foreground,
                 background);
}

int16_t growing_frame_step(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    const int16_t height = add16(add16(bottom, -top), 1);
    const int16_t width = add16(add16(right, -left), 1);
    return static_cast<int16_t>(2 * height) > width ? 2 : 1;
}

std::vector<FrameRectangle> growing_frame_rectangles(int16_t left, int16_t top, int16_t right,
                                                     int16_t bottom) {
    const int16_t step = growing_frame_step(left, top, right, bottom);
    const FrameRectangle full{left, top, right, bottom};
    FrameRectangle cur{};
    cur.right = add16(left, add16(right, -left) / 2 + 2);
    cur.left = add16(cur.right, -3);
    cur.bottom = add16(top, add16(bottom, -top) / 2 + 2);
    cur.top = add16(cur.bottom, -3);
    if (add16(right, -left) < 3) {
        cur.left = left;
        cur.right = right;
    }
    if (add16(bottom, -top) < 3) {
        cur.top = top;
        cur.bottom = bottom;
    }

    // Each side moves on its own and, in 16 bits, either settles or comes round
    // again within 65536 steps; a rectangle whose sides have not all met after
    // twice that never will (they wrap past each other), so it stops growing
    // there instead of looping for ever.
    constexpr std::size_t most_steps = 2 * 65536;
    std::vector<FrameRectangle> drawn;
    while (drawn.size() < most_steps) {
        drawn.push_back(cur);
        cur.left = add16(left, step) > cur.left ? left : add16(cur.left, -step);
        if (cur.top > top) {
            cur.top = add16(cur.top, -1);
        }
        cur.right = add16(cur.right, step) > right ? right : add16(cur.right, step);
        if (add16(cur.bottom, 1) <= bottom) {
            cur.bottom = add16(cur.bottom, 1);
        }
        if (cur == full) {
            break;
        }
    }
    return drawn;
}

int16_t growing_frame_wait_count(int32_t delay) {
    // The product is taken in 32 bits and only its low word reaches the loop.
    const auto product = static_cast<uint32_t>(delay) * 1000u;
    return static_cast<int16_t>(product & 0xFFFF);
}

void draw_growing_frame(int16_t left, int16_t top, int16_t right, int16_t bottom,
                        uint8_t foreground, uint8_t background, FrameStyle style) {
    for (const FrameRectangle& r : growing_frame_rectangles(left, top, right, bottom)) {
        draw_filled_frame(r.left, r.top, r.right, r.bottom, foreground, background, style);
        // grow_delay is read on every wait.
        const int16_t count = growing_frame_wait_count(grow_delay);
        if (count >= 1) {
            console::count_loop(count);
        }
    }
    draw_filled_frame(left, top, right, bottom, foreground, background, style);
}

void write_with_tone(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background,
                     std::string_view text) {
    const std::string_view t = text.substr(0, std::min(text.size(), max_text));
    if (t.empty()) {
        return;
    }
    const Attribute attribute = make_attribute(foreground, background);
    for (std::size_t k = t.size(); k >= 1; --k) {
        put_text(column, row, attribute, t.substr(k - 1));
        console::tone_on(500);
        console::pause_ms(20);
        console::tone_off();
        console::pause_ms(30);
    }
}

}  // namespace screen
