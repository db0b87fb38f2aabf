#include "windows/popup.h"

#include <algorithm>
#include <array>
#include <new>

#include "console/services.h"
#include "screen/output.h"

namespace windows {

uint8_t window_count = 0;
uint8_t shadow_colour = 8;

namespace {

// Entries 1 to window_count are open; entry 0 is unused so numbers index directly.
std::array<WindowRecord*, max_windows + 1> window_stack{};

constexpr uint8_t full_block = 219;
constexpr uint32_t largest_block_bytes = 0xFFFF;  // one heap block is at most 64 KiB

bool has_shadow(int16_t x1, screen::FrameStyle style) {
    return style >= 5 && style <= 9 && x1 > 1;
}

uint8_t rectangle_width(uint8_t x1, uint8_t x2) {
    return static_cast<uint8_t>(x2 - x1 + 1);
}

uint32_t rows_between(uint8_t y1, uint8_t y2) {
    return y1 > y2 ? 0 : static_cast<uint32_t>(y2 - y1 + 1);
}

// The cells of row r (r counted from y1) that the buffer holds.
uint16_t cells_in_buffer(uint32_t r, uint8_t w, uint32_t capacity) {
    const uint32_t first = r * w;
    if (first >= capacity) {
        return 0;
    }
    return static_cast<uint16_t>(std::min<uint32_t>(w, capacity - first));
}

void open_with(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t foreground,
               uint8_t background, screen::FrameStyle style, bool growing) {
    last_error = 0;
    // The window is drawn even when it could not be saved.
    push_window(x1, y1, x2, y2, style);
    const bool shadowed = has_shadow(x1, style);
    const screen::FrameStyle frame = shadowed ? static_cast<screen::FrameStyle>(style - 5) : style;
    if (growing) {
        screen::draw_growing_frame(x1, y1, x2, y2, foreground, background, frame);
    } else {
        screen::draw_filled_frame(x1, y1, x2, y2, foreground, background, frame);
    }
    if (!shadowed) {
        return;
    }
    // Left of the window from its second row down to the row below it, then
    // along the row below, stopping two columns short of the right edge.
    const auto shadow_column = static_cast<uint8_t>(x1 - 1);
    const auto below = static_cast<int16_t>(y2 + 1);
    const std::string block(1, static_cast<char>(full_block));
    for (int r = static_cast<int16_t>(y1 + 1); r <= below; ++r) {
        screen::write_at(shadow_column, static_cast<uint8_t>(r), shadow_colour, 0, block);
    }
    screen::write_at(static_cast<uint8_t>(x1), static_cast<uint8_t>(below), shadow_colour, 0,
                     screen::repeat_char(static_cast<uint8_t>(x2 - x1 - 1), full_block));
}

}  // namespace

const WindowRecord* window_record(int n) {
    return (n >= 1 && n <= window_count) ? window_stack[static_cast<std::size_t>(n)] : nullptr;
}

void reset_window_stack() {
    window_stack.fill(nullptr);
    window_count = 0;
}

uint32_t rectangle_cells(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    return uint32_t{rectangle_width(x1, x2)} * static_cast<uint8_t>(y2 - y1 + 1);
}

void save_rectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, TextCell* buffer,
                    uint32_t capacity) {
    const uint8_t w = rectangle_width(x1, x2);
    for (uint32_t r = 0; r < rows_between(y1, y2); ++r) {
        // No pointer is formed past the buffer, which may be none at all.
        const uint16_t count = cells_in_buffer(r, w, capacity);
        if (count == 0) {
            break;
        }
        copy_from_screen(screen::cell_offset(x1, static_cast<uint8_t>(y1 + r)), buffer + r * w,
                         count);
    }
}

void restore_rectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const TextCell* buffer,
                       uint32_t capacity) {
    const uint8_t w = rectangle_width(x1, x2);
    for (uint32_t r = 0; r < rows_between(y1, y2); ++r) {
        const uint16_t count = cells_in_buffer(r, w, capacity);
        if (count == 0) {
            break;
        }
        copy_to_screen(buffer + r * w, screen::cell_offset(x1, static_cast<uint8_t>(y1 + r)),
                       count);
    }
}

bool push_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2, screen::FrameStyle style) {
    if (window_count == max_windows) {
        toolkit_error(2);
        return false;
    }
    if (console::largest_free_block() < static_cast<int32_t>(sizeof(WindowRecord))) {
        toolkit_error(3);
        return false;
    }
    last_error = 0;
    ++window_count;
    WindowRecord*& entry = window_stack[window_count];
    entry = new (console::heap_allocate(sizeof(WindowRecord))) WindowRecord{};

    // The shadow's cells are saved with the window: a column on the left, a row below.
    int16_t sx1 = x1;
    int16_t sy2 = y2;
    if (has_shadow(x1, style)) {
        sx1 = static_cast<int16_t>(x1 - 1);
        sy2 = static_cast<int16_t>(y2 + 1);
    }
    entry->x1 = static_cast<uint8_t>(sx1);
    entry->y1 = static_cast<uint8_t>(y1);
    entry->x2 = static_cast<uint8_t>(x2);
    entry->y2 = static_cast<uint8_t>(sy2);

    const uint32_t cells = rectangle_cells(entry->x1, entry->y1, entry->x2, entry->y2);
    const uint32_t size = cells * 2;
    if (size > largest_block_bytes || console::largest_free_block() < static_cast<int32_t>(size)) {
        toolkit_error(3);
        console::heap_release(entry, sizeof(WindowRecord));
        entry = nullptr;
        --window_count;
        return false;
    }
    entry->image = new (console::heap_allocate(static_cast<uint16_t>(size))) TextCell[cells];
    save_rectangle(entry->x1, entry->y1, entry->x2, entry->y2, entry->image, cells);
    get_cursor(entry->cursor_column, entry->cursor_row, entry->cursor_start, entry->cursor_end);
    return true;
}

void open_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t foreground,
                 uint8_t background, screen::FrameStyle style) {
    open_with(x1, y1, x2, y2, foreground, background, style, false);
}

void open_growing_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t foreground,
                         uint8_t background, screen::FrameStyle style) {
    open_with(x1, y1, x2, y2, foreground, background, style, true);
}

void close_window() {
    last_error = 0;
    if (window_count == 0) {
        return;
    }
    WindowRecord*& entry = window_stack[window_count];
    const uint32_t cells = rectangle_cells(entry->x1, entry->y1, entry->x2, entry->y2);
    restore_rectangle(entry->x1, entry->y1, entry->x2, entry->y2, entry->image, cells);
    set_cursor_position(entry->cursor_column, entry->cursor_row);
    set_cursor_shape(entry->cursor_start, entry->cursor_end);
    console::heap_release(entry->image, static_cast<uint16_t>(cells * 2));
    console::heap_release(entry, sizeof(WindowRecord));
    entry = nullptr;
    --window_count;
}

void fill_region(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t foreground,
                 uint8_t background, uint8_t character) {
    last_error = 0;
    screen::set_region_attribute(x1, y1, x2, y2, foreground, background);
    const std::string text = screen::repeat_char(static_cast<uint8_t>(x2 - x1 + 1), character);
    for (int r = y1; r <= y2; ++r) {
        screen::put_chars(x1, static_cast<uint8_t>(r), text);
    }
}

}  // namespace windows
