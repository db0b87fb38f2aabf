#include "console/display.h"

#include <algorithm>

namespace console {

namespace {

constexpr std::array<uint32_t, 16> palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace

uint32_t palette_rgb(int colour) {
    return palette[static_cast<std::size_t>(colour & 0x0F)];
}

PhosphorShades phosphor_shades(Phosphor phosphor) {
    switch (phosphor) {
        case Phosphor::green:
            return {2, 10};
        case Phosphor::amber:
            return {6, 14};
        case Phosphor::white:
            break;
    }
    return {7, 15};
}

MonochromeLook monochrome_look(uint8_t attribute) {
    MonochromeLook look;
    const int foreground = attribute & 0x07;
    const int background = (attribute >> 4) & 0x07;
    look.blink = (attribute & 0x80) != 0;
    if (foreground == 0 && background == 0) {
        look.shown = false;
        look.blink = false;  // nothing to blink
        return look;
    }
    if (foreground == 0 && background == 7) {
        look.reverse = true;
        return look;
    }
    look.intense = (attribute & 0x08) != 0;
    look.underline = foreground == 1;
    return look;
}

CellLook cell_look(uint8_t attribute, bool monochrome, Phosphor phosphor) {
    if (!monochrome) {
        return {static_cast<uint8_t>(attribute & 0x0F),
                static_cast<uint8_t>((attribute >> 4) & 0x07), false, (attribute & 0x80) != 0};
    }
    const MonochromeLook m = monochrome_look(attribute);
    const PhosphorShades shades = phosphor_shades(phosphor);
    CellLook look{0, 0, m.underline, m.blink};
    if (!m.shown) {
        return look;
    }
    if (m.reverse) {
        look.background = shades.normal;
    } else {
        look.foreground = m.intense ? shades.intense : shades.normal;
    }
    return look;
}

TextDisplay text_display(Adapter adapter, int rows) {
    TextDisplay d;
    switch (adapter) {
        case Adapter::monochrome:
            d = {9, 14, 720, 350};
            break;
        case Adapter::cga:
            d = {8, 8, 640, 200};
            break;
        case Adapter::ega:
            d = rows > 25 ? TextDisplay{8, 8, 640, 350} : TextDisplay{8, 14, 640, 350};
            break;
        case Adapter::vga:
            d = rows > 43   ? TextDisplay{9, 8, 720, 400}
                : rows > 25 ? TextDisplay{9, 8, 720, 350}
                            : TextDisplay{9, 16, 720, 400};
            break;
    }
    d.height = std::max(d.height, std::clamp(rows, 1, max_text_rows) * d.cell_height);
    return d;
}

bool adapter_has_rows(Adapter adapter, int rows) {
    switch (adapter) {
        case Adapter::vga:
            return rows == 25 || rows == 43 || rows == 50;
        case Adapter::ega:
            return rows == 25 || rows == 43;
        case Adapter::cga:
        case Adapter::monochrome:
            break;
    }
    return rows == 25;
}

CursorLines cursor_lines(uint8_t start_line, uint8_t end_line, Adapter adapter, int cell_height) {
    if ((start_line & 0x20) != 0) {
        return {};
    }
    int first = start_line & 0x1F;
    int last = end_line & 0x1F;
    if (first > last) {
        return {};
    }
    const bool emulates_cga = adapter == Adapter::vga || adapter == Adapter::ega;
    if (emulates_cga && cell_height > 8 && last < 8 && last > 3) {
        if (first + 2 < last) {
            first = first > 2 ? cell_height / 2 : 0;
            last = cell_height - 1;
        } else {
            const int height = last - first;
            last = cell_height - 2;
            first = last - height;
        }
    }
    if (first >= cell_height) {
        return {};
    }
    return {true, first, std::min(last, cell_height - 1)};
}

TextScreen capture_screen() {
    TextScreen screen;
    screen.adapter = machine_settings().adapter;
    screen.rows = std::clamp(static_cast<int>(screen_rows_of_mode()), 1, max_text_rows);
    screen.monochrome = video_mode() == 7;
    copy_video_words({visible_segment(), 0}, screen.cells.data(),
                     static_cast<std::size_t>(screen.rows) * text_columns);
    screen.cursor_column = cursor_column();
    screen.cursor_row = cursor_row();
    screen.cursor_start = cursor_start_line();
    screen.cursor_end = cursor_end_line();
    return screen;
}

bool screen_state_unchanged(const TextScreen& screen) {
    return screen.cursor_column == cursor_column() && screen.cursor_row == cursor_row() &&
           screen.cursor_start == cursor_start_line() && screen.cursor_end == cursor_end_line() &&
           screen.monochrome == (video_mode() == 7) &&
           screen.rows == std::clamp(static_cast<int>(screen_rows_of_mode()), 1, max_text_rows) &&
           screen.adapter == machine_settings().adapter;
}

TextDisplay display_of(const TextScreen& screen) {
    return text_display(screen.adapter, screen.rows);
}

CursorLines cursor_of(const TextScreen& screen) {
    const bool on_screen = screen.cursor_column >= 0 && screen.cursor_column < text_columns &&
                           screen.cursor_row >= 0 && screen.cursor_row < screen.rows;
    if (!on_screen) {
        return {};
    }
    return cursor_lines(screen.cursor_start, screen.cursor_end, screen.adapter,
                        display_of(screen).cell_height);
}

}  // namespace console
