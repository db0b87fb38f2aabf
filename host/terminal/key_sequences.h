// What the terminal's complete sequences mean, for the decoder: the keys of
// the xterm family, rxvt, kitty's and xterm's extended keys and the Linux
// console, as the PC's keyboard BIOS gives them, and mouse reports. The
// decoder (decoder.h) finds where each sequence ends; these read it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/terminal/decoder.h"

namespace terminal {

// A key event: a character, or 0 and an extended key's scan code.
InputEvent key_event(uint8_t character, uint8_t scan_code = 0);

// A plain byte of the keyboard, outside any sequence (Ctrl-C is the break
// key, Ctrl-Z the suspend, DEL the terminal's Backspace).
void add_plain_byte(uint8_t b, std::vector<InputEvent>& out);

// Alt (or Meta) with a character, as Esc and the character give it.
void add_alt_character(char32_t c, std::vector<InputEvent>& out);

// F1 to F5 as the Linux console sends them (ESC [ [ A to E): n from 1.
void add_function_key(int n, std::vector<InputEvent>& out);

// CSI [marker] params final: keys, mouse reports (SGR) and the terminal's
// device attributes.
void decode_csi(char marker, std::string_view params, char final, std::vector<InputEvent>& out);

// SS3 params final: the cursor and function keys of application mode, the
// application keypad.
void decode_ss3(std::string_view params, char final, std::vector<InputEvent>& out);

// An X10 mouse report's three bytes after ESC [ M.
void decode_x10_mouse(uint8_t cb, uint8_t cx, uint8_t cy, std::vector<InputEvent>& out);

}  // namespace terminal
