#include "host/pixels/frames.h"

#include <algorithm>
#include <cstddef>

namespace pixels {

namespace {

constexpr uint32_t blinked_off = 1U << 16;
constexpr int cursor_shift = 17;

struct Run {
    int first = 0, last = 0;  // columns, inclusive
};

// A row's changed cells as runs, those parted by no more than the joined gap
// made one.
std::vector<Run> changed_runs(const uint32_t* before, const uint32_t* after, int columns) {
    std::vector<Run> runs;
    for (int column = 0; column < columns; ++column) {
        if (before[column] == after[column]) {
            continue;
        }
        if (!runs.empty() && column - runs.back().last - 1 <= joined_gap_cells) {
            runs.back().last = column;
        } else {
            runs.push_back({column, column});
        }
    }
    return runs;
}

bool overlap(const CellRect& a, const CellRect& b) {
    return a.column < b.column + b.columns && b.column < a.column + a.columns &&
           a.row < b.row + b.rows && b.row < a.row + a.rows;
}

// A rectangle ending on the row above takes the row's runs under it when
// they fill at least half its width and none crosses its edges (the rest of
// its row is sent unchanged). It takes a run around it, at most twice its
// width, as a wider rectangle where that overlaps no other.
bool extend(std::vector<CellRect>& rects, size_t which, const std::vector<Run>& runs,
            std::vector<bool>& taken, size_t run_index) {
    CellRect& r = rects[which];
    const int first = r.column, last = r.column + r.columns - 1;
    const Run& run = runs[run_index];
    const int length = run.last - run.first + 1;
    if (run.first >= first && run.last <= last) {
        int inside = 0;
        for (const Run& other : runs) {
            if (other.last < first || other.first > last) {
                continue;
            }
            if (other.first < first || other.last > last) {
                return false;
            }
            inside += other.last - other.first + 1;
        }
        if (inside * 2 < r.columns) {
            return false;
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            taken[i] = taken[i] || (runs[i].first >= first && runs[i].last <= last);
        }
        ++r.rows;
        return true;
    }
    if (run.first <= first && run.last >= last && r.columns * 2 >= length) {
        const CellRect wider{run.first, r.row, length, r.rows + 1};
        for (size_t i = 0; i < rects.size(); ++i) {
            if (i != which && overlap(rects[i], wider)) {
                return false;
            }
        }
        r = wider;
        taken[run_index] = true;
        return true;
    }
    return false;
}

}  // namespace

std::vector<uint32_t> cell_looks(const uint16_t* cells, int columns, int rows,
                                 const CursorLook& cursor, bool characters_on) {
    std::vector<uint32_t> looks(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (size_t i = 0; i < looks.size(); ++i) {
        looks[i] = cells[i];
        if ((cells[i] & 0x8000) != 0 && !characters_on) {
            looks[i] |= blinked_off;
        }
    }
    if (cursor.drawn && cursor.column >= 0 && cursor.column < columns && cursor.row >= 0 &&
        cursor.row < rows) {
        // The lines, each below 32, and one more bit so that a cursor on
        // line 0 alone differs from none.
        const auto lines =
            static_cast<uint32_t>(1 | (cursor.first & 31) << 1 | (cursor.last & 31) << 6);
        looks[static_cast<size_t>(cursor.row * columns + cursor.column)] |= lines << cursor_shift;
    }
    return looks;
}

std::vector<CellRect> changed_rectangles(const std::vector<uint32_t>& before,
                                         const std::vector<uint32_t>& after, int columns,
                                         int rows) {
    const auto cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    if (columns <= 0 || rows <= 0 || after.size() != cells) {
        return {};
    }
    if (before.size() != cells) {
        return {{0, 0, columns, rows}};
    }
    std::vector<CellRect> rects;
    for (int row = 0; row < rows; ++row) {
        const size_t at = static_cast<size_t>(row) * static_cast<size_t>(columns);
        const std::vector<Run> runs = changed_runs(&before[at], &after[at], columns);
        std::vector<bool> taken(runs.size());
        const size_t open = rects.size();
        for (size_t r = 0; r < runs.size(); ++r) {
            for (size_t i = 0; i < open && !taken[r]; ++i) {
                if (rects[i].row + rects[i].rows == row) {
                    extend(rects, i, runs, taken, r);
                }
            }
            if (!taken[r]) {
                rects.push_back({runs[r].first, row, runs[r].last - runs[r].first + 1, 1});
                taken[r] = true;
            }
        }
    }
    return rects;
}

std::vector<int> scale_map(int source, int target) {
    std::vector<int> map(static_cast<size_t>(std::max(target, 0)));
    for (int t = 0; t < target; ++t) {
        map[static_cast<size_t>(t)] = source <= 0 ? 0 : t * source / target;
    }
    return map;
}

bool is_terminal_cell(CellSize cell) {
    return cell.width > 0 && cell.height > 0 && cell.width <= largest_terminal_cell.width &&
           cell.height <= largest_terminal_cell.height;
}

bool scaled_cells(const std::vector<uint8_t>& indices, int stride, CellSize source,
                  const CellRect& rect, CellSize target,
                  const std::array<uint32_t, max_colours>& colours, Picture& picture) {
    if (source.width <= 0 || source.height <= 0 || !is_terminal_cell(target) || rect.column < 0 ||
        rect.row < 0 || rect.columns <= 0 || rect.rows <= 0 ||
        (rect.column + rect.columns) * source.width > stride ||
        static_cast<size_t>((rect.row + rect.rows) * source.height) * static_cast<size_t>(stride) >
            indices.size()) {
        return false;
    }
    const std::vector<int> across = scale_map(source.width, target.width);
    const std::vector<int> down = scale_map(source.height, target.height);
    const int width = rect.columns * target.width, height = rect.rows * target.height;
    // The source column of every column of the picture, once.
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        columns[static_cast<size_t>(x)] = (rect.column + x / target.width) * source.width +
                                          across[static_cast<size_t>(x % target.width)];
    }
    picture.width = width;
    picture.height = height;
    picture.palette.clear();
    picture.indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Each palette index of the screen's, as the picture's own (-1: not met yet).
    std::array<int, max_colours> own;
    own.fill(-1);
    uint8_t* out = picture.indices.data();
    for (int y = 0; y < height; ++y) {
        const int source_y = (rect.row + y / target.height) * source.height +
                             down[static_cast<size_t>(y % target.height)];
        const uint8_t* line = &indices[static_cast<size_t>(source_y) * static_cast<size_t>(stride)];
        for (const int x : columns) {
            const size_t index = line[x] & (max_colours - 1);
            if (own[index] < 0) {
                own[index] = static_cast<int>(picture.palette.size());
                picture.palette.push_back(colours[index] & 0xFFFFFF);
            }
            *out++ = static_cast<uint8_t>(own[index]);
        }
    }
    return true;
}

}  // namespace pixels
