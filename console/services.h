// The console services: the run-time's delay, speaker, keyboard, text mode,
// date, console output, heap and end of program, on the emulated PC.
//
// Waiting is the host's business: every wait (a pause, a keyboard poll, the
// counting loop) first lets the host show the screen and take the input that
// has arrived. Pauses sleep to absolute deadlines on the machine's clock, so a
// run of pauses does not drift.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/date.h"

namespace console {

// Start-up of the console services: a display in no text mode is switched to
// mode 3; the attribute under the cursor (blink bit cleared) becomes the
// start-up and current text attribute; the text mode and row count are noted.
// Call after reset_machine and before the program's own initialisation.
void start_console();

// ---- Time --------------------------------------------------------------------

// Waits n milliseconds; 0 returns at once.
void pause_ms(uint16_t n);
// The counting loop of the growing frame: runs 1 to count (nothing when count
// is below 1); each count takes the host's loop time.
void count_loop(int32_t count);

// ---- Speaker -----------------------------------------------------------------

// Starts a tone of hz (or changes the one sounding); below 19 Hz does nothing.
// The timer divisor is round(host::timer_hz / hz), clamped to 1..65535.
void tone_on(uint16_t hz);
void tone_off();
uint16_t speaker_divisor(uint16_t hz);

// ---- Keyboard ------------------------------------------------------------------

// True when a key byte can be read without waiting; takes nothing.
bool key_waiting();
// Waits for a key byte: a plain key's character, or 0 and then (at the next
// call, at once) an extended key's scan code. A pending break empties the
// buffer, writes "^C" and a line break at the cursor and ends with 255.
uint8_t read_key_byte();
// That ending of a pending break, for a host that sees the break while the
// program is not reading keys (its terminal too small to show the PC).
[[noreturn]] void end_on_break();
// Sleeps until the host has new input (a key, a mouse change, a break) or a
// signal; for a poll loop that found nothing and has nothing else to do.
void idle_until_input();

// ---- Date, text mode, console output --------------------------------------------

Date current_date();

// Video mode in the low byte, plus 256 when the screen has more than 25 rows.
uint16_t current_text_mode();
uint8_t console_rows();
void set_text_mode(uint16_t mode);
void reset_text_attribute();
uint8_t text_attribute();
// Writes the text and a line break at the cursor in the text attribute,
// scrolling the screen at its bottom row; the host is told the line too.
void write_console_line(std::string_view text);

// ---- Heap ------------------------------------------------------------------------

int32_t largest_free_block();
// Allocates whenever largest_free_block() was at least size (nullptr otherwise).
void* heap_allocate(uint16_t size);
void heap_release(void* block, uint16_t size);

// ---- End -------------------------------------------------------------------------

[[noreturn]] void end_program(uint8_t code);

}  // namespace console
