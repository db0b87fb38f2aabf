#include "host/terminal/pictures.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "console/display.h"
#include "console/seam.h"
#include "host/pixels/kitty.h"
#include "host/pixels/sixel.h"
#include "host/terminal/line.h"
#include "host/terminal/modes.h"
#include "host/terminal/state.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// The PC's sixteen colours, as the pictures' palettes take them.
const std::array<uint32_t, pixels::max_colours>& pc_palette() {
    static const std::array<uint32_t, pixels::max_colours> colours = [] {
        std::array<uint32_t, pixels::max_colours> c{};
        for (int i = 0; i < pixels::max_colours; ++i) {
            c[static_cast<size_t>(i)] = console::palette_rgb(i);
        }
        return c;
    }();
    return colours;
}

// What the kitty terminal is left to keep for pictures placed again: far
// below its own quota, so that it never drops one that is still placed.
constexpr int64_t kept_pixel_budget = 32 * 1024 * 1024;
constexpr size_t kept_picture_budget = 1024;

std::string cursor_to(int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

bool contains(const pixels::CellRect& outer, const pixels::CellRect& inner) {
    return inner.column >= outer.column && inner.row >= outer.row &&
           inner.column + inner.columns <= outer.column + outer.columns &&
           inner.row + inner.rows <= outer.row + outer.rows;
}

std::vector<uint32_t> looks_in(const picture::PcPicture& pc, const pixels::CellRect& r) {
    std::vector<uint32_t> looks;
    looks.reserve(static_cast<size_t>(r.columns) * static_cast<size_t>(r.rows));
    for (int row = r.row; row < r.row + r.rows; ++row) {
        const auto from = pc.looks.begin() + row * pc.columns + r.column;
        looks.insert(looks.end(), from, from + r.columns);
    }
    return looks;
}

// Placements the new one covers whole are deleted: the terminal draws them
// no more, and a kept picture without placements may be let go.
void forget_covered(Pictures& p, const pixels::CellRect& cells, std::string& out) {
    std::erase_if(p.placed, [&](const Placed& placed) {
        if (!contains(cells, placed.cells)) {
            return false;
        }
        out += pixels::delete_kitty_placement(placed.id, placed.placement);
        return true;
    });
}

// Kept pictures beyond the budget, the least recently used first, let go
// where nothing shows them.
void let_go_of_old(Pictures& p, std::string& out) {
    while (p.kept.size() > kept_picture_budget || p.kept_pixels > kept_pixel_budget) {
        auto oldest = p.kept.end();
        for (auto k = p.kept.begin(); k != p.kept.end(); ++k) {
            const bool placed = std::any_of(p.placed.begin(), p.placed.end(),
                                            [&](const Placed& pl) { return pl.id == k->id; });
            if (!placed && (oldest == p.kept.end() || k->used < oldest->used)) {
                oldest = k;
            }
        }
        if (oldest == p.kept.end()) {
            return;
        }
        out += pixels::delete_kitty_image(oldest->id);
        p.kept_pixels -= oldest->pixel_count;
        p.kept.erase(oldest);
    }
}

// One rectangle of cells through the kitty protocol: placed again where the
// terminal keeps a picture of those very cells, transmitted otherwise. Each
// placement lies above every one before it (its z is its number): a picture
// placed again has an older id than those it must cover.
void send_kitty(Pictures& p, const pixels::CellRect& cells, std::string& out) {
    std::vector<uint32_t> looks = looks_in(p.pc, cells);
    forget_covered(p, cells, out);
    const uint32_t placement = p.next_id++;
    for (KeptPicture& k : p.kept) {
        if (k.columns == cells.columns && k.rows == cells.rows && k.looks == looks) {
            k.used = p.frame;
            out += pixels::place_kitty(k.id, placement, static_cast<int32_t>(placement));
            p.placed.push_back({k.id, placement, cells});
            return;
        }
    }
    pixels::Picture picture;
    if (!pixels::scaled_cells(p.pc.indices, p.pc.width, p.pc.cell, cells, p.terminal_cell,
                              pc_palette(), picture)) {
        return;
    }
    // A PNG of the picture's palette: a quarter of the RGB bytes to deflate.
    pixels::KittyImage image;
    image.format = pixels::KittyFormat::png;
    image.id = p.next_id++;
    image.placement = placement;
    image.z = static_cast<int32_t>(placement);
    out += pixels::encode_kitty(picture, image);
    const int64_t count = static_cast<int64_t>(picture.width) * picture.height;
    p.kept.push_back({image.id, cells.columns, cells.rows, std::move(looks), p.frame, count});
    p.kept_pixels += count;
    p.placed.push_back({image.id, placement, cells});
}

void send_sixel(const Pictures& p, const pixels::CellRect& cells, std::string& out) {
    pixels::Picture picture;
    if (pixels::scaled_cells(p.pc.indices, p.pc.width, p.pc.cell, cells, p.terminal_cell,
                             pc_palette(), picture)) {
        out += pixels::encode_sixel(picture);
    }
}

// Every picture off the terminal, and what it keeps of them let go (those
// placed no more too, which deleting the placements on the screen leaves);
// the ids start again.
void clear_pictures(Pictures& p, std::string& out) {
    if (p.protocol == PictureProtocol::kitty) {
        for (const KeptPicture& k : p.kept) {
            out += pixels::delete_kitty_image(k.id);
        }
        out += pixels::delete_all_kitty();
    }
    p.next_id = 1;
    p.placed.clear();
    p.kept.clear();
    p.kept_pixels = 0;
}

}  // namespace

void decide_pictures() {
    Pictures& p = term.pictures;
    if (p.draw == nullptr || p.decided || !term.answers.complete) {
        return;
    }
    p.decided = true;
    p.offered = term.answers.kitty_graphics ? PictureProtocol::kitty
                : term.answers.sixel        ? PictureProtocol::sixel
                                            : PictureProtocol::none;
    p.terminal_cell = {term.answers.cell_width, term.answers.cell_height};
    if ((p.terminal_cell.width <= 0 || p.terminal_cell.height <= 0) &&
        term.window_pixel_width > 0 && term.window_pixel_height > 0) {
        p.terminal_cell = {term.window_pixel_width / term.columns,
                           term.window_pixel_height / term.rows};
    }
    if (p.offered == PictureProtocol::none || p.terminal_cell.width <= 0 ||
        p.terminal_cell.height <= 0) {
        return;
    }
    if (!pixels::is_terminal_cell(p.terminal_cell)) {
        p.refused_cell = p.terminal_cell;
        return;
    }
    p.protocol = p.offered;
    set_leave_pictures();
}

bool note_cell_size() {
    Pictures& p = term.pictures;
    const pixels::CellSize said{term.answers.cell_width, term.answers.cell_height};
    if (p.protocol == PictureProtocol::none || said.width <= 0 || said.height <= 0 ||
        said == p.terminal_cell) {
        return false;
    }
    if (!pixels::is_terminal_cell(said)) {
        // Text from now on, whole, as for a drawing that fails.
        std::string out;
        clear_pictures(p, out);
        write_framed(out);
        p.protocol = PictureProtocol::none;
        p.refused_cell = said;
        p.shown = false;
        term.shown.valid = false;
        return true;
    }
    p.terminal_cell = said;
    p.shown = false;
    return true;
}

void set_pictures_aside() {
    Pictures& p = term.pictures;
    if (!p.shown) {
        return;
    }
    std::string out;
    clear_pictures(p, out);
    write_framed(out);
    p.shown = false;
    term.shown.valid = false;
}

bool present_pictures(bool force) {
    Pictures& p = term.pictures;
    if (p.protocol == PictureProtocol::none) {
        return false;
    }
    if (!p.draw(host::now_us(), p.pc)) {
        // It cannot draw (the font unreadable): text from now on, whole.
        std::string out;
        clear_pictures(p, out);
        write_framed(out);
        p.protocol = PictureProtocol::none;
        p.undrawable = true;
        p.shown = false;
        term.shown.valid = false;
        return false;
    }
    std::string out;
    if (term.columns < p.pc.columns || term.rows < p.pc.rows) {
        if (p.shown) {
            // The text writer shows the size notice, whole.
            p.shown = false;
            term.shown.valid = false;
            clear_pictures(p, out);
            write_framed(out);
        }
        return false;
    }
    ++p.frame;
    // Ids (and the heights made of them) far from running out, or sent whole.
    const bool whole = force || !p.shown || p.shown_columns != term.columns ||
                       p.shown_rows != term.rows || p.shown_looks.size() != p.pc.looks.size() ||
                       p.next_id > (1U << 30);
    std::vector<pixels::CellRect> rects;
    if (whole) {
        // The terminal's cursor hidden (the PC's is in the pictures), the
        // margins black, and the terminal's cells asked again: a resize
        // may have come with another font.
        out += "\x1b[?25l\x1b[0;40m\x1b[2J\x1b[0m";
        if (force) {
            out += "\x1b[16t";
        }
        clear_pictures(p, out);
        term.shown.valid = false;
        rects.push_back({0, 0, p.pc.columns, p.pc.rows});
    } else {
        rects = pixels::changed_rectangles(p.shown_looks, p.pc.looks, p.pc.columns, p.pc.rows);
    }
    const int left = (term.columns - p.pc.columns) / 2;
    const int top = (term.rows - p.pc.rows) / 2;
    // A sixel image whose foot is on the terminal's last row moves the
    // cursor below it, which scrolls the screen a row (xterm, as the VT340
    // did): the screen is scrolled back (SD) and the top row, lost, drawn
    // again after the rest. xterm.js's image add-on scrolls nothing.
    bool scrolled = false;
    for (const pixels::CellRect& cells : rects) {
        out += cursor_to(top + cells.row, left + cells.column);
        if (p.protocol == PictureProtocol::kitty) {
            send_kitty(p, cells, out);
        } else {
            send_sixel(p, cells, out);
            if (term.profile.sixel_scrolls_at_bottom && top + cells.row + cells.rows == term.rows) {
                out += "\x1b[T";
                scrolled = true;
            }
        }
    }
    if (scrolled && top == 0) {
        out += cursor_to(0, left);
        send_sixel(p, {0, 0, p.pc.columns, 1}, out);
    }
    if (p.protocol == PictureProtocol::kitty) {
        let_go_of_old(p, out);
    }
    p.shown = true;
    p.shown_looks = p.pc.looks;
    p.shown_columns = term.columns;
    p.shown_rows = term.rows;
    if (!out.empty()) {
        write_framed(std::string(synchronized_output.on) + out +
                     std::string(synchronized_output.off));
    }
    return true;
}

int64_t pictures_deadline() {
    const Pictures& p = term.pictures;
    return p.protocol != PictureProtocol::none && p.shown ? p.pc.next_change_us : host::forever;
}

std::string pictures_note() {
    const Pictures& p = term.pictures;
    if (p.draw == nullptr || p.protocol != PictureProtocol::none) {
        return {};
    }
    if (!p.decided) {
        return "tarnwell: the terminal did not answer whether it shows pictures: the PC was shown "
               "in text";
    }
    if (p.refused_cell.width > 0) {
        return "tarnwell: the terminal said its cells are " + std::to_string(p.refused_cell.width) +
               " x " + std::to_string(p.refused_cell.height) +
               " pixels, larger than a terminal's (" +
               std::to_string(pixels::largest_terminal_cell.width) + " x " +
               std::to_string(pixels::largest_terminal_cell.height) +
               " at most): the PC was shown in text";
    }
    if (p.undrawable) {
        return "tarnwell: the PC's pixels could not be drawn: the PC was shown in text";
    }
    if (p.offered == PictureProtocol::none) {
        return "tarnwell: the terminal takes neither the kitty graphics protocol nor sixel: the PC "
               "was shown in text";
    }
    return "tarnwell: the terminal did not say how large its cells are: the PC was shown in text";
}

}  // namespace terminal
