// The emulated PC's hardware: video memory, the video BIOS, the status port,
// the mouse driver and the keyboard buffer.
#include "console/machine.h"

#include <gtest/gtest.h>

#include <string>

#include "host/virtual/virtual_host.h"

namespace {

using console::Adapter;
using console::FarAddress;

TEST(VideoMemory, OffsetsWrap) {
    virtual_host::reset();
    console::write_video_word({0xB800, 0xFFFF}, 0x1F41);
    EXPECT_EQ(console::read_video_byte({0xB800, 0xFFFF}), 0x41);
    EXPECT_EQ(console::read_video_byte({0xB800, 0x0000}), 0x1F);  // the high byte wrapped
    EXPECT_EQ(console::read_video_word({0xB800, 0xFFFF}), 0x1F41);
}

TEST(VideoMemory, SegmentsOverlap) {
    virtual_host::reset();
    console::write_video_byte({0xB000, 0x8000}, 0xAB);
    EXPECT_EQ(console::read_video_byte({0xB800, 0x0000}), 0xAB);
}

// The start-up screen is grey blanks, with the mode's cursor.
TEST(VideoMemory, StartUpGreyWithCursor) {
    virtual_host::reset();
    EXPECT_EQ(console::read_video_word({0xB800, 0}), 0x0720);
    EXPECT_EQ(console::read_video_word({0xB800, 24 * 160 + 79 * 2}), 0x0720);
    EXPECT_EQ(console::cursor_start_line(), 6) << "mode 3: lines 6 and 7 of the CGA's 8";
    EXPECT_EQ(console::cursor_end_line(), 7);
    virtual_host::reset({.adapter = Adapter::monochrome});
    EXPECT_EQ(console::video_mode(), 7);
    EXPECT_EQ(console::visible_segment(), 0xB000);
    EXPECT_EQ(console::read_video_word({0xB000, 0}), 0x0720);
    EXPECT_EQ(console::cursor_start_line(), 11) << "mode 7: lines 11 and 12 of its 14";
    EXPECT_EQ(console::cursor_end_line(), 12);
}

struct AdapterCase {
    Adapter adapter;
    bool first, second, third;  // which EGA/VGA tests answer
};

class AdapterTests : public testing::TestWithParam<AdapterCase> {};

TEST_P(AdapterTests, AnswersItsTests) {
    const AdapterCase c = GetParam();
    virtual_host::reset({.adapter = c.adapter});
    console::Registers& r = console::registers();

    r.ax = 0x1C00;
    r.cx = 0x0007;
    console::interrupt(0x10);
    EXPECT_EQ(r.al() == 0x1C, c.first);

    r.ax = 0x1200;
    r.bx = 0x0032;
    console::interrupt(0x10);
    EXPECT_EQ(r.al() == 0x12, c.second);

    r.set_ah(0x12);
    r.set_bl(0x10);
    r.cx = 0xFFFF;
    console::interrupt(0x10);
    EXPECT_EQ(r.cx != 0xFFFF, c.third);
}

INSTANTIATE_TEST_SUITE_P(All, AdapterTests,
                         testing::Values(AdapterCase{Adapter::vga, true, true, true},
                                         AdapterCase{Adapter::ega, false, false, true},
                                         AdapterCase{Adapter::cga, false, false, false},
                                         AdapterCase{Adapter::monochrome, false, false, false}));

TEST(VideoBios, UnsetRegistersKept) {
    virtual_host::reset();
    console::Registers& r = console::registers();
    r.ax = 0x0F00;
    r.bx = 0x7700;  // 0Fh returns the page in BH
    r.cx = 0x1234;
    console::interrupt(0x10);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.bh(), 0);
    EXPECT_EQ(r.cx, 0x1234);
    // 02h with BH left by 0Fh: page 0, so the position lands.
    r.set_ah(0x02);
    r.dx = 0x0A05;
    console::interrupt(0x10);
    EXPECT_EQ(console::cursor_row(), 10);
    EXPECT_EQ(console::cursor_column(), 5);
    r.set_ah(0x03);
    r.dx = 0;
    console::interrupt(0x10);
    EXPECT_EQ(r.dx, 0x0A05);
    EXPECT_EQ(r.cx, 0x0607);  // the normal colour cursor
}

TEST(VideoBios, CursorShapeIsKeptRaw) {
    virtual_host::reset();
    console::Registers& r = console::registers();
    r.ax = 0x0100;
    r.cx = 0x200E;
    console::interrupt(0x10);
    EXPECT_EQ(console::cursor_start_line(), 0x20);
    EXPECT_EQ(console::cursor_end_line(), 0x0E);
}

TEST(StatusPort, RetraceBitsTraced) {
    virtual_host::reset({.adapter = Adapter::cga});
    bool saw_display = false, saw_horizontal = false, saw_vertical = false;
    for (int i = 0; i < 512; ++i) {
        const uint8_t s = console::read_port(0x3DA);
        saw_display |= (s & 0x01) == 0;
        saw_horizontal |= (s & 0x09) == 0x01;
        saw_vertical |= (s & 0x08) != 0;
        if (s & 0x08) {
            EXPECT_TRUE(s & 0x01) << "vertical retrace is also not-display";
        }
    }
    EXPECT_TRUE(saw_display && saw_horizontal && saw_vertical);

    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    console::disable_interrupts();
    const uint8_t status = console::read_port(0x3DA);
    console::write_video_word({0xB800, 4}, 0x0741);
    EXPECT_EQ(console::read_video_word({0xB800, 4}), 0x0741);
    EXPECT_EQ(console::read_video_byte({0xB800, 5}), 0x07);
    console::enable_interrupts();
    console::set_trace(nullptr);
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[0].kind, console::TraceKind::interrupts_off);
    EXPECT_EQ(trace[1].kind, console::TraceKind::port_read);
    EXPECT_FALSE(trace[1].interrupts_on);
    EXPECT_EQ(trace[1].offset, 0x3DA);
    EXPECT_EQ(trace[1].value, status);
    EXPECT_EQ(trace[2].kind, console::TraceKind::video_write);
    EXPECT_FALSE(trace[2].interrupts_on);
    EXPECT_EQ(trace[2].offset, 4);
    EXPECT_EQ(trace[2].value, 0x0741);
    // A word read is one access, as a word write is.
    EXPECT_EQ(trace[3].kind, console::TraceKind::video_read);
    EXPECT_EQ(trace[3].offset, 4);
    EXPECT_EQ(trace[3].value, 0x0741);
    EXPECT_EQ(trace[4].kind, console::TraceKind::video_read);
    EXPECT_EQ(trace[4].offset, 5);
    EXPECT_EQ(trace[4].value, 0x07);
    EXPECT_FALSE(trace[4].interrupts_on);
    EXPECT_EQ(trace[5].kind, console::TraceKind::interrupts_on);
    EXPECT_TRUE(trace[5].interrupts_on);
}

TEST(MouseDriver, StatePointerPresses) {
    virtual_host::reset();
    EXPECT_NE(console::read_mouse_vector_offset(), 0);
    console::Registers& r = console::registers();
    r.ax = 0x0000;
    console::interrupt(0x33);
    EXPECT_NE(r.ax, 0);

    r.ax = 0x0004;
    r.cx = 319;
    r.dx = 103;
    console::interrupt(0x33);
    console::mouse_move(16, -8);
    console::mouse_set_buttons(true, false);
    console::mouse_set_buttons(false, false);
    console::mouse_set_buttons(true, false);
    r.ax = 0x0003;
    console::interrupt(0x33);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 335);
    EXPECT_EQ(r.dx, 95);

    r.ax = 0x0005;
    r.bx = 0;
    console::interrupt(0x33);
    EXPECT_EQ(r.bx, 2) << "two presses since the driver was last asked";
    r.ax = 0x0005;
    r.bx = 0;
    console::interrupt(0x33);
    EXPECT_EQ(r.bx, 0);

    // The pointer stays on the screen however far it is pushed.
    console::mouse_move(-5000, 5000);
    EXPECT_EQ(console::mouse_x(), 0);
    EXPECT_EQ(console::mouse_y(), 199);
}

// The reset puts the pointer in the middle of the screen, and a push keeps
// it on the screen, in every text mode's rows (8 pixels to a row).
TEST(MouseDriver, MidScreenInAllRows) {
    for (const uint8_t rows : {25, 43, 50}) {
        SCOPED_TRACE(testing::Message() << int{rows} << " rows");
        virtual_host::reset({.rows = rows});
        console::Registers& r = console::registers();
        r.ax = 0x0000;
        console::interrupt(0x33);
        r.ax = 0x0003;
        console::interrupt(0x33);
        EXPECT_EQ(r.cx, 320);
        EXPECT_EQ(r.dx, rows * 8 / 2);
        console::mouse_move(5000, 5000);
        EXPECT_EQ(console::mouse_x(), 639);
        EXPECT_EQ(console::mouse_y(), rows * 8 - 1);
    }
}

TEST(MouseDriver, AbsentNeverAnswers) {
    virtual_host::reset({.mouse_attached = false});
    EXPECT_EQ(console::read_mouse_vector_offset(), 0);
    console::Registers& r = console::registers();
    r.ax = 0x0000;
    console::interrupt(0x33);
    EXPECT_EQ(r.ax, 0);
}

// The BIOS buffer's fifteen keys, a plain or an extended one each, read in
// order (an extended key as 0 then its scan code); the sixteenth is dropped,
// and a key read makes room for one more.
TEST(Keyboard, FifteenKeysAsTheBiosHeld) {
    virtual_host::reset();
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(i % 2 == 0 ? console::keyboard_put_key(static_cast<uint8_t>('a' + i))
                               : console::keyboard_put_key(0, static_cast<uint8_t>(59 + i)))
            << i;
    }
    EXPECT_EQ(console::keyboard_free_keys(), 0);
    EXPECT_FALSE(console::keyboard_put_key('z'));
    EXPECT_FALSE(console::keyboard_put_key(0, 72));
    EXPECT_EQ(console::keyboard_take_byte(), 'a');
    EXPECT_TRUE(console::keyboard_put_key(0, 72));
    EXPECT_FALSE(console::keyboard_put_key('z'));
    std::string read;
    while (console::keyboard_has_bytes()) {
        read += std::to_string(console::keyboard_take_byte()) + " ";
    }
    EXPECT_EQ(read, "0 60 99 0 62 101 0 64 103 0 66 105 0 68 107 0 70 109 0 72 111 0 72 ");
    console::keyboard_put_key('b');
    console::keyboard_clear();
    EXPECT_FALSE(console::keyboard_has_bytes());
    EXPECT_EQ(console::keyboard_free_keys(), 15);
}

TEST(Heap, BudgetAndRelease) {
    virtual_host::reset({.heap_free_bytes = 5000});
    EXPECT_EQ(console::largest_free_block(), 5000);
    void* a = console::heap_allocate(4000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(console::largest_free_block(), 1000);
    EXPECT_EQ(console::heap_allocate(1001), nullptr);
    void* b = console::heap_allocate(1000);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(console::largest_free_block(), 0);
    console::heap_release(a, 4000);
    EXPECT_EQ(console::largest_free_block(), 4000);
    // b is still allocated: the next machine takes it back (LeakSanitizer
    // would report it otherwise).
    virtual_host::reset();
    EXPECT_EQ(console::largest_free_block(), 256 * 1024);
}

}  // namespace
