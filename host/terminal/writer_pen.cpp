// The writer's pen: the SGR that turns the terminal's pen into a cell's
// colours in the terminal's colour mode, the nearest colours where the mode
// has fewer than the adapter, and the mode a terminal is written in.
#include "host/terminal/colours.h"
#include "host/terminal/writer_parts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace terminal {
namespace {

void append_number(std::string& out, int n) {
    out += std::to_string(n);
}

bool eight_colours(ColourMode mode) {
    return mode == ColourMode::ansi8 || mode == ColourMode::bold_bright;
}

bool is_bold(int attribute, ColourMode mode) {
    return eight_colours(mode) && (attribute & 0x08) != 0;
}

int colour_distance(uint32_t a, uint32_t b) {
    const int dr = static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF);
    const int dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// The foreground an attribute shows in: with 8 colours a bright colour is its
// dim half (and bold), and where that is the background's colour although the
// PC's two differ, the colour nearest it that is not the background, so no
// text vanishes into its own background.
int shown_foreground(int attribute, ColourMode mode) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    if (mode != ColourMode::ansi8 || (fg & 7) != bg || fg == bg) {
        return fg;
    }
    int best = -1;
    for (int c = 0; c < 8; ++c) {
        if (c != bg &&
            (best < 0 ||
             colour_distance(console::palette_rgb(c), console::palette_rgb(fg)) <
                 colour_distance(console::palette_rgb(best), console::palette_rgb(fg)))) {
            best = c;
        }
    }
    return best | (fg & 8);
}

}  // namespace

ColourMode colour_mode_for(const char* colorterm, int terminfo_colours, const char* xterm_version,
                           const char* term) {
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourMode::truecolor;
    }
    int patch = 0;
    if (xterm_version != nullptr && std::sscanf(xterm_version, "XTerm(%d)", &patch) == 1 &&
        patch >= 331) {
        return ColourMode::truecolor;
    }
    if (terminfo_colours >= 256) {
        return ColourMode::cube256;
    }
    if (terminfo_colours >= 16) {
        return ColourMode::ansi16;
    }
    const std::string_view name = term != nullptr ? term : "";
    for (const std::string_view family : {"xterm", "rxvt", "screen", "tmux"}) {
        if (terminfo_colours >= 8 && name.starts_with(family)) {
            return ColourMode::ansi16;
        }
    }
    return ColourMode::ansi8;
}

int cube_index(uint32_t rgb) {
    auto nearest = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(cube_levels[static_cast<size_t>(i)] - v) <
                std::abs(cube_levels[static_cast<size_t>(best)] - v)) {
                best = i;
            }
        }
        return best;
    };
    return 16 + 36 * nearest(static_cast<int>(rgb >> 16)) +
           6 * nearest(static_cast<int>((rgb >> 8) & 0xFF)) + nearest(static_cast<int>(rgb & 0xFF));
}

uint32_t cube_rgb(int index) {
    const int i = index - 16;
    return static_cast<uint32_t>(cube_levels[i / 36]) << 16 |
           static_cast<uint32_t>(cube_levels[i / 6 % 6]) << 8 |
           static_cast<uint32_t>(cube_levels[i % 6]);
}

int cell_pen(int attribute, bool monochrome, console::Phosphor phosphor) {
    const console::CellLook look =
        console::cell_look(static_cast<uint8_t>(attribute), monochrome, phosphor);
    return look.foreground | look.background << 4 | (look.blink ? 0x80 : 0) |
           (look.underline ? 0x100 : 0);
}

void append_colour(std::string& out, bool foreground, int colour, ColourMode mode) {
    switch (mode) {
        case ColourMode::truecolor: {
            uint32_t rgb = console::palette_rgb(colour);
            // Where the 256-colour cube holds the colour exactly (black and
            // white), its index is the shorter form: the cube's entries are
            // the same in every terminal that takes direct colour, unlike the
            // first sixteen, which themes set.
            if (const int index = cube_index(rgb); cube_rgb(index) == rgb) {
                out += foreground ? "38;5;" : "48;5;";
                append_number(out, index);
                break;
            }
            out += foreground ? "38;2;" : "48;2;";
            append_number(out, static_cast<int>(rgb >> 16));
            out += ';';
            append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
            out += ';';
            append_number(out, static_cast<int>(rgb & 0xFF));
            break;
        }
        case ColourMode::cube256:
            out += foreground ? "38;5;" : "48;5;";
            append_number(out, cube_index(console::palette_rgb(colour)));
            break;
        case ColourMode::ansi16:
            if (colour >= 8) {
                append_number(
                    out, (foreground ? 90 : 100) + pc_ansi_order[static_cast<size_t>(colour - 8)]);
            } else {
                append_number(out,
                              (foreground ? 30 : 40) + pc_ansi_order[static_cast<size_t>(colour)]);
            }
            break;
        case ColourMode::ansi8:
        case ColourMode::bold_bright:
            append_number(out,
                          (foreground ? 30 : 40) + pc_ansi_order[static_cast<size_t>(colour & 7)]);
            break;
    }
}

void append_pen(std::string& out, int pen, int attribute, ColourMode mode) {
    if (pen == attribute) {
        return;
    }
    const int fg = shown_foreground(attribute, mode);
    const int bg = (attribute >> 4) & 0x07;
    const bool blink = (attribute & 0x80) != 0;
    const bool bold = is_bold(attribute, mode);
    const bool known = pen >= 0;
    const int pen_fg = known ? shown_foreground(pen, mode) : -1;
    const bool pen_bold = known && is_bold(pen, mode);
    const bool pen_blink = known && (pen & 0x80) != 0;
    std::string parts;
    const auto part = [&](std::string_view text) {
        if (!parts.empty()) {
            parts += ';';
        }
        parts += text;
    };
    if (!known) {
        part("0");
    }
    if (bold != pen_bold && (bold || known)) {
        part(bold ? "1" : "22");
    }
    const bool same_fg =
        eight_colours(mode) ? known && (pen_fg & 7) == (fg & 7) : known && pen_fg == fg;
    if (!same_fg) {
        std::string colour;
        append_colour(colour, true, eight_colours(mode) ? fg & 7 : fg, mode);
        part(colour);
    }
    if (!known || ((pen >> 4) & 0x07) != bg) {
        std::string colour;
        append_colour(colour, false, bg, mode);
        part(colour);
    }
    if (blink != pen_blink && (blink || known)) {
        part(blink ? "5" : "25");
    }
    const bool underline = (attribute & 0x100) != 0;
    const bool pen_underline = known && (pen & 0x100) != 0;
    if (underline != pen_underline && (underline || known)) {
        part(underline ? "4" : "24");
    }
    if (!parts.empty()) {
        out += "\x1b[" + parts + "m";
    }
}

}  // namespace terminal
