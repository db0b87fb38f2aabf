// Partial restores of a slot and the wipes of the quit effect.
#include "windows/wipe.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture.h"

namespace {

using fixture::cells;
using fixture::snapshot;
using windows::WipeStep;

// Slot 1 holds the pattern; the screen then shows blanks.
void saved_pattern() {
    fixture::start();
    fixture::pattern();
    windows::save_screen(1);
    screen::clear_region(1, 1, 80, 25, 7, 0);
}

// What slot 1 holds at (column, row): the pattern's character.
char slot_char(int c, int r) {
    return static_cast<char>('a' + (c + r) % 26);
}

std::string slot_row(int c1, int c2, int r) {
    std::string out;
    for (int c = c1; c <= c2; ++c) {
        out += slot_char(c, r);
    }
    return out;
}

TEST(RestorePart, CopiesTheRectangle) {
    saved_pattern();
    windows::set_cursor_position(3, 4);
    windows::last_error = 5;
    windows::restore_screen_part(1, 1, 1, 10, 2, 31, 12);
    EXPECT_EQ(windows::last_error, 0);
    EXPECT_EQ(cells(30, 11, 41, 14),
              "            \n"
              " " +
                  slot_row(1, 10, 1) +
                  " \n"
                  " " +
                  slot_row(1, 10, 2) +
                  " \n"
                  "            \n");
    EXPECT_EQ(virtual_host::attribute_at(31, 12), 0x11);
    EXPECT_EQ(console::cursor_column(), 2) << "the cursor stays";
    EXPECT_EQ(console::cursor_row(), 3);
}

TEST(RestorePart, OutsideBringsNothing) {
    saved_pattern();
    const uint64_t writes = console::video_write_count();
    // Rows 0 and 26 to 255 lie outside the slot's 25 rows.
    windows::restore_screen_part(1, 1, 0, 80, 0, 1, 1);
    windows::restore_screen_part(1, 1, 26, 80, 255, 1, 1);
    EXPECT_EQ(console::video_write_count(), writes);
    // A wrong-way run of 247 cells from row 25 stops at the image's end.
    windows::restore_screen_part(1, 20, 25, 10, 25, 1, 1);
    EXPECT_EQ(console::video_write_count() - writes, 61u);
}

TEST(Wipe, StepsOfEachType) {
    struct Case {
        uint8_t type, x1, y1, x2, y2;
        std::size_t count;
        std::vector<WipeStep> first;
        uint16_t pause_ms;
    };
    const Case cases[] = {
        // Rises from the bottom: the slot's top row shown in the bottom row first.
        {0, 41, 1, 80, 13, 13, {{41, 1, 80, 1, 41, 13}, {41, 1, 80, 2, 41, 12}}, 50},
        // Slides down: the slot's row 13 in row 1 first, then rows 12 and 13.
        {1, 1, 1, 40, 13, 13, {{1, 13, 40, 13, 1, 1}, {1, 12, 40, 13, 1, 1}}, 50},
        // From the right: the slot's column 1 in column 40 first.
        {2, 1, 1, 40, 13, 40, {{1, 1, 1, 13, 40, 1}, {1, 1, 2, 13, 39, 1}}, 0},
        // From the left: the slot's column 40 in column 1 first.
        {3, 1, 1, 40, 13, 40, {{40, 1, 40, 13, 1, 1}, {39, 1, 40, 13, 1, 1}}, 0},
        {0, 1, 5, 80, 5, 1, {{1, 5, 80, 5, 1, 5}}, 50},
        {4, 1, 1, 40, 13, 0, {}, 0},
        {1, 1, 9, 40, 8, 0, {}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int{c.type});
        const auto steps = windows::wipe_steps(c.type, c.x1, c.y1, c.x2, c.y2);
        ASSERT_EQ(steps.size(), c.count);
        for (std::size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(steps[i], c.first[i]) << "step " << i + 1;
        }
        if (!steps.empty()) {
            EXPECT_EQ(steps.back(), (WipeStep{c.x1, c.y1, c.x2, c.y2, c.x1, c.y1}))
                << "the last step is the whole rectangle in place";
        }
        EXPECT_EQ(windows::wipe_pause_ms(c.type), c.pause_ms);
    }
}

// Rows 1 to 13 of columns 1 to 40, each as the letter of the slot's row it
// shows (a for row 1), "." for a blank row, "?" for anything else.
std::string rows_shown() {
    std::string out;
    for (int r = 1; r <= 13; ++r) {
        const std::string now = cells(1, r, 40, r);
        char shown = now == std::string(40, ' ') + "\n" ? '.' : '?';
        for (int saved = 1; saved <= 25; ++saved) {
            if (now == slot_row(1, 40, saved) + "\n") {
                shown = static_cast<char>('a' + saved - 1);
            }
        }
        out += shown;
    }
    return out;
}

TEST(Wipe, RowStepsOfFiftyMs) {
    struct Case {
        uint8_t type;
        std::vector<std::pair<int64_t, std::string>> shown;  // from the wipe's start
    };
    const Case cases[] = {
        // Slides down from the top edge: the slot's row 13 in row 1 first.
        {1,
         {{0, "m............"},
          {50'000, "lm..........."},
          {100'000, "klm.........."},
          {600'000, "abcdefghijklm"}}},
        // Rises from the bottom edge: the slot's row 1 in row 13 first.
        {0,
         {{0, "............a"},
          {50'000, "...........ab"},
          {100'000, "..........abc"},
          {600'000, "abcdefghijklm"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int{c.type});
        saved_pattern();
        const int64_t t0 = virtual_host::now_us();
        std::map<int64_t, std::string> shown;
        virtual_host::on_present([&] { shown[virtual_host::now_us() - t0] = rows_shown(); });
        windows::wipe_restore(1, c.type, 1, 1, 40, 13);
        virtual_host::on_present(nullptr);
        EXPECT_EQ(shown.size(), 13u) << "one picture a step";
        for (const auto& [at, rows] : c.shown) {
            EXPECT_EQ(shown[at], rows) << at / 1000 << " ms";
        }
        EXPECT_EQ(virtual_host::now_us() - t0, 650'000);
    }

    // Columns come in without a pause: the first step from the right edge
    // shows the slot's column 1 in column 40.
    saved_pattern();
    const WipeStep s = windows::wipe_steps(2, 1, 1, 40, 13)[0];
    windows::restore_screen_part(1, s.x1, s.y1, s.x2, s.y2, s.dest_x, s.dest_y);
    EXPECT_EQ(cells(39, 1, 41, 2),
              std::string(" ") + slot_char(1, 1) + " \n " + slot_char(1, 2) + " \n");
}

TEST(Wipe, EndsWithTheSlot) {
    const std::pair<uint8_t, int64_t> cases[] = {
        {0, 13 * 50'000}, {1, 13 * 50'000}, {2, 0}, {3, 0}};
    for (const auto& [type, waited_us] : cases) {
        saved_pattern();
        windows::last_error = 9;
        const int64_t t0 = virtual_host::now_us();
        windows::wipe_restore(1, type, 41, 1, 80, 13);
        EXPECT_EQ(windows::last_error, 0);
        EXPECT_EQ(virtual_host::now_us() - t0, waited_us) << "type " << int{type};
        for (int r = 1; r <= 13; ++r) {
            EXPECT_EQ(cells(40, r, 80, r), " " + slot_row(41, 80, r) + "\n") << int{type};
        }
        EXPECT_EQ(cells(41, 14, 41, 14), " \n");
    }
}

TEST(Wipe, EmptyOrOtherDrawsNothing) {
    saved_pattern();
    const fixture::Snapshot before = snapshot();
    const uint64_t writes = console::video_write_count();
    for (const uint8_t slot : {0, 2, 11}) {
        windows::last_error = 0;
        windows::wipe_restore(slot, 0, 1, 1, 40, 13);
        EXPECT_EQ(windows::last_error, 7) << int{slot};
        windows::last_error = 0;
        windows::restore_screen_part(slot, 1, 1, 40, 13, 1, 1);
        EXPECT_EQ(windows::last_error, 7) << int{slot};
    }
    windows::last_error = 9;
    windows::wipe_restore(1, 4, 1, 1, 40, 13);
    EXPECT_EQ(windows::last_error, 0);
    EXPECT_EQ(console::video_write_count(), writes);
    EXPECT_EQ(fixture::same_screen(before), "same");
    EXPECT_EQ(virtual_host::now_us(), 0) << "no pause";
}

}  // namespace
