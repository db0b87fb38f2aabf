// A fresh machine with the toolkit started, and pictures of parts of the
// screen for the window and frame tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console/services.h"
#include "host/virtual/virtual_host.h"
#include "screen/output.h"
#include "tests/support/toolkit.h"
#include "windows/popup.h"
#include "windows/store.h"

namespace fixture {

inline void start(console::MachineSettings settings = {}) {
    support::start_toolkit(settings);
}

// Columns c1..c2 of rows r1..r2 as glyphs, one line per row.
inline std::string cells(int c1, int r1, int c2, int r2) {
    return virtual_host::region_text(c1, r1, c2, r2);
}

using Legend = std::vector<std::pair<uint8_t, char>>;

// The same cells' attributes, each as its letter in the legend ('?' for others).
inline std::string attrs(int c1, int r1, int c2, int r2, const Legend& legend) {
    return virtual_host::region_attributes(c1, r1, c2, r2, legend);
}

// Every cell of the screen, character and attribute, for "nothing changed"
// checks; compared with same_screen, which names the first cell that differs.
struct Snapshot {
    std::vector<std::pair<uint8_t, uint8_t>> cells;
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot() {
    Snapshot s;
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            s.cells.emplace_back(virtual_host::char_at(c, r), virtual_host::attribute_at(c, r));
        }
    }
    return s;
}

inline std::string same_screen(const Snapshot& expected) {
    const Snapshot now = snapshot();
    for (std::size_t i = 0; i < now.cells.size(); ++i) {
        if (now.cells[i] != expected.cells[i]) {
            return "cell (" + std::to_string(i % 80 + 1) + ", " + std::to_string(i / 80 + 1) +
                   ") is " + std::to_string(now.cells[i].first) + "/" +
                   std::to_string(now.cells[i].second) + ", was " +
                   std::to_string(expected.cells[i].first) + "/" +
                   std::to_string(expected.cells[i].second);
        }
    }
    return "same";
}

// A background that differs in every row and column, so a misplaced cell shows.
inline void pattern() {
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const char ch = static_cast<char>('a' + (c + r) % 26);
            screen::put_text(static_cast<uint8_t>(c), static_cast<uint8_t>(r),
                             static_cast<uint8_t>(0x10 + r % 8), std::string(1, ch));
        }
    }
}

}  // namespace fixture
