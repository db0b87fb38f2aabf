// The PC keyboard on SDL's keys: each key with Shift, Ctrl or Alt becomes
// what the PC's keyboard BIOS puts in its buffer, a character or 0 and a scan
// code. Pure: SDL's scancodes and modifiers in, PC keys out.
//
// Keys that type a character with no Ctrl or Alt (letters, digits, signs,
// space, the keypad with Num Lock) are taken from SDL's text instead, so the
// user's keyboard layout, dead keys and AltGr type what they show; the rest
// go by the key's position, as the PC's scan codes do.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace window_host {

struct PcKey {
    uint8_t character = 0;  // 0: an extended key, by its scan code
    uint8_t scan_code = 0;
};

enum class KeyAction : uint8_t {
    none,         // the PC gives nothing for it (or it is a modifier)
    key,          // put `key` in the keyboard buffer
    text,         // the character comes with SDL's text for this key
    break_key,    // Ctrl-Break, Ctrl-C
    full_screen,  // Alt-Enter: the window's own
};

struct KeyResult {
    KeyAction action = KeyAction::none;
    PcKey key;
};

// The state of Alt with keypad digits: held Alt and digits typed on the
// keypad give the character of that decimal code when Alt is let go.
struct Keyboard {
    bool composing = false;
    int value = 0;
};

KeyResult key_down(Keyboard& keyboard, SDL_Scancode scancode, uint16_t modifiers);
KeyResult key_up(Keyboard& keyboard, SDL_Scancode scancode);

// What the PC's BIOS gives for the key at that position of a US keyboard, the
// typing keys included (none for Alt with the keypad's digits).
KeyResult pc_key_of(SDL_Scancode scancode, uint16_t modifiers);

// SDL's text (UTF-8) as code page 437 characters; characters that code page
// 437 does not have are left out.
std::vector<uint8_t> text_characters(std::string_view utf8);

}  // namespace window_host
