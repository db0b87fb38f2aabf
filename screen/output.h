// Text screen output: where the text screen lies, whether writes must wait for
// the CGA's retrace, attributes, the cell writers and the three text writers.
//
// Writes go straight into video memory at write_target; nothing is clipped
// (a write that runs past column 80 goes on at column 1 of the next row) and
// the BIOS cursor is never moved. Coordinates count from 1; a byte parameter
// uses only the low 8 bits of what the caller computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/machine.h"

namespace screen {

// ---- Module state (meaningful after init_screen_output) -------------------------

extern uint16_t screen_base;              // B000h (monochrome) or B800h
extern console::FarAddress write_target;  // cell (1, 1) of every write: screen_base:0
extern uint8_t snow_check;                // 1: every cell access waits for the retrace
extern int32_t grow_delay;                // pace of the growing frame; 200

// Detects the adapter and sets the module state: mode 7 gives B000h and no
// snow checking; any other mode B800h, with snow checking exactly when the
// adapter answers none of the EGA/VGA tests.
void init_screen_output();

uint8_t read_video_mode();
// The three video BIOS tests in order, each made only when the previous ones
// did not answer.
bool detect_ega_or_vga();

// ---- Attributes and cells ---------------------------------------------------------

using Attribute = uint8_t;
using ColourNumber = uint8_t;

// Low 8 bits of (background << 4) | foreground; nothing is clipped.
Attribute make_attribute(uint8_t foreground, uint8_t background);
// The address of a cell in the write target, computed in 16 bits.
console::FarAddress cell_offset(uint8_t column, uint8_t row);
// The wait before one cell access with snow checking on: interrupts off, then
// the start of the next retrace. The caller stores and enables interrupts.
void retrace_wait();

// The cell loop of every access to video memory: access(0) to access(count - 1).
// With wait_for_retrace (decided once a call, from snow_check) each access has
// a retrace_wait of its own before it and interrupts enabled after it, so no
// interrupt falls between the wait and the access.
template <typename Access>
void for_each_cell(std::size_t count, bool wait_for_retrace, Access access) {
    if (!wait_for_retrace) {
        for (std::size_t i = 0; i < count; ++i) {
            access(i);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        retrace_wait();
        access(i);
        console::enable_interrupts();
    }
}

// The cell writers take their text or count whole: no cut, no clip.
void put_text(uint8_t column, uint8_t row, Attribute attribute, std::string_view text);
void put_chars(uint8_t column, uint8_t row, std::string_view text);  // characters only
void put_attribute(uint8_t column, uint8_t row, Attribute attribute, uint16_t count);

// ---- The text writers: each cuts its text to 80 characters first --------------------

void write_at(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background,
              std::string_view text);
// Starts at column 40 - (length div 2); an 80-character text starts at column 1.
void write_centered(uint8_t row, uint8_t foreground, uint8_t background, std::string_view text);
// Centred in left..right when shorter than that width, else from left, uncut.
void write_centered_between(uint8_t left, uint8_t right, uint8_t row, uint8_t foreground,
                            uint8_t background, std::string_view text);

}  // namespace screen
