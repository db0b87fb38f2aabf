// Screen slots, the cursor through the video BIOS, the cell copies and the
// store's errors.
#include "windows/store.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "windows/wipe.h"

namespace {

using console::TraceKind;
using fixture::snapshot;

struct CursorState {
    uint8_t column, row, start, end;
    bool operator==(const CursorState&) const = default;
};

CursorState cursor() {
    CursorState c{};
    windows::get_cursor(c.column, c.row, c.start, c.end);
    return c;
}

TEST(Slots, SaveRestoreRepeatedly) {
    fixture::start();
    fixture::pattern();
    windows::set_cursor_position(12, 7);
    windows::set_cursor_shape(2, 5);
    const fixture::Snapshot saved = snapshot();
    windows::save_screen(10);
    EXPECT_EQ(windows::last_error, 0);
    ASSERT_NE(windows::slot_record(10), nullptr);
    EXPECT_EQ(windows::slot_record(10)->rows, 25);

    for (int round = 0; round < 2; ++round) {
        screen::clear_region(1, 1, 80, 25, 7, 0);
        windows::set_cursor_position(1, 1);
        windows::cursor_off();
        windows::restore_screen(10);
        EXPECT_EQ(fixture::same_screen(saved), "same") << "round " << round;
        EXPECT_EQ(cursor(), (CursorState{12, 7, 2, 5}));
    }
}

TEST(Slots, HiddenCursorComesBackHidden) {
    fixture::start();
    windows::cursor_off();
    windows::save_screen(3);
    windows::cursor_on();
    windows::restore_screen(3);
    EXPECT_EQ(console::cursor_start_line(), 14);
    EXPECT_EQ(console::cursor_end_line(), 0);
}

TEST(Slots, OutsideOneToTenEmpty) {
    fixture::start();
    windows::save_screen(11);
    EXPECT_EQ(windows::last_error, 1);
    windows::save_screen(0);
    EXPECT_EQ(windows::last_error, 1);
    EXPECT_EQ(console::largest_free_block(), console::machine_settings().heap_free_bytes)
        << "nothing allocated";

    // Slots 9 and 10 in use, with pictures of their own.
    screen::write_at(1, 1, 7, 0, "nine");
    windows::save_screen(9);
    screen::write_at(1, 1, 7, 0, "ten ");
    windows::save_screen(10);
    ASSERT_EQ(windows::last_error, 0);
    windows::save_screen(11);
    EXPECT_EQ(windows::last_error, 1) << "with slot 10 in use";
    windows::save_screen(0);
    EXPECT_EQ(windows::last_error, 1);

    fixture::pattern();
    windows::set_cursor_position(30, 20);
    const fixture::Snapshot before = snapshot();
    for (const uint8_t slot : {0, 2, 11, 255}) {
        windows::last_error = 0;
        windows::restore_screen(slot);
        EXPECT_EQ(windows::last_error, 7) << int{slot};
        windows::dispose_screen(slot);
        EXPECT_EQ(windows::last_error, 6) << int{slot};
        EXPECT_EQ(windows::slot_record(slot), nullptr) << int{slot};
    }
    EXPECT_EQ(fixture::same_screen(before), "same");
    EXPECT_EQ(cursor().column, 30);
    EXPECT_EQ(cursor().row, 20);

    // Both slots kept their own pictures through all of it.
    windows::restore_screen(10);
    EXPECT_EQ(windows::last_error, 0);
    EXPECT_EQ(fixture::cells(1, 1, 4, 1), "ten \n");
    windows::restore_screen(9);
    EXPECT_EQ(fixture::cells(1, 1, 4, 1), "nine\n");
}

// The monochrome adapter's screen lies at B000h: everything the store does
// goes there, and the colour screen's memory at B800h is never touched.
TEST(Slots, MonochromeUsesB000h) {
    fixture::start({.adapter = console::Adapter::monochrome});
    ASSERT_EQ(screen::screen_base, 0xB000);
    auto colour_memory = [] {
        std::vector<uint16_t> words;
        for (int i = 0; i < 80 * 25; ++i) {
            words.push_back(console::read_video_word({0xB800, static_cast<uint16_t>(i * 2)}));
        }
        return words;
    };
    for (int i = 0; i < 80 * 25; ++i) {
        console::write_video_word({0xB800, static_cast<uint16_t>(i * 2)}, 0x4E2A);
    }
    const std::vector<uint16_t> colour = colour_memory();
    auto mono_cell = [](int column, int row) {
        return console::read_video_word(
            {0xB000, static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2)});
    };

    screen::draw_frame(2, 2, 10, 5, 15, 0, 1);
    screen::write_at(3, 3, 7, 0, "mono");
    EXPECT_EQ(mono_cell(2, 2), 0x0FDA);
    EXPECT_EQ(mono_cell(3, 3), 0x076D);
    windows::save_screen(1);
    ASSERT_NE(windows::slot_record(1), nullptr);
    EXPECT_EQ(windows::slot_record(1)->image[2 * 80 + 2].character, 'm') << "saved from B000h";

    screen::clear_region(1, 1, 80, 25, 7, 0);
    EXPECT_EQ(mono_cell(3, 3), 0x0720);
    windows::restore_screen(1);
    EXPECT_EQ(mono_cell(3, 3), 0x076D);

    windows::open_window(4, 3, 20, 8, 15, 0, 2);
    EXPECT_EQ(mono_cell(4, 3), 0x0FC9);
    windows::close_window();
    EXPECT_EQ(mono_cell(4, 3), 0x076F) << "the o of mono was under the window's corner";
    EXPECT_EQ(mono_cell(10, 3), 0x0FB3) << "and the frame's right side under its top edge";

    screen::clear_region(1, 1, 80, 25, 7, 0);
    windows::wipe_restore(1, 1, 1, 1, 40, 13);
    EXPECT_EQ(mono_cell(2, 2), 0x0FDA);
    EXPECT_EQ(mono_cell(3, 3), 0x076D);
    EXPECT_EQ(mono_cell(41, 1), 0x0720) << "the wipe's rectangle only";

    EXPECT_EQ(colour_memory(), colour) << "B800h untouched";
}

TEST(Slots, HeapTooSmall) {
    const int32_t record = sizeof(windows::ScreenSlot);
    const int32_t image = 25 * 160;
    for (const int32_t heap : {record - 1, record + image - 1}) {
        fixture::start({.heap_free_bytes = heap});
        windows::save_screen(4);
        EXPECT_EQ(windows::last_error, 3) << heap;
        EXPECT_EQ(windows::slot_record(4), nullptr);
        EXPECT_EQ(console::largest_free_block(), heap) << "the record was released again";
        windows::restore_screen(4);
        EXPECT_EQ(windows::last_error, 7);
    }
}

TEST(Slots, SaveOverReusesMemory) {
    const int32_t exact = sizeof(windows::ScreenSlot) + 25 * 160;
    fixture::start({.heap_free_bytes = exact});
    windows::save_screen(1);
    ASSERT_EQ(windows::last_error, 0);
    ASSERT_EQ(console::largest_free_block(), 0);

    fixture::pattern();
    const fixture::Snapshot second = snapshot();
    windows::last_error = 9;
    windows::save_screen(1);
    EXPECT_EQ(windows::last_error, 0);
    screen::clear_region(1, 1, 80, 25, 7, 0);
    windows::restore_screen(1);
    EXPECT_EQ(fixture::same_screen(second), "same");

    windows::dispose_screen(1);
    EXPECT_EQ(windows::last_error, 0);
    EXPECT_EQ(console::largest_free_block(), exact);
    windows::restore_screen(1);
    EXPECT_EQ(windows::last_error, 7);
}

TEST(Cursor, ScanLinesAndShapes) {
    fixture::start();
    windows::set_cursor_shape(0x20, 0x27);  // bits above the scan lines
    EXPECT_EQ(console::cursor_start_line(), 0x20) << "set unmasked";
    EXPECT_EQ(cursor().start, 0);
    EXPECT_EQ(cursor().end, 7);

    windows::set_cursor_position(80, 25);
    EXPECT_EQ(console::cursor_column(), 79);
    EXPECT_EQ(console::cursor_row(), 24);
    EXPECT_EQ(cursor().column, 80);
    EXPECT_EQ(cursor().row, 25);

    windows::cursor_on();
    EXPECT_EQ(cursor().start, 6);
    EXPECT_EQ(cursor().end, 7);
    fixture::start({.adapter = console::Adapter::monochrome});
    windows::cursor_off();
    windows::cursor_on();
    EXPECT_EQ(cursor().start, 12);
    EXPECT_EQ(cursor().end, 13);
}

TEST(Cursor, RestoreDisplay) {
    struct Case {
        console::MachineSettings settings;
        uint16_t startup_mode;  // the mode number, plus 256 above 25 rows
        uint8_t mode, rows, start, end;
    };
    const Case cases[] = {
        {{.rows = 50}, 0x103, 3, 50, 6, 7},
        {{.adapter = console::Adapter::monochrome}, 7, 7, 25, 11, 12},  // the BIOS's mode 7 shape
    };
    for (const Case& c : cases) {
        fixture::start(c.settings);
        EXPECT_EQ(windows::startup_mode, c.startup_mode);
        EXPECT_EQ(windows::startup_cursor_start, c.start);
        EXPECT_EQ(windows::startup_cursor_end, c.end);
        EXPECT_EQ(windows::screen_rows, c.rows);
        // The display switched to another mode meanwhile: 40 columns, 25 rows.
        console::set_video_mode(1, 25);
        windows::set_cursor_shape(1, 2);
        windows::restore_display();
        EXPECT_EQ(console::video_mode(), c.mode);
        EXPECT_EQ(console::screen_rows_of_mode(), c.rows);
        EXPECT_EQ(console::cursor_start_line(), c.start);
        EXPECT_EQ(console::cursor_end_line(), c.end);
    }
}

// ---- Errors ---------------------------------------------------------------------------

TEST(Errors, NotFatalOnlyRecordsTheCode) {
    fixture::start();
    windows::toolkit_error(3);
    EXPECT_EQ(windows::last_error, 3);
    EXPECT_TRUE(virtual_host::console_lines().empty());
    EXPECT_EQ(virtual_host::now_us(), 0);
}

TEST(Errors, FatalWaitsThenEnds) {
    const std::pair<uint8_t, std::string> cases[] = {
        {1, "Fatal Error (WinStore -- Max screens exceeded"},
        {7, "Fatal Error (WinStore -- Screen has not been created - cannot restore"},
        {13, "Fatal Error (WinStore -- Can only save 25 screen lines - check CONST SavedLines"},
        {12, "Fatal Error (WinStore -- 12) -- No message for this error"},
        {0, "Fatal Error (WinStore -- ?) -- Utterly confused"},
        {14, "Fatal Error (WinStore -- ?) -- Utterly confused"},
    };
    for (const auto& [code, line] : cases) {
        fixture::start();
        windows::errors_fatal = true;
        const int64_t t0 = virtual_host::now_us();
        const auto exit_code = virtual_host::run([c = code] { windows::toolkit_error(c); });
        EXPECT_EQ(exit_code, 0) << int{code};
        EXPECT_EQ(virtual_host::console_lines(), std::vector<std::string>{line});
        EXPECT_EQ(virtual_host::now_us() - t0, 5'000'000);
        EXPECT_EQ(windows::last_error, code);
    }
    EXPECT_EQ(std::string("Fatal Error (WinStore -- ") + windows::toolkit_error_message(13),
              cases[2].second);
    EXPECT_EQ(cases[2].second.size(), 79u) << "the longest line";
}

TEST(Errors, FatalErrorStopsTheOperation) {
    fixture::start();
    windows::errors_fatal = true;
    bool resumed = false;
    const auto exit_code = virtual_host::run([&] {
        windows::restore_screen(5);
        resumed = true;
    });
    EXPECT_EQ(exit_code, 0);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(virtual_host::console_lines().size(), 1u);
}

// ---- Cell copies ------------------------------------------------------------------------

TEST(CellCopies, SnowCheckedByCell) {
    fixture::start({.adapter = console::Adapter::cga});
    ASSERT_EQ(screen::snow_check, 1);
    screen::put_text(1, 1, 0x1F, "abc");
    windows::TextCell buffer[3]{};
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    windows::copy_from_screen({screen::screen_base, 0}, buffer, 3);
    windows::copy_to_screen(buffer, {screen::screen_base, 160}, 3);
    windows::copy_to_screen(buffer, {screen::screen_base, 320}, 0);
    console::set_trace(nullptr);
    EXPECT_EQ(fixture::cells(1, 1, 3, 2), "abc\nabc\n");
    EXPECT_EQ(virtual_host::attribute_at(3, 2), 0x1F);

    // Each cell: interrupts off, status reads (r), the cell read (R) or
    // written (w) right after a status that shows the retrace, interrupts on.
    std::string shape;
    uint16_t status = 0;
    for (const auto& e : trace) {
        switch (e.kind) {
            case TraceKind::interrupts_off:
                shape += '(';
                break;
            case TraceKind::port_read:
                EXPECT_FALSE(e.interrupts_on);
                status = e.value;
                if (shape.back() != 'r') {
                    shape += 'r';
                }
                break;
            case TraceKind::video_read:
            case TraceKind::video_write:
                EXPECT_FALSE(e.interrupts_on) << "cell access outside the retrace wait";
                EXPECT_EQ(status & 0x01, 0x01) << "cell accessed while the display is drawn";
                status = 0;
                shape += e.kind == TraceKind::video_read ? 'R' : 'w';
                break;
            case TraceKind::interrupts_on:
                shape += ')';
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(shape, "(rR)(rR)(rR)(rw)(rw)(rw)");
}

TEST(CellCopies, UncheckedOneBlock) {
    fixture::start();
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    windows::save_screen(2);
    windows::restore_screen(2);
    console::set_trace(nullptr);
    int writes = 0;
    for (const auto& e : trace) {
        EXPECT_NE(e.kind, TraceKind::port_read);
        EXPECT_NE(e.kind, TraceKind::interrupts_off);
        writes += e.kind == TraceKind::video_write;
    }
    EXPECT_EQ(writes, 2000);
}

}  // namespace
