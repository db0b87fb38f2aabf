// Key and mouse input: get_key waits for one key or mouse action and returns
// it as a one-byte KeyCode.
//
// Plain keys come back as their character (1 to 255); extended keys (first
// byte 0) as a code mapped from their scan code, 128 and above; scan codes
// that map to nothing are dropped and the next key is read. Where a mouse
// driver is present, every get_key call puts the pointer back in the middle of
// the screen, and moving it away beyond a threshold gives one of the four mouse
// movement codes, a button alone one of the two button codes. The pointer is
// never shown.
//
// Codes overlap by design of the mapping: a plain character of 128 to 255
// shares its value with a mouse or extended code, and Ctrl-F11, Ctrl-F12,
// Alt-F11 and Alt-F12 (scan codes 137 to 140) give the codes of Shift-Tab,
// Alt-Q, Alt-W and Alt-E (143 to 146).
#pragma once

#include <cstdint>
#include <optional>

namespace input {

// ---- Codes -------------------------------------------------------------------------

using KeyCode = uint8_t;

constexpr KeyCode key_enter = 13;
constexpr KeyCode key_escape = 27;

constexpr KeyCode key_mouse_up = 128;
constexpr KeyCode key_mouse_down = 129;
constexpr KeyCode key_mouse_left = 130;
constexpr KeyCode key_mouse_right = 131;
constexpr KeyCode key_mouse_right_button = 132;
constexpr KeyCode key_mouse_left_button = 133;

constexpr KeyCode key_f11 = 139;
constexpr KeyCode key_f12 = 140;
constexpr KeyCode key_shift_tab = 143;
constexpr KeyCode key_f1 = 187;
constexpr KeyCode key_f2 = 188;
constexpr KeyCode key_f3 = 189;
constexpr KeyCode key_f4 = 190;
constexpr KeyCode key_f5 = 191;
constexpr KeyCode key_f6 = 192;
constexpr KeyCode key_f7 = 193;
constexpr KeyCode key_f8 = 194;
constexpr KeyCode key_f9 = 195;
constexpr KeyCode key_f10 = 196;
constexpr KeyCode key_home = 199;
constexpr KeyCode key_up = 200;
constexpr KeyCode key_page_up = 201;
constexpr KeyCode key_left = 203;
constexpr KeyCode key_right = 205;
constexpr KeyCode key_end = 207;
constexpr KeyCode key_down = 208;
constexpr KeyCode key_page_down = 209;
constexpr KeyCode key_insert = 210;
constexpr KeyCode key_delete = 211;

// ---- Module state --------------------------------------------------------------------

using IdleHook = void (*)();
using KeyHook = void (*)(KeyCode& code);

// Whether get_key uses the mouse at all; set by init_input from detect_mouse.
extern bool mouse_present;
// A left or right code needs a horizontal distance from column 40 (as read) of
// more than this many columns. init_input sets it to 1 only when a mouse is
// present and leaves it alone otherwise; the bar menu sets it to 2.
extern int16_t mouse_sensitivity;
// On: get_key clicks after each first key byte (none after a scan code).
extern bool key_click;
// Called at the start of every poll of get_key. While it is set, get_key polls
// without ever sleeping: the hook is the caller's idle work.
extern IdleHook idle_hook;
// Called with get_key's result just before it returns; may change it.
extern KeyHook key_hook;

// Detects the mouse driver and resets the options: no hooks, no click.
void init_input();

// ---- Operations ------------------------------------------------------------------------

// Waits for one key or mouse action. Each poll: idle_hook, the mouse state (a
// button alone gives its code after a 200 ms pause and a drain of its press
// count; a movement beyond a threshold overrides it), then the keyboard. A
// poll with a mouse code returns it and leaves any waiting key in the buffer;
// a pending break key goes to the keyboard's read, whatever the mouse says.
// A poll that finds nothing, with no idle_hook, sleeps until the host has new
// input. A dropped extended key is followed by a read straight from the
// keyboard, without polling the mouse again.
KeyCode get_key();

// The offset half of the interrupt 33h vector is 0: no driver, and it is not
// called. Otherwise the driver's reset answers whether a mouse is there.
bool detect_mouse();
// Cells counted from 0; button 0 none, 1 left alone, 2 right alone, 3 both.
void read_mouse_state(uint8_t& button, uint16_t& column, uint16_t& row);
// Asks the driver for pixel (column * 8 - 1, row * 8 - 1): (40, 13) is read
// back as cell column 39, row 12.
void place_mouse_pointer(uint16_t column, uint16_t row);
// Button 0 left, 1 right: whether it was pressed since the previous call for
// it (the driver's press count is read and cleared).
bool mouse_button_pressed(uint16_t button);
// With key_click on: a 5 ms click at 50 Hz.
void sound_key_click();

// ---- Pure decisions, for get_key and its tests ----------------------------------------------

// The code of an extended key by its scan code, or none when the key is dropped.
std::optional<KeyCode> extended_key_code(uint8_t scan_code);

// The movement code of a mouse read at (column, row) from a pointer placed at
// (40, 13), or none. Signed 16-bit tests, vertical before horizontal, down
// before up, right before left.
std::optional<KeyCode> mouse_movement_code(int16_t column, int16_t row, int16_t sensitivity);

}  // namespace input
