// A reference picture of a text screen, drawn here from the console font and
// the adapters' rules as the manuals give them, not through the renderer:
// the tests compare the renderer's pixels and the screenshots with it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/picture/font.h"

namespace reference {

// The CGA's sixteen colours, which the EGA and the VGA keep in text modes.
constexpr uint32_t palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// A monochrome display's two shades.
struct Shades {
    uint32_t normal, intense;
};
constexpr Shades white{0xAAAAAA, 0xFFFFFF};
constexpr Shades green{0x00AA00, 0x55FF55};
constexpr Shades amber{0xAA5500, 0xFFFF55};

// One adapter's picture of a text mode.
struct Mode {
    int width, height;            // pixels
    int cell_width, cell_height;  // dots, scan lines
    int rows;
    bool monochrome;
};

// The cursor to draw: its cell and its scan lines (first > last: none).
struct Cursor {
    int column = -1, row = -1;
    int first = 1, last = 0;
};

// The foreground, background and underline of an attribute on the
// monochrome display (IBM's rules): background 0 and foreground 0 show
// nothing; background 7 and foreground 0 are reverse video; foreground 1 on
// any background is underlined; all else is normal text on black; bit 3 is
// intensity for lit text.
struct Look {
    uint32_t foreground, background;
    bool underline;
};
inline Look monochrome_look(int attribute, Shades shades) {
    const int fg = attribute & 7, bg = (attribute >> 4) & 7;
    if (fg == 0 && bg == 0) {
        return {0, 0, false};
    }
    if (fg == 0 && bg == 7) {
        return {0, shades.normal, false};
    }
    return {(attribute & 8) != 0 ? shades.intense : shades.normal, 0, fg == 1};
}

// The picture: `cells` 80 a row (character low, attribute high), the font's
// 8 columns and, in a 9-dot cell, the eighth again for C0h to DFh; blinking
// characters (bit 7) show only their background while characters_on is
// false; the monochrome display underlines on its cell's 14th line; the
// cursor lights its lines whole in the cell's foreground.
inline std::vector<uint32_t> picture(const picture::Font& font, const std::vector<uint16_t>& cells,
                                     const Mode& mode, Shades shades, bool characters_on,
                                     const Cursor& cursor) {
    std::vector<uint32_t> out(static_cast<std::size_t>(mode.width * mode.height), 0);
    for (int y = 0; y < mode.height; ++y) {
        for (int x = 0; x < mode.width; ++x) {
            const int column = x / mode.cell_width, row = y / mode.cell_height;
            const int dot = x % mode.cell_width, line = y % mode.cell_height;
            if (row >= mode.rows || column >= 80) {
                continue;
            }
            const uint16_t cell = cells[static_cast<std::size_t>(row * 80 + column)];
            const int code = cell & 0xFF, attribute = cell >> 8;
            const Look look = mode.monochrome ? monochrome_look(attribute, shades)
                                              : Look{palette[attribute & 15],
                                                     palette[(attribute >> 4) & 7], false};
            const auto& glyph = font.glyphs[static_cast<std::size_t>(code)];
            const int source_dot = dot < 8 ? dot : (code >= 0xC0 && code <= 0xDF ? 7 : -1);
            bool lit = source_dot >= 0 &&
                       ((glyph[static_cast<std::size_t>(line)] >> (7 - source_dot)) & 1) != 0;
            if (look.underline && line == 13) {
                lit = true;
            }
            if ((attribute & 0x80) != 0 && !characters_on) {
                lit = false;
            }
            if (column == cursor.column && row == cursor.row && line >= cursor.first &&
                line <= cursor.last) {
                lit = true;
            }
            out[static_cast<std::size_t>(y * mode.width + x)] =
                lit ? look.foreground : look.background;
        }
    }
    return out;
}

}  // namespace reference
