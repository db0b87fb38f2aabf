// Which cells a frame sends, and the pictures scaled to the terminal's cells.
#include "host/pixels/frames.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace pixels {
// Rectangles in a failure's message as the cells they hold.
std::ostream& operator<<(std::ostream& os, const CellRect& r) {
    return os << r.columns << " x " << r.rows << " at " << r.column << "," << r.row;
}
}  // namespace pixels

namespace {

using pixels::CellRect;

// Looks from rows of text: one look a character, so that a changed
// character is a changed cell.
std::vector<uint32_t> looks_of(const std::vector<std::string>& rows) {
    std::vector<uint32_t> looks;
    for (const std::string& row : rows) {
        for (const char c : row) {
            looks.push_back(static_cast<uint8_t>(c));
        }
    }
    return looks;
}

std::vector<CellRect> changes(const std::vector<std::string>& before,
                              const std::vector<std::string>& after) {
    return pixels::changed_rectangles(looks_of(before), looks_of(after),
                                      static_cast<int>(before[0].size()),
                                      static_cast<int>(before.size()));
}

TEST(ChangedRectangles, AsTheCellsChanged) {
    const std::vector<std::string> blank(4, "..........");
    struct Case {
        const char* what;
        std::vector<std::string> after;
        std::vector<CellRect> rects;
    };
    const std::vector<Case> cases = {
        {"nothing changed, nothing sent", blank, {}},
        {"one cell, that cell alone",
         {"..........", "......x...", "..........", ".........."},
         {{6, 1, 1, 1}}},
        {"two cells two apart, one picture",
         {"..x..x....", "..........", "..........", ".........."},
         {{2, 0, 4, 1}}},
        {"two cells three apart, two",
         {"x...x.....", "..........", "..........", ".........."},
         {{0, 0, 1, 1}, {4, 0, 1, 1}}},
        {"a block, one picture",
         {"..........", ".xxxx.....", ".xxxx.....", ".xxxx....."},
         {{1, 1, 4, 3}}},
        {"blocks side by side, one each",
         {"xx......yy", "xx......yy", "..........", ".........."},
         {{0, 0, 2, 2}, {8, 0, 2, 2}}},
        {"a window's frame around unchanged cells: its rows, and its sides on their own",
         {"..........", ".+------+.", ".|......|.", ".+------+."},
         {{1, 1, 8, 1}, {1, 2, 1, 1}, {8, 2, 1, 1}, {1, 3, 8, 1}}},
        {"runs under a rectangle filling half of it, taken whole",
         {"xxxxxxxxxx", "xxx..x.xx.", "..........", ".........."},
         {{0, 0, 10, 2}}},
        {"a run crossing a rectangle's edge keeps the row its own",
         {"xxxxxx....", "xx...xxxxx", "..........", ".........."},
         {{0, 0, 6, 1}, {0, 1, 2, 1}, {5, 1, 5, 1}}},
        {"a wider row at most twice as wide takes the rectangle above",
         {"xxxxxx....", "xxxx.xxxxx", "..........", ".........."},
         {{0, 0, 10, 2}}},
        {"a narrower row under a row too narrow for it: a picture of its own",
         {"xxxxxxxxxx", "....x.....", "..........", ".........."},
         {{0, 0, 10, 1}, {4, 1, 1, 1}}},
        {"a wider row under a rectangle takes it with it",
         {"..........", "...xxxx...", "..xxxxxx..", ".........."},
         {{2, 1, 6, 2}}},
        {"every cell, the screen",
         {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx"},
         {{0, 0, 10, 4}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(changes(blank, c.after), c.rects) << c.what;
    }
}

TEST(ChangedRectangles, NeverOverlapping) {
    // Row 1's run would widen the first rectangle over the second: it starts
    // a picture of its own.
    const std::vector<CellRect> rects =
        changes({"............", "............"}, {"xxxxxx...xx.", "xxxxxxxxxx.."});
    EXPECT_EQ(rects, (std::vector<CellRect>{{0, 0, 6, 1}, {9, 0, 2, 1}, {0, 1, 10, 1}}));
    for (size_t i = 0; i < rects.size(); ++i) {
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const CellRect& a = rects[i];
            const CellRect& b = rects[j];
            EXPECT_FALSE(a.column < b.column + b.columns && b.column < a.column + a.columns &&
                         a.row < b.row + b.rows && b.row < a.row + a.rows)
                << i << " and " << j;
        }
    }
}

// A new size is the whole screen.
TEST(ChangedRectangles, NewSizeIsWhole) {
    EXPECT_EQ(pixels::changed_rectangles({}, std::vector<uint32_t>(80 * 25), 80, 25),
              (std::vector<CellRect>{{0, 0, 80, 25}}));
    EXPECT_EQ(pixels::changed_rectangles(std::vector<uint32_t>(80 * 25),
                                         std::vector<uint32_t>(80 * 50), 80, 50),
              (std::vector<CellRect>{{0, 0, 80, 50}}));
}

// Random changes on an 80 x 25 screen: every changed cell sent once, no
// unchanged cell sent unless it lies among changed ones.
TEST(ChangedRectangles, RandomCoveredOnce) {
    std::mt19937 random(25);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint32_t> before(80 * 25), after(80 * 25);
        int changed = 0;
        // Sparse cells, or blocks of them, as windows and the bar make.
        const unsigned odds = 2 + random() % 60;
        for (size_t i = 0; i < after.size(); ++i) {
            if (random() % odds == 0) {
                after[i] = 1;
                ++changed;
            }
        }
        std::vector<int> sent(after.size());
        int area = 0;
        for (const CellRect& r : pixels::changed_rectangles(before, after, 80, 25)) {
            ASSERT_GE(r.column, 0);
            ASSERT_GE(r.row, 0);
            ASSERT_LE(r.column + r.columns, 80);
            ASSERT_LE(r.row + r.rows, 25);
            for (int y = r.row; y < r.row + r.rows; ++y) {
                for (int x = r.column; x < r.column + r.columns; ++x) {
                    ++sent[static_cast<size_t>(y * 80 + x)];
                }
            }
            area += r.columns * r.rows;
        }
        for (size_t i = 0; i < after.size(); ++i) {
            ASSERT_LE(sent[i], 1) << "cell " << i << " sent twice, trial " << trial;
            ASSERT_TRUE(after[i] == before[i] || sent[i] == 1) << "cell " << i << " not sent";
        }
        // A run holds at most two unchanged cells for each changed one, and a
        // row taken into a rectangle is at least half its width.
        EXPECT_LE(area, changed * 6) << "trial " << trial;
    }
}

TEST(CellLooks, BlinkAndCursorOnlyTheirs) {
    const std::vector<uint16_t> cells = {0x0741, 0x8742, 0x0743, 0x0744};
    const pixels::CursorLook none;
    const pixels::CursorLook on_c{true, 2, 0, 14, 15};
    const auto on = pixels::cell_looks(cells.data(), 4, 1, none, true);
    const auto off = pixels::cell_looks(cells.data(), 4, 1, none, false);
    EXPECT_EQ(pixels::changed_rectangles(on, off, 4, 1), (std::vector<CellRect>{{1, 0, 1, 1}}))
        << "the blinking cell in its off phase";
    const auto cursor = pixels::cell_looks(cells.data(), 4, 1, on_c, true);
    EXPECT_EQ(pixels::changed_rectangles(on, cursor, 4, 1), (std::vector<CellRect>{{2, 0, 1, 1}}));
    pixels::CursorLook moved = on_c;
    moved.column = 3;
    EXPECT_EQ(pixels::changed_rectangles(cursor,
                                         pixels::cell_looks(cells.data(), 4, 1, moved, true), 4, 1),
              (std::vector<CellRect>{{2, 0, 2, 1}}));
    pixels::CursorLook top_line{true, 0, 0, 0, 0};
    EXPECT_NE(pixels::cell_looks(cells.data(), 4, 1, top_line, true)[0], on[0])
        << "a cursor of line 0 alone is still a cursor";
    pixels::CursorLook shape = on_c;
    shape.first = 0;
    EXPECT_NE(pixels::cell_looks(cells.data(), 4, 1, shape, true)[2], cursor[2]);
}

TEST(ScaleMap, WholeFactorsThenEvenSpread) {
    EXPECT_EQ(pixels::scale_map(9, 9), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(pixels::scale_map(3, 6), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(pixels::scale_map(4, 6), (std::vector<int>{0, 0, 1, 2, 2, 3}));
    EXPECT_EQ(pixels::scale_map(4, 3), (std::vector<int>{0, 1, 2}));
    for (const auto& [source, target] : {std::pair{9, 10}, std::pair{16, 20}, std::pair{9, 6},
                                         std::pair{16, 13}, std::pair{16, 37}}) {
        const std::vector<int> map = pixels::scale_map(source, target);
        ASSERT_EQ(map.size(), static_cast<size_t>(target));
        std::vector<int> count(static_cast<size_t>(source));
        for (size_t t = 0; t < map.size(); ++t) {
            ASSERT_GE(map[t], 0);
            ASSERT_LT(map[t], source);
            if (t > 0) {
                ASSERT_GE(map[t], map[t - 1]) << source << " to " << target;
            }
            ++count[static_cast<size_t>(map[t])];
        }
        for (const int c : count) {
            EXPECT_TRUE(c == target / source || c == target / source + 1)
                << source << " to " << target << ": " << c;
        }
    }
}

TEST(ScaledCells, EachCellScaledOnItsOwn) {
    // Two cells of 3 x 2: the first's left column red, the second all blue;
    // the screen's row below is green. The pixels are palette indices.
    const uint32_t r = 0xFF0000, b = 0x0000FF, w = 0xFFFFFF, g = 0x00FF00;
    std::array<uint32_t, pixels::max_colours> colours{};
    colours[1] = b;
    colours[2] = g;
    colours[4] = r;
    colours[15] = w;
    const std::vector<uint8_t> indices = {4, 15, 15, 1, 1, 1, 4, 15, 15, 1, 1, 1,
                                          2, 2,  2,  2, 2, 2, 2, 2,  2,  2, 2, 2};
    pixels::Picture p;
    ASSERT_TRUE(pixels::scaled_cells(indices, 6, {3, 2}, {0, 0, 2, 1}, {4, 3}, colours, p));
    ASSERT_EQ(p.width, 8);
    ASSERT_EQ(p.height, 3);
    // The picture's own palette, in the order its colours are first met.
    EXPECT_EQ(p.palette, (std::vector<uint32_t>{r, w, b}));
    std::string drawn;
    for (size_t i = 0; i < p.indices.size(); ++i) {
        const uint32_t c = p.palette[p.indices[i]];
        drawn += c == r ? 'r' : c == b ? 'b' : c == w ? 'w' : '?';
        if (i % 8 == 7) {
            drawn += '/';
        }
    }
    EXPECT_EQ(drawn, "rrwwbbbb/rrwwbbbb/rrwwbbbb/");
    ASSERT_TRUE(pixels::scaled_cells(indices, 6, {3, 2}, {1, 1, 1, 1}, {3, 2}, colours, p));
    EXPECT_EQ(p.palette, (std::vector<uint32_t>{g}));
    EXPECT_FALSE(pixels::scaled_cells(indices, 6, {3, 2}, {1, 1, 1, 2}, {3, 2}, colours, p))
        << "below the screen";
    EXPECT_FALSE(pixels::scaled_cells(indices, 6, {3, 2}, {2, 0, 1, 1}, {3, 2}, colours, p))
        << "right of it";
    // No terminal's cells: nothing is made (at 9999 x 9999 a screen would
    // be 2 x 10^11 pixels); the largest a terminal has is made.
    for (const pixels::CellSize cell : {pixels::CellSize{9999, 9999}, pixels::CellSize{65, 8},
                                        pixels::CellSize{8, 129}, pixels::CellSize{0, 8}}) {
        EXPECT_FALSE(pixels::scaled_cells(indices, 6, {3, 2}, {0, 0, 2, 1}, cell, colours, p))
            << cell.width << " x " << cell.height;
    }
    ASSERT_TRUE(pixels::scaled_cells(indices, 6, {3, 2}, {0, 0, 2, 1}, {64, 128}, colours, p));
    EXPECT_EQ(p.indices.size(), 2u * 64 * 128);
}

}  // namespace
