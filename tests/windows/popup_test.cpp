// Pop-up windows: the frame, the shadow, what they save and put back, the
// stack of ten and the heap.
#include "windows/popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using fixture::attrs;
using fixture::cells;
using fixture::snapshot;

const fixture::Legend legend{{0x19, 'b'}, {0x1F, 'W'}, {0x08, 's'}};

// The title's shade background, light blue on blue.
void shade() {
    windows::fill_region(1, 1, 80, 25, 9, 1, 176);
}

int32_t heap_free() {
    return console::largest_free_block();
}

TEST(FillRegion, ShadesTheRows) {
    fixture::start();
    windows::last_error = 4;
    windows::fill_region(1, 5, 80, 23, 9, 1, 176);
    EXPECT_EQ(windows::last_error, 0);
    const std::string shaded = cells(1, 5, 80, 5);
    EXPECT_EQ(shaded.substr(0, 3), "░");
    for (int r = 5; r <= 23; ++r) {
        EXPECT_EQ(cells(1, r, 80, r), shaded);
        EXPECT_EQ(attrs(1, r, 80, r, legend), std::string(80, 'b') + "\n");
    }
    EXPECT_EQ(cells(1, 4, 3, 4), "   \n");
    EXPECT_EQ(cells(1, 24, 3, 24), "   \n");
}

TEST(Windows, ShadowDrawnCellsSaved) {
    fixture::start();
    shade();
    const int32_t heap = heap_free();
    windows::open_window(10, 5, 20, 8, 15, 1, 7);
    EXPECT_EQ(windows::last_error, 0);
    EXPECT_EQ(cells(8, 4, 22, 10),
              "░░░░░░░░░░░░░░░\n"
              "░░╔═════════╗░░\n"
              "░█║         ║░░\n"
              "░█║         ║░░\n"
              "░█╚═════════╝░░\n"
              "░██████████░░░░\n"
              "░░░░░░░░░░░░░░░\n");
    EXPECT_EQ(attrs(8, 4, 22, 10, legend),
              "bbbbbbbbbbbbbbb\n"
              "bbWWWWWWWWWWWbb\n"
              "bsWWWWWWWWWWWbb\n"
              "bsWWWWWWWWWWWbb\n"
              "bsWWWWWWWWWWWbb\n"
              "bssssssssssbbbb\n"
              "bbbbbbbbbbbbbbb\n");
    ASSERT_EQ(windows::window_count, 1);
    const windows::WindowRecord* w = windows::window_record(1);
    EXPECT_EQ((std::vector<int>{w->x1, w->y1, w->x2, w->y2}), (std::vector<int>{9, 5, 20, 9}));
    EXPECT_EQ(heap - heap_free(), static_cast<int32_t>(sizeof(windows::WindowRecord)) + 12 * 5 * 2);
}

TEST(Windows, CloseBringsAllBack) {
    for (const screen::FrameStyle style : {7, 2}) {
        fixture::start();
        fixture::pattern();
        const int32_t heap = heap_free();
        const fixture::Snapshot before = snapshot();
        windows::open_window(10, 5, 20, 8, 15, 1, style);
        windows::close_window();
        EXPECT_EQ(fixture::same_screen(before), "same") << "style " << style;
        EXPECT_EQ(windows::window_count, 0);
        EXPECT_EQ(heap_free(), heap);
    }
}

TEST(Windows, UnshadowedSavesWindow) {
    fixture::start();
    shade();
    windows::open_window(10, 5, 20, 8, 15, 1, 2);
    EXPECT_EQ(cells(8, 4, 22, 9),
              "░░░░░░░░░░░░░░░\n"
              "░░╔═════════╗░░\n"
              "░░║         ║░░\n"
              "░░║         ║░░\n"
              "░░╚═════════╝░░\n"
              "░░░░░░░░░░░░░░░\n");
    const windows::WindowRecord* w = windows::window_record(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ((std::vector<int>{w->x1, w->y1, w->x2, w->y2}), (std::vector<int>{10, 5, 20, 8}));
}

TEST(Windows, ShadowAtTheEdges) {
    fixture::start();
    shade();
    windows::open_window(1, 5, 6, 7, 15, 1, 7);  // frame of character 7 itself
    windows::open_window(10, 5, 11, 7, 15, 1, 6);
    EXPECT_EQ(cells(1, 4, 12, 9),
              "░░░░░░░░░░░░\n"
              "••••••░░░┌┐░\n"
              "•    •░░█││░\n"
              "••••••░░█└┘░\n"
              "░░░░░░░░█░░░\n"
              "░░░░░░░░░░░░\n");
    const windows::WindowRecord* w = windows::window_record(1);
    EXPECT_EQ((std::vector<int>{w->x1, w->y1, w->x2, w->y2}), (std::vector<int>{1, 5, 6, 7}));
    w = windows::window_record(2);
    EXPECT_EQ((std::vector<int>{w->x1, w->y1, w->x2, w->y2}), (std::vector<int>{9, 5, 11, 8}));
}

TEST(Windows, GrowingShadowLast) {
    fixture::start();
    shade();
    windows::open_window(10, 5, 20, 8, 15, 1, 7);
    const fixture::Snapshot plain = snapshot();

    fixture::start();
    shade();
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    windows::open_growing_window(10, 5, 20, 8, 15, 1, 7);
    console::set_trace(nullptr);
    EXPECT_EQ(fixture::same_screen(plain), "same");
    EXPECT_GT(virtual_host::now_us(), 0) << "the frame grew with its waits";

    std::vector<uint16_t> writes;
    for (const auto& e : trace) {
        if (e.kind == console::TraceKind::video_write) {
            writes.push_back(e.offset);
        }
    }
    auto offset = [](int c, int r) { return static_cast<uint16_t>((r - 1) * 160 + (c - 1) * 2); };
    std::vector<uint16_t> shadow;
    for (int r = 6; r <= 9; ++r) {
        shadow.push_back(offset(9, r));
    }
    for (int c = 10; c <= 18; ++c) {
        shadow.push_back(offset(c, 9));
    }
    ASSERT_GT(writes.size(), shadow.size());
    EXPECT_TRUE(std::equal(shadow.begin(), shadow.end(), writes.end() - shadow.size()));
    EXPECT_EQ(std::count(writes.begin(), writes.end(), offset(9, 6)), 1);
}

TEST(Windows, EleventhNotSaved) {
    fixture::start();
    fixture::pattern();
    for (int i = 0; i < 9; ++i) {
        windows::open_window(2 + 3 * i, 2 + i, 20 + 3 * i, 8 + i, 15, static_cast<uint8_t>(i % 7),
                             6);
    }
    const fixture::Snapshot under_tenth = snapshot();
    windows::open_window(40, 12, 60, 18, 14, 4, 7);
    const int32_t heap = heap_free();
    windows::open_window(45, 14, 58, 17, 15, 2, 2);  // inside the tenth
    EXPECT_EQ(windows::last_error, 2);
    EXPECT_EQ(windows::window_count, 10);
    EXPECT_EQ(heap_free(), heap);
    EXPECT_EQ(cells(45, 14, 46, 15), "╔═\n║ \n") << "drawn all the same";

    windows::close_window();
    EXPECT_EQ(windows::window_count, 9);
    EXPECT_EQ(fixture::same_screen(under_tenth), "same");
}

TEST(Windows, CloseOnEmptyStack) {
    fixture::start();
    fixture::pattern();
    const fixture::Snapshot before = snapshot();
    const int32_t heap = heap_free();
    windows::last_error = 5;
    windows::close_window();
    EXPECT_EQ(windows::last_error, 0);
    EXPECT_EQ(fixture::same_screen(before), "same");
    EXPECT_EQ(heap_free(), heap);
}

TEST(Windows, CursorComesBack) {
    fixture::start();
    windows::set_cursor_position(5, 6);
    windows::set_cursor_shape(3, 7);
    windows::open_window(10, 5, 20, 8, 15, 1, 7);
    windows::cursor_off();
    windows::set_cursor_position(40, 20);
    windows::save_screen(2);  // hidden cursor at 40, 20
    windows::open_window(30, 10, 50, 15, 15, 1, 1);
    windows::cursor_on();
    windows::set_cursor_position(1, 1);
    windows::close_window();
    EXPECT_EQ(console::cursor_column(), 39);
    EXPECT_EQ(console::cursor_row(), 19);
    EXPECT_EQ(console::cursor_start_line(), 14);
    EXPECT_EQ(console::cursor_end_line(), 0);
    windows::close_window();
    EXPECT_EQ(console::cursor_column(), 4);
    EXPECT_EQ(console::cursor_row(), 5);
    EXPECT_EQ(console::cursor_start_line(), 3);
    EXPECT_EQ(console::cursor_end_line(), 7);
    windows::cursor_on();
    windows::restore_screen(2);
    EXPECT_EQ(console::cursor_column(), 39);
    EXPECT_EQ(console::cursor_start_line(), 14);
}

TEST(Windows, HeapTooSmall) {
    const int32_t record = sizeof(windows::WindowRecord);
    for (const int32_t heap : {record - 1, record + 12 * 5 * 2 - 1}) {
        fixture::start({.heap_free_bytes = heap});
        shade();
        windows::open_window(10, 5, 20, 8, 15, 1, 7);
        EXPECT_EQ(windows::last_error, 3) << heap;
        EXPECT_EQ(windows::window_count, 0);
        EXPECT_EQ(heap_free(), heap) << "nothing stays allocated";
        EXPECT_EQ(cells(9, 5, 10, 6), "░╔\n█║\n") << "drawn all the same";
        const fixture::Snapshot drawn = snapshot();
        windows::close_window();
        EXPECT_EQ(fixture::same_screen(drawn), "same");
    }
    fixture::start({.heap_free_bytes = record + 12 * 5 * 2});
    windows::open_window(10, 5, 20, 8, 15, 1, 7);
    EXPECT_EQ(windows::last_error, 0);
    EXPECT_EQ(heap_free(), 0);
}

TEST(Windows, BadRectanglesInBounds) {
    fixture::start();
    const int32_t heap = heap_free();
    // The last element is the error: a wrong-way rectangle wraps to 243 x 251
    // cells, and 255 x 255, which do not fit in one heap block.
    const int16_t rects[][5] = {{75, 20, 90, 30, 0}, {20, 10, 5, 3, 3},   {-3, -3, 4, 4, 0},
                                {200, 1, 10, 5, 0},  {10, 250, 20, 2, 0}, {1, 1, 255, 255, 3}};
    for (const auto& r : rects) {
        windows::open_window(r[0], r[1], r[2], r[3], 15, 1, 7);
        EXPECT_EQ(windows::last_error, r[4]) << r[0] << "," << r[1] << "-" << r[2] << "," << r[3];
    }
    EXPECT_EQ(windows::window_count, 4);
    while (windows::window_count > 0) {
        windows::close_window();
    }
    EXPECT_EQ(heap_free(), heap);
}

TEST(Rectangles, ShortBufferCopiesPart) {
    // Row by row until the buffer ends, mid-row if need be; an empty buffer,
    // even no buffer at all, copies nothing and is never touched.
    struct Case {
        uint32_t capacity;
        const char* rows;
    };
    const Case cases[] = {
        {0, "░░░\n░░░\n"}, {2, "ab░\n░░░\n"}, {4, "abc\nd░░\n"}, {6, "abc\ndef\n"}};
    for (const Case& c : cases) {
        fixture::start();
        shade();
        std::vector<windows::TextCell> buffer;
        for (char ch : std::string("abcdef").substr(0, c.capacity)) {
            buffer.push_back({static_cast<uint8_t>(ch), 0x1F});
        }
        windows::restore_rectangle(10, 5, 12, 6, c.capacity ? buffer.data() : nullptr, c.capacity);
        EXPECT_EQ(cells(10, 5, 12, 6), c.rows) << "capacity " << c.capacity;
        windows::save_rectangle(10, 5, 12, 6, c.capacity ? buffer.data() : nullptr, c.capacity);
        EXPECT_EQ(cells(10, 5, 12, 6), c.rows) << "capacity " << c.capacity;
    }
}

}  // namespace
