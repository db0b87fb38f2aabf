// Frames, fills, the growing frame and the toned write.
#include "screen/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace {

using fixture::attrs;
using fixture::cells;
using screen::FrameRectangle;

TEST(RepeatChar, OverARowOneCopy) {
    const std::pair<uint8_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {80, 80}, {81, 1}, {255, 1}};
    for (const auto& [count, length] : cases) {
        EXPECT_EQ(screen::repeat_char(count, 'x'), std::string(length, 'x')) << int{count};
    }
}

// A 7 x 5 block of 'x' with a frame drawn on columns 2 to 6, rows 2 to 4.
std::string framed(screen::FrameStyle style) {
    fixture::start();
    for (uint8_t r = 1; r <= 5; ++r) {
        screen::put_text(1, r, 0x07, "xxxxxxx");
    }
    screen::draw_frame(2, 2, 6, 4, 15, 1, style);
    return cells(1, 1, 7, 5);
}

TEST(Frames, EveryStyleAndLowByte) {
    const std::pair<screen::FrameStyle, std::string> cases[] = {
        {0, "xxxxxxx\nx     x\nx xxx x\nx     x\nxxxxxxx\n"},
        {1, "xxxxxxx\nx┌───┐x\nx│xxx│x\nx└───┘x\nxxxxxxx\n"},
        {2, "xxxxxxx\nx╔═══╗x\nx║xxx║x\nx╚═══╝x\nxxxxxxx\n"},
        {3, "xxxxxxx\nx╓───╖x\nx║xxx║x\nx╙───╜x\nxxxxxxx\n"},
        {4, "xxxxxxx\nx╒═══╕x\nx│xxx│x\nx╘═══╛x\nxxxxxxx\n"},
        {219, "xxxxxxx\nx█████x\nx█xxx█x\nx█████x\nxxxxxxx\n"},
        {7, "xxxxxxx\nx•••••x\nx•xxx•x\nx•••••x\nxxxxxxx\n"},
        {0x100 + 'F', "xxxxxxx\nxFFFFFx\nxFxxxFx\nxFFFFFx\nxxxxxxx\n"},
    };
    for (const auto& [style, picture] : cases) {
        EXPECT_EQ(framed(style), picture) << "style " << style;
    }
    framed(256);
    EXPECT_EQ(virtual_host::char_at(2, 2), 0) << "style 256 is character 0";
    EXPECT_EQ(virtual_host::char_at(4, 4), 0);
}

TEST(Frames, StyleZeroBlanks) {
    framed(0);
    EXPECT_EQ(attrs(1, 1, 7, 5, {{0x1F, 'F'}, {0x07, '.'}}),
              ".......\n"
              ".FFFFF.\n"
              ".F...F.\n"
              ".FFFFF.\n"
              ".......\n");
}

TEST(Frames, NarrowFlatAndFilled) {
    fixture::start();
    for (uint8_t r = 1; r <= 6; ++r) {
        screen::put_text(1, r, 0x07, "xxxxxxxxxxxxxxxx");
    }
    screen::draw_frame(2, 2, 6, 2, 15, 1, 1);           // one row: the bottom line wins
    screen::draw_filled_frame(8, 2, 9, 5, 15, 1, 1);    // 2 wide: nothing inside to clear
    screen::draw_filled_frame(11, 2, 15, 5, 15, 1, 2);  // inside cleared
    EXPECT_EQ(cells(1, 1, 16, 6),
              "xxxxxxxxxxxxxxxx\n"
              "x└───┘x┌┐x╔═══╗x\n"
              "xxxxxxx││x║   ║x\n"
              "xxxxxxx││x║   ║x\n"
              "xxxxxxx└┘x╚═══╝x\n"
              "xxxxxxxxxxxxxxxx\n");
    EXPECT_EQ(attrs(1, 1, 16, 6, {{0x1F, 'F'}, {0x07, '.'}}),
              "................\n"
              ".FFFFF.FF.FFFFF.\n"
              ".......FF.FFFFF.\n"
              ".......FF.FFFFF.\n"
              ".......FF.FFFFF.\n"
              "................\n");
}

TEST(Regions, ClearClipsAndSkips) {
    fixture::start();
    fixture::pattern();
    const std::string row5 = cells(1, 5, 80, 5);
    screen::clear_region(75, 3, 90, 4, 15, 1);
    for (int r = 3; r <= 4; ++r) {
        EXPECT_EQ(cells(75, r, 80, r), "      \n");
        EXPECT_EQ(attrs(74, r, 80, r, {{0x1F, 'F'}}), "?FFFFFF\n");
    }
    EXPECT_EQ(cells(1, 5, 80, 5), row5) << "no blank wraps into row 5";

    const fixture::Snapshot before = fixture::snapshot();
    screen::clear_region(1, 9, 10, 8, 15, 1);
    screen::set_region_attribute(1, 9, 10, 8, 15, 1);
    EXPECT_EQ(fixture::same_screen(before), "same");
}

TEST(Regions, AttributeKeepsChars) {
    fixture::start();
    fixture::pattern();
    const std::string text = cells(3, 2, 6, 3);
    screen::set_region_attribute(3, 2, 5, 3, 14, 4);
    EXPECT_EQ(cells(3, 2, 6, 3), text);
    EXPECT_EQ(attrs(2, 2, 6, 3, {{0x4E, 'E'}}), "?EEE?\n?EEE?\n");
}

// ---- The growing frame --------------------------------------------------------------

TEST(GrowingFrame, FromTheMiddleOut) {
    struct Case {
        FrameRectangle full;
        int16_t step;
        std::size_t count;
        std::vector<FrameRectangle> first;  // the first rectangles drawn
        FrameRectangle last;                // the last one before the full one
    };
    const Case cases[] = {
        // 2 x 17 = 34 is not more than 61: one column a side per step, 29 steps
        // for the left side to go from 39 to 10.
        {{10, 6, 70, 22}, 1, 29, {{39, 13, 42, 16}, {38, 12, 43, 17}}, {11, 6, 70, 22}},
        // 20 x 15: 2 x 15 = 30 > 20, two columns a side per step.
        {{1, 1, 20, 15},
         2,
         6,
         {{9, 7, 12, 10}, {7, 6, 14, 11}, {5, 5, 16, 12}, {3, 4, 18, 13}, {1, 3, 20, 14}},
         {1, 2, 20, 15}},
        // 20 x 10: 2 x 10 = 20 is not more than 20, one column a side per step;
        // the left side needs 8 steps from 9 to 1.
        {{1, 1, 20, 10},
         1,
         8,
         {{9, 4, 12, 7}, {8, 3, 13, 8}, {7, 2, 14, 9}, {6, 1, 15, 10}, {5, 1, 16, 10}},
         {2, 1, 19, 10}},
        // Under 4 x 4 both ways: full size from the start.
        {{5, 5, 7, 7}, 2, 1, {{5, 5, 7, 7}}, {5, 5, 7, 7}},
        // Narrow but tall: full width at once, rows grow from the middle.
        {{5, 1, 7, 10}, 2, 3, {{5, 4, 7, 7}, {5, 3, 7, 8}}, {5, 2, 7, 9}},
        // The wrong way round: under 4 x 4 by the signed sizes, so full at once.
        {{70, 22, 10, 6}, 2, 1, {{70, 22, 10, 6}}, {70, 22, 10, 6}},
        // The bottom side passes 32767, wraps and only meets it on its second round.
        {{1, 1, 80, 32767}, 1, 81917, {{39, 16383, 42, 16386}}, {1, 1, 80, 32766}},
        // The bottom side can never reach a bottom below it: growth stops after 2 x 65536.
        {{-32768, 1, -32768, -32768},
         1,
         131072,
         {{-32768, 16383, -32768, 16386}},
         {-32768, 1, -32768, 16386}},
    };
    for (const Case& c : cases) {
        const FrameRectangle f = c.full;
        SCOPED_TRACE(testing::Message()
                     << f.left << "," << f.top << "-" << f.right << "," << f.bottom);
        EXPECT_EQ(screen::growing_frame_step(f.left, f.top, f.right, f.bottom), c.step);
        const auto drawn = screen::growing_frame_rectangles(f.left, f.top, f.right, f.bottom);
        ASSERT_EQ(drawn.size(), c.count);
        for (std::size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(drawn[i], c.first[i]) << "rectangle " << i + 1;
        }
        EXPECT_EQ(drawn.back(), c.last);
    }
}

TEST(GrowingFrame, WaitIsLowWord) {
    const std::pair<int32_t, int16_t> cases[] = {{200, 3392}, {32, 32000}, {33, -32536},
                                                 {0, 0},      {66, 464},   {-1, -1000}};
    for (const auto& [delay, count] : cases) {
        EXPECT_EQ(screen::growing_frame_wait_count(delay), count) << delay;
    }
}

TEST(GrowingFrame, WaitsThenFull) {
    const std::pair<int32_t, int64_t> cases[] = {{32, 29 * 32000}, {33, 0}, {200, 29 * 3392}};
    for (const auto& [delay, waited_us] : cases) {
        fixture::start();
        virtual_host::set_loop_count_ns(1000);  // 1 us a count
        screen::grow_delay = delay;
        const int64_t t0 = virtual_host::now_us();
        screen::draw_growing_frame(10, 6, 70, 22, 15, 1, 2);
        EXPECT_EQ(virtual_host::now_us() - t0, waited_us) << "grow_delay " << delay;
        EXPECT_EQ(cells(9, 5, 12, 8), "    \n ╔══\n ║  \n ║  \n");
        EXPECT_EQ(cells(68, 21, 71, 23), "  ║ \n══╝ \n    \n");
    }
}

TEST(GrowingFrame, SmallDrawnTwice) {
    fixture::start();
    virtual_host::set_loop_count_ns(1000);
    const uint64_t writes = console::video_write_count();
    const int64_t t0 = virtual_host::now_us();
    screen::draw_growing_frame(5, 5, 7, 7, 15, 1, 1);
    EXPECT_EQ(virtual_host::now_us() - t0, 3392);
    EXPECT_EQ(console::video_write_count() - writes, 2u * 9u) << "two 3 x 3 frames";
    EXPECT_EQ(cells(5, 5, 7, 7), "┌─┐\n│ │\n└─┘\n");
}

// ---- The toned write -------------------------------------------------------------------

TEST(WriteWithTone, FromTheEnd) {
    fixture::start();
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    const int64_t t0 = virtual_host::now_us();
    screen::write_with_tone(10, 3, 14, 1, "abc");
    console::set_trace(nullptr);

    // c, then b c, then a b c, each written from column 10.
    std::vector<uint16_t> offsets;
    for (const auto& e : trace) {
        if (e.kind == console::TraceKind::video_write) {
            offsets.push_back(e.offset);
        }
    }
    const uint16_t at = 2 * 160 + 9 * 2;
    EXPECT_EQ(offsets, (std::vector<uint16_t>{at, at, uint16_t(at + 2), at, uint16_t(at + 2),
                                              uint16_t(at + 4)}));
    EXPECT_EQ(cells(9, 3, 13, 3), " abc \n");
    EXPECT_EQ(virtual_host::attribute_at(10, 3), 0x1E);

    const auto tones = virtual_host::tones();
    ASSERT_EQ(tones.size(), 3u);
    for (std::size_t k = 0; k < tones.size(); ++k) {
        EXPECT_EQ(tones[k].start_us - t0, static_cast<int64_t>(k) * 50'000);
        EXPECT_EQ(tones[k].length_us, 20'000);
        EXPECT_EQ(tones[k].hz, 500);
    }
    EXPECT_EQ(virtual_host::now_us() - t0, 150'000);
}

TEST(WriteWithTone, EmptyAndLong) {
    fixture::start();
    screen::write_with_tone(1, 1, 15, 0, "");
    EXPECT_TRUE(virtual_host::tones().empty());
    EXPECT_EQ(virtual_host::now_us(), 0);

    screen::write_with_tone(1, 1, 15, 0, "x" + std::string(99, 'y'));
    EXPECT_EQ(virtual_host::tones().size(), 80u);
    EXPECT_EQ(cells(1, 1, 80, 1), "x" + std::string(79, 'y') + "\n");
    EXPECT_EQ(virtual_host::char_at(1, 2), ' ');
}

}  // namespace
