// The screen and window store, its base: ten screen slots that each hold the
// whole visible screen with the cursor state, the cursor through the video
// BIOS, the cell copies between video memory and the heap, and the store's
// error numbers.
//
// Slots are numbered 1 to 10. Slot 0 and numbers above 10 are never filled:
// save_screen refuses them with error 1, and restore_screen, dispose_screen
// and the partial restores treat them as empty slots.
#pragma once

#include <cstdint>

#include "console/machine.h"

namespace windows {

// ---- Records -------------------------------------------------------------------

struct TextCell {
    uint8_t character;
    uint8_t attribute;
};

struct ScreenSlot {
    uint8_t cursor_column;  // 1-based
    uint8_t cursor_row;
    uint8_t cursor_start;  // scan lines, 0 to 15
    uint8_t cursor_end;
    uint8_t rows;     // screen_rows when saved
    TextCell* image;  // rows * 80 cells, on the emulated heap
};

using ToolkitErrorCode = uint8_t;

// ---- Module state ------------------------------------------------------------------

extern uint8_t screen_rows;  // rows every slot saves; set by init_screen_store
extern uint16_t startup_mode;
extern uint8_t startup_cursor_start;
extern uint8_t startup_cursor_end;
extern uint16_t last_error;  // 0: the last operation succeeded
extern bool errors_fatal;    // true: toolkit_error ends the program

// Empties the slot table (releasing nothing), notes the start-up mode, rows
// and cursor shape, clears last_error, errors not fatal, shadow colour 8.
void init_screen_store();
void restore_display();

// ---- Slots ---------------------------------------------------------------------------

void save_screen(uint8_t slot);     // error 1 above 10, 3 when the heap is too small
void restore_screen(uint8_t slot);  // error 7 for an empty slot; nothing changes
void dispose_screen(uint8_t slot);  // error 6 for an empty slot
// The slot's record, or nullptr when it is empty (also for 0 and above 10).
const ScreenSlot* slot_record(uint8_t slot);

// ---- Cursor ------------------------------------------------------------------------------

void get_cursor(uint8_t& column, uint8_t& row, uint8_t& start_line, uint8_t& end_line);
void set_cursor_position(uint8_t column, uint8_t row);
void set_cursor_shape(uint8_t start_line, uint8_t end_line);
void cursor_on();   // 12, 13 on the monochrome adapter, 6, 7 otherwise
void cursor_off();  // 14, 0

// ---- Errors --------------------------------------------------------------------------------

// Records the code; with errors_fatal, writes "Fatal Error (WinStore -- " and
// the code's message on the console, waits 5000 ms and ends with exit code 0.
void toolkit_error(ToolkitErrorCode code);
const char* toolkit_error_message(ToolkitErrorCode code);

// ---- Cell copies -------------------------------------------------------------------------

// count cells between video memory and a buffer, cell by cell behind the
// retrace wait when snow checking is on.
void copy_from_screen(console::FarAddress source, TextCell* destination, uint16_t count);
void copy_to_screen(const TextCell* source, console::FarAddress destination, uint16_t count);

}  // namespace windows
