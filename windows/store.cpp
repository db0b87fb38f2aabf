/*
 * Saves whole text screens with their cursor to heap records and puts them back, using BIOS
 * interrupt 10h for the cursor and direct video memory access for the cells. A save passes the
 * slot check, gets a record and image if needed, then reads the cursor and copies the cells in; a
 * restore runs the same path backwards. The slot table owns both allocations. Slot operations
 * report through last_error, by way of toolkit_error on failure. init_screen_store comes first,
 * since it reads the real row count and the cursor shape that restore_display brings back.
 */
#include "windows/store.h"

#include <array>
#include <new>
#include <string>

#include "console/services.h"
#include "screen/output.h"
#include "windows/popup.h"

namespace windows {

uint8_t screen_rows = 25;
uint16_t startup_mode = 3;
uint8_t startup_cursor_start = 6;
uint8_t startup_cursor_end = 7;
uint16_t last_error = 0;
bool errors_fatal = false;

namespace {

constexpr int slot_count = 10;
// 80 cells of two bytes, character and attribute.
constexpr int row_bytes = 160;

// Entries 1 to 10; entry 0 stays empty so that slot numbers index directly.
std::array<ScreenSlot*, slot_count + 1> slot_table{};

// Returns a reference, so callers fill or clear the table entry itself.
ScreenSlot*& slot_entry(uint8_t slot) {
    // Slot 0 and numbers above 10 all land on entry 0, which is never filled.
    return slot_table[(slot >= 1 && slot <= slot_count) ? slot : 0];
}

// 25 rows give 4000 bytes; even 255 rows give 40800, which fits 16 bits.
uint16_t image_bytes(uint8_t rows) {
    return static_cast<uint16_t>(rows * row_bytes);
}

// The slot must be filled. The image goes first, because its address and size are read from the
// record.
void release_slot(uint8_t slot) {
    ScreenSlot*& entry = slot_entry(slot);
    console::heap_release(entry->image, image_bytes(entry->rows));
    console::heap_release(entry, sizeof(ScreenSlot));
    entry = nullptr;
}

// The active display page, from function 0Fh.
uint8_t active_page() {
    console::Registers& r = console::registers();
    r.set_ah(0x0F);
    console::interrupt(0x10);
    return r.bh();
}

}  // namespace

// Clearing the table drops the records without freeing them, so dispose of filled slots before
// calling this again.
void init_screen_store() {
    slot_table.fill(nullptr);
    startup_mode = console::current_text_mode();
    screen_rows = console::console_rows();
    uint8_t column = 0;
    uint8_t row = 0;
    get_cursor(column, row, startup_cursor_start, startup_cursor_end);
    last_error = 0;
    errors_fatal = false;
    shadow_colour = 8;
}

// The mode is set first because a BIOS mode set resets the cursor shape.
void restore_display() {
    console::set_text_mode(startup_mode);
    set_cursor_shape(startup_cursor_start, startup_cursor_end);
}

void save_screen(uint8_t slot) {
    // Without this check a bad number would fill entry 0, and every invalid slot would then look
    // saved.
    if (slot > slot_count || slot == 0) {
        toolkit_error(1);
        return;
    }
    ScreenSlot*& entry = slot_entry(slot);
    // An image fits one row count only: 25 rows take 2000 cells, 50 rows take 4000. After a change
    // the slot is released, which also nulls entry, so the next test allocates again. With equal
    // rows the old image is overwritten in place.
    if (entry != nullptr && entry->rows != screen_rows) {
        dispose_screen(slot);
    }
    if (entry == nullptr) {
        if (console::largest_free_block() < static_cast<int32_t>(sizeof(ScreenSlot))) {
            toolkit_error(3);
            return;
        }
        entry = new (console::heap_allocate(sizeof(ScreenSlot))) ScreenSlot{};
        // Checked after the record is taken, so failure gives the record back. A filled entry
        // therefore always has an image.
        if (console::largest_free_block() < static_cast<int32_t>(image_bytes(screen_rows))) {
            toolkit_error(3);
            console::heap_release(entry, sizeof(ScreenSlot));
            entry = nullptr;
            return;
        }
        entry->image = new (console::heap_allocate(image_bytes(screen_rows)))
            TextCell[static_cast<std::size_t>(screen_rows) * 80];
    }
    get_cursor(entry->cursor_column, entry->cursor_row, entry->cursor_start, entry->cursor_end);
    entry->rows = screen_rows;
    copy_from_screen({screen::screen_base, 0}, entry->image,
                     static_cast<uint16_t>(screen_rows * 80));
    last_error = 0;
}

void restore_screen(uint8_t slot) {
    const ScreenSlot* entry = slot_entry(slot);
    if (entry == nullptr) {
        toolkit_error(7);
        return;
    }
    last_error = 0;
    // Uses the slot's own row count, not screen_rows, which may have changed since the save.
    copy_to_screen(entry->image, {screen::screen_base, 0}, static_cast<uint16_t>(entry->rows * 80));
    set_cursor_position(entry->cursor_column, entry->cursor_row);
    set_cursor_shape(entry->cursor_start, entry->cursor_end);
}

void dispose_screen(uint8_t slot) {
    if (slot_entry(slot) == nullptr) {
        toolkit_error(6);
        return;
    }
    last_error = 0;
    release_slot(slot);
}

// The table keeps ownership; the pointer is dead once the slot is disposed of or saved again with
// another row count.
const ScreenSlot* slot_record(uint8_t slot) {
    return slot_entry(slot);
}

void get_cursor(uint8_t& column, uint8_t& row, uint8_t& start_line, uint8_t& end_line) {
    // Must come before the registers are loaded, since active_page overwrites AH in the same
    // register block.
    const uint8_t page = active_page();
    console::Registers& r = console::registers();
    r.set_ah(0x03);
    r.set_bh(page);
    console::interrupt(0x10);
    // The BIOS counts from 0, the store from 1: DL 79 becomes column 80.
    column = static_cast<uint8_t>(r.dl() + 1);
    row = static_cast<uint8_t>(r.dh() + 1);
    // Only the low four bits are scan lines; the BIOS keeps flags above them.
    start_line = r.ch() & 0x0F;
    end_line = r.cl() & 0x0F;
}

void set_cursor_position(uint8_t column, uint8_t row) {
    const uint8_t page = active_page();
    console::Registers& r = console::registers();
    r.set_ah(0x02);
    r.set_bh(page);
    // Back to the BIOS's count from 0, so column 1, row 1 is sent as 0, 0.
    r.set_dh(static_cast<uint8_t>(row - 1));
    r.set_dl(static_cast<uint8_t>(column - 1));
    console::interrupt(0x10);
}

void set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    console::Registers& r = console::registers();
    r.set_ah(0x01);
    r.set_ch(start_line);
    r.set_cl(end_line);
    console::interrupt(0x10);
}

void cursor_on() {
    if (screen::screen_base == console::mono_segment) {
        set_cursor_shape(12, 13);
    } else {
        set_cursor_shape(6, 7);
    }
}

void cursor_off() {
    // A start line below the end line hides the cursor.
    set_cursor_shape(14, 0);
}

// Gives only the text after the prefix that toolkit_error writes; code 12 reads "Fatal Error
// (WinStore -- 12) -- No message for this error". Code 0 and those above 13 get the catch-all.
const char* toolkit_error_message(ToolkitErrorCode code) {
    switch (code) {
        case 1:
            return "Max screens exceeded";
        case 2:
            return "Max Windows Exceeded";
        case 3:
            return "Insufficient memory to create screen";
        case 4:
            return "Screen not saved cannot activate.";
        case 5:
            return "Screen has not been created - cannot activate";
        case 6:
            return "Screen has not been created - cannot dispose";
        case 7:
            return "Screen has not been created - cannot restore";
        case 8:
            return "Screen does not exist cannot clear";
        case 9:
            return "Insufficient memory for Screen Copy/Move";
        case 10:
            return "Visible screen must be active for Window operations";
        case 11:
            return "Visible screen must be active for Message operations";
        // No operation raises 12; its line closes like the catch-all's.
        case 12:
            return "12) -- No message for this error";
        case 13:
            return "Can only save 25 screen lines - check CONST SavedLines";
        default:
            return "?) -- Utterly confused";
    }
}

void toolkit_error(ToolkitErrorCode code) {
    last_error = code;
    // Control goes back to the caller here, so callers must return by themselves after reporting.
    if (!errors_fatal) {
        return;
    }
    const std::string line = std::string("Fatal Error (WinStore -- ") + toolkit_error_message(code);
    console::write_console_line(line);
    console::pause_ms(5000);
    console::end_program(0);
}

void copy_from_screen(console::FarAddress source, TextCell* destination, uint16_t count) {
    // The screen is treated as one long row: index 80 is the first cell of the second row. The
    // word 0741h splits into character 41h and attribute 07h.
    screen::for_each_cell(count, screen::snow_check != 0, [&](std::size_t i) {
        const uint16_t word =
            console::read_video_word(console::cell_address(source, static_cast<int>(i), 0));
        destination[i] = {console::low_byte(word), console::high_byte(word)};
    });
}

void copy_to_screen(const TextCell* source, console::FarAddress destination, uint16_t count) {
    screen::for_each_cell(count, screen::snow_check != 0, [&](std::size_t i) {
        // Joins the two bytes again, character low and attribute high, so each cell is written as
        // one word.
        console::write_video_word(console::cell_address(destination, static_cast<int>(i), 0),
                                  console::word_of(source[i].character, source[i].attribute));
    });
}

}  // namespace windows
