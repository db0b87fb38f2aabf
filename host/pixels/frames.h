// Which of the PC's cells a frame sends as pictures, and the pictures made at
// the terminal's cell size. Pure.
//
// A cell's look is everything that decides its pixels: its character and
// attribute, whether its blink shows it now, and the cursor's lines drawn on
// it. A frame sends the rectangles that hold the cells whose look changed,
// never more than those cells and the few unchanged ones between them that
// are cheaper to send than to start another picture; one changed cell is
// one cell's picture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/pixels/picture.h"

namespace pixels {

struct CellRect {
    int column = 0, row = 0;  // 0-based, the top left cell
    int columns = 0, rows = 0;
    bool operator==(const CellRect&) const = default;
};

// The cursor as the adapter draws it on its cell now: scan lines first to
// last (of the adapter's cell), drawn only while shown and in its on phase.
struct CursorLook {
    bool drawn = false;
    int column = 0, row = 0;
    int first = 0, last = 0;
};

// One look a cell: the cell word (character low, attribute high), bit 16 set
// while a blinking cell is in its off phase, the cursor's lines above that.
std::vector<uint32_t> cell_looks(const uint16_t* cells, int columns, int rows,
                                 const CursorLook& cursor, bool characters_on);

// Unchanged cells between two changed ones of a row that are sent with them
// rather than parting them into two pictures.
constexpr int joined_gap_cells = 2;

// The rectangles of changed looks, top to bottom, none overlapping another,
// every changed cell in one of them. Looks of another size (a change of rows)
// change every cell: the whole screen is one rectangle.
std::vector<CellRect> changed_rectangles(const std::vector<uint32_t>& before,
                                         const std::vector<uint32_t>& after, int columns, int rows);

// Nearest-neighbour along one axis: for each of `target` pixels the source
// pixel (0 to source - 1) it shows. Each source pixel gets target / source
// pixels or one more, the extra ones spread evenly; a whole factor repeats
// each source pixel that many times.
std::vector<int> scale_map(int source, int target);

// Cell sizes in pixels: the adapter's, and the terminal's.
struct CellSize {
    int width = 0, height = 0;
    bool operator==(const CellSize&) const = default;
};

// The largest cell a terminal's font has (a large font on a 4K screen is
// some 30 x 60): a terminal that says its cells are larger says what no
// terminal is, and no picture is made at that size.
constexpr CellSize largest_terminal_cell{64, 128};
bool is_terminal_cell(CellSize cell);  // within 1 x 1 to largest_terminal_cell

// The cells of `rect` from the rendered screen (a palette index a pixel, a
// row of `stride` pixels, cells of `source`; `colours` the palette, as
// 0xRRGGBB), each cell scaled to `target` on its own so that the picture
// lies on the terminal's cells exactly, its palette the colours it holds in
// the order they are first met. False when the cells lie outside the pixels,
// or target is no terminal's cell (is_terminal_cell).
bool scaled_cells(const std::vector<uint8_t>& indices, int stride, CellSize source,
                  const CellRect& rect, CellSize target,
                  const std::array<uint32_t, max_colours>& colours, Picture& picture);

}  // namespace pixels
