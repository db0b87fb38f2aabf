// The emulated PC: the hardware that the program reaches through its console
// platform. Video memory, the video BIOS (interrupt 10h), the CGA status port,
// the interrupt flag, the mouse driver (interrupt 33h) and the keyboard buffer.
//
// Memory is safe by construction: the two video segments B000h and B800h are
// each a full 64 KiB window onto one 96 KiB array (they overlap from B800:0000,
// as on the PC), and every offset is 16 bits, so no coordinate, however wrong,
// can reach outside the emulated memory.
//
// The program's side of the machine is the register record and interrupt(),
// the video memory accessors, read_port() and the interrupt flag. The host's
// side (what a keyboard, a mouse and a screen do to the machine) is the
// "devices" group at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/bytes.h"

namespace console {

// ---- Machine settings and reset --------------------------------------------

enum class Adapter : uint8_t {
    vga,         // answers the first EGA/VGA test
    ega,         // answers only the third test
    cga,         // answers none: the program turns snow checking on
    monochrome,  // video mode 7, screen at B000h
};

struct MachineSettings {
    Adapter adapter = Adapter::vga;
    uint8_t rows = 25;                     // text rows of the start-up mode
    uint8_t video_mode = 0xFF;             // 0xFF: 3 on colour adapters, 7 on monochrome
    bool mouse_attached = true;            // the interrupt 33h vector is non-zero
    bool mouse_answers = true;             // false: the vector is set, but the reset answers 0
    int32_t heap_free_bytes = 256 * 1024;  // the emulated heap's budget
};

// Puts the whole machine in its power-on state: the start-up screen (blanks,
// light grey on black) in video memory, cursor at column 1, row 1 in the normal
// shape, empty keyboard buffer, mouse at rest, a fresh heap (every block of the
// previous run released), the clock left where it is.
void reset_machine(const MachineSettings& settings = {});
const MachineSettings& machine_settings();

// ---- Video memory ------------------------------------------------------------

constexpr uint16_t mono_segment = 0xB000;
constexpr uint16_t colour_segment = 0xB800;

struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// `at` moved on by bytes within its segment: the offset wraps at 16 bits.
constexpr FarAddress advanced(FarAddress at, int bytes) {
    return {at.segment, static_cast<uint16_t>(at.offset + bytes)};
}

// The cell at column, row (from 0) of an 80-column text screen whose first
// cell is at `screen`: two bytes a cell, the character and then its attribute,
// 160 bytes a row. Offsets wrap at 16 bits, as the segment does.
constexpr FarAddress cell_address(FarAddress screen, int column, int row) {
    return advanced(screen, row * 160 + column * 2);
}

// Segments other than B000h and B800h are not video memory; they read as the
// B800h window (the program never aims a write anywhere else).
uint8_t read_video_byte(FarAddress at);
uint16_t read_video_word(FarAddress at);  // low byte at `at`, high byte at offset + 1 (wrapping)
void write_video_byte(FarAddress at, uint8_t value);
void write_video_word(FarAddress at, uint16_t value);
// The adapter's own look at its memory, to show it: `count` words from `at`
// into `words`, as read_video_word reads them, but no access of the program's
// (never traced).
void copy_video_words(FarAddress at, uint16_t* words, std::size_t count);

// The word at 0000:00CC, the offset half of the interrupt 33h vector.
uint16_t read_mouse_vector_offset();

// ---- Registers and interrupts ------------------------------------------------

// The one register record that every BIOS and driver call goes through.
// Registers that a call does not set keep what the previous call returned.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;

    uint8_t al() const { return low_byte(ax); }
    uint8_t ah() const { return high_byte(ax); }
    uint8_t bl() const { return low_byte(bx); }
    uint8_t bh() const { return high_byte(bx); }
    uint8_t cl() const { return low_byte(cx); }
    uint8_t ch() const { return high_byte(cx); }
    uint8_t dl() const { return low_byte(dx); }
    uint8_t dh() const { return high_byte(dx); }
    void set_al(uint8_t v) { ax = with_low_byte(ax, v); }
    void set_ah(uint8_t v) { ax = with_high_byte(ax, v); }
    void set_bl(uint8_t v) { bx = with_low_byte(bx, v); }
    void set_bh(uint8_t v) { bx = with_high_byte(bx, v); }
    void set_cl(uint8_t v) { cx = with_low_byte(cx, v); }
    void set_ch(uint8_t v) { cx = with_high_byte(cx, v); }
    void set_dl(uint8_t v) { dx = with_low_byte(dx, v); }
    void set_dh(uint8_t v) { dx = with_high_byte(dx, v); }
};

Registers& registers();

// Runs software interrupt 10h (video BIOS) or 33h (mouse driver) on registers().
// Any other number, and 33h with no mouse attached, changes nothing.
void interrupt(uint8_t number);

// The CGA status port 3DAh: bit 0 is 1 while the display is not drawn, bit 3 is
// 1 during vertical retrace. Both change over successive reads, so a retrace
// wait always ends. Other ports read as FFh.
uint8_t read_port(uint16_t port);

void disable_interrupts();
void enable_interrupts();

// ---- BIOS state, for the console services and the host -----------------------

uint8_t video_mode();
uint8_t screen_rows_of_mode();                 // rows of the current text mode
uint16_t visible_segment();                    // B000h in mode 7, B800h otherwise
FarAddress visible_cell(int column, int row);  // 0-based, in visible_segment()
uint8_t cursor_column();                       // 0-based, page 0
uint8_t cursor_row();                          // 0-based, page 0
uint8_t cursor_start_line();                   // raw, as set by function 01h
uint8_t cursor_end_line();
void set_cursor(uint8_t column, uint8_t row);  // 0-based, page 0
// Function 00h: sets the mode and its row count, blanks the screen, homes the cursor.
void set_video_mode(uint8_t mode, uint8_t rows);

// Counts every write to video memory: the host compares it between frames.
uint64_t video_write_count();

// ---- Tracing, for tests ------------------------------------------------------

enum class TraceKind : uint8_t {
    port_read,
    video_read,
    video_write,
    interrupts_off,
    interrupts_on,
    software_interrupt,
};
struct TraceEvent {
    TraceKind kind;
    bool interrupts_on;  // the interrupt flag at the moment of the event
    // Video reads and writes: the offset; ports: the port; interrupts: the number.
    uint16_t offset;
    Registers registers;  // interrupts: the record as the caller passed it
    // Video reads and writes: the byte or word moved; port reads: what the port
    // answered.
    uint16_t value = 0;
};
// While a sink is set every port read, video read and write (a word counts as
// one), interrupt flag change and software interrupt is appended to it.
// nullptr stops tracing.
void set_trace(std::vector<TraceEvent>* sink);

// ---- Devices: what the host does to the machine -------------------------------

// The BIOS keyboard buffer: sixteen words at 0040:001E, one a key (its
// character and scan code), one of them always left empty, so that it holds
// keyboard_capacity_keys keys; a key typed while it is full is dropped. It
// is all the type-ahead the PC has: a host hands its keys straight in, and
// the break key, which is no key in it, is never dropped.
constexpr int keyboard_capacity_keys = 15;

// Puts one key into the keyboard buffer: a plain key as its character; with
// character 0, an extended key, read as 0 followed by its scan code. False
// when the buffer is full and the key is dropped.
bool keyboard_put_key(uint8_t character, uint8_t scan_code = 0);
int keyboard_free_keys();
bool keyboard_has_bytes();
uint8_t keyboard_take_byte();  // 0 when empty
void keyboard_clear();

// The break key: noted now, acted on at the next read_key_byte.
void press_break();
bool break_pending();
void clear_break();

// The mouse: motion in pixels (8 to a cell), clamped to the screen; buttons by
// state, a press counted on each change from up to down.
void mouse_move(int dx_pixels, int dy_pixels);
void mouse_set_buttons(bool left, bool right);
int mouse_x();
int mouse_y();
uint64_t mouse_change_count();  // every motion or button change counts

}  // namespace console
