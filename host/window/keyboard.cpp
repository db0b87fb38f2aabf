#include "host/window/keyboard.h"

#include "console/cp437.h"
#include "host/kit/pc_keys.h"

namespace window_host {

namespace {

// The BIOS's words (scan code in the high byte, character in the low) for a
// key alone, with Shift, with Ctrl and with Alt; 0 where it gives nothing.
struct KeyWords {
    uint16_t normal = 0, shift = 0, ctrl = 0, alt = 0;
};

constexpr char digit_shifted[] = "!@#$%^&*()";

bool is_keypad_digit(SDL_Scancode s) {
    return s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_0;
}

int keypad_digit(SDL_Scancode s) {
    return s == SDL_SCANCODE_KP_0 ? 0 : static_cast<int>(s - SDL_SCANCODE_KP_1) + 1;
}

uint16_t word(int scan, int character) {
    return static_cast<uint16_t>((scan << 8) | character);
}

// An extended key's words, from the PC's scan codes; without Alt for the
// keypad's keys, which Alt turns to digits.
KeyWords named_words(kit::NamedKey key, bool alt = true) {
    const kit::ScanCodes s = kit::scan_codes_of(key);
    return {word(s.plain, 0), word(s.shift, 0), word(s.ctrl, 0),
            alt ? word(s.alt, 0) : uint16_t{0}};
}

// The keypad's keys as cursor keys (Num Lock off) and their Ctrl forms.
KeyWords keypad_cursor_words(SDL_Scancode s) {
    switch (s) {
        case SDL_SCANCODE_KP_7:
            return named_words(kit::NamedKey::home, false);
        case SDL_SCANCODE_KP_8:
            return named_words(kit::NamedKey::up, false);
        case SDL_SCANCODE_KP_9:
            return named_words(kit::NamedKey::page_up, false);
        case SDL_SCANCODE_KP_4:
            return named_words(kit::NamedKey::left, false);
        case SDL_SCANCODE_KP_5:
            return {0x4C00, 0x4C00, 0x8F00, 0};
        case SDL_SCANCODE_KP_6:
            return named_words(kit::NamedKey::right, false);
        case SDL_SCANCODE_KP_1:
            return named_words(kit::NamedKey::end, false);
        case SDL_SCANCODE_KP_2:
            return named_words(kit::NamedKey::down, false);
        case SDL_SCANCODE_KP_3:
            return named_words(kit::NamedKey::page_down, false);
        case SDL_SCANCODE_KP_0:
            return named_words(kit::NamedKey::insert, false);
        case SDL_SCANCODE_KP_PERIOD:
            return named_words(kit::NamedKey::del, false);
        default:
            return {};
    }
}

// A to Z, by their places on the PC's keyboard; Ctrl gives 1 to 26.
KeyWords letter_words(int i) {
    const int scan = kit::letter_scan_codes[i];
    return {word(scan, 'a' + i), word(scan, 'A' + i), word(scan, 1 + i), word(scan, 0)};
}

// The top row's 1 to 0 (i from 0 for the 1 key to 9 for the 0 key): Alt gives
// scan codes 120 on, Ctrl only Ctrl-2 (NUL) and Ctrl-6 (RS).
KeyWords digit_words(int i) {
    const int scan = 2 + i;
    const uint16_t ctrl = i == 1 ? 0x0300 : i == 5 ? 0x071E : 0;
    return {word(scan, i == 9 ? '0' : '1' + i), word(scan, digit_shifted[i]), ctrl,
            word(kit::alt_digit_scan_code(i), 0)};
}

// F1 to F10.
KeyWords function_key_words(int i) {
    return named_words(static_cast<kit::NamedKey>(static_cast<int>(kit::NamedKey::f1) + i));
}

// The other keys that type a character: punctuation, Esc, Backspace, Tab,
// Enter, Space.
KeyWords typing_key_words(SDL_Scancode s) {
    switch (s) {
        case SDL_SCANCODE_ESCAPE:
            return {0x011B, 0x011B, 0x011B, 0x0100};
        case SDL_SCANCODE_MINUS:
            return {0x0C2D, 0x0C5F, 0x0C1F, word(kit::alt_minus_scan_code, 0)};
        case SDL_SCANCODE_EQUALS:
            return {0x0D3D, 0x0D2B, 0, word(kit::alt_equals_scan_code, 0)};
        case SDL_SCANCODE_BACKSPACE:
            return {0x0E08, 0x0E08, 0x0E7F, 0x0E00};
        case SDL_SCANCODE_TAB:
            return {0x0F09, 0x0F00, 0x9400, 0xA500};
        case SDL_SCANCODE_LEFTBRACKET:
            return {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00};
        case SDL_SCANCODE_RIGHTBRACKET:
            return {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00};
        case SDL_SCANCODE_RETURN:
            return {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00};
        case SDL_SCANCODE_SEMICOLON:
            return {0x273B, 0x273A, 0, 0x2700};
        case SDL_SCANCODE_APOSTROPHE:
            return {0x2827, 0x2822, 0, 0x2800};
        case SDL_SCANCODE_GRAVE:
            return {0x2960, 0x297E, 0, 0x2900};
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_NONUSBACKSLASH:
            return {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00};
        case SDL_SCANCODE_COMMA:
            return {0x332C, 0x333C, 0, 0x3300};
        case SDL_SCANCODE_PERIOD:
            return {0x342E, 0x343E, 0, 0x3400};
        case SDL_SCANCODE_SLASH:
            return {0x352F, 0x353F, 0, 0x3500};
        case SDL_SCANCODE_SPACE:
            return {0x3920, 0x3920, 0x3920, 0x3920};
        default:
            return {};
    }
}

// The keys that type nothing by themselves: F11, F12, the editing and cursor
// keys, the keypad's operators and Enter, Print Screen (Ctrl's alone).
KeyWords editing_key_words(SDL_Scancode s) {
    switch (s) {
        case SDL_SCANCODE_F11:
            return named_words(kit::NamedKey::f11);
        case SDL_SCANCODE_F12:
            return named_words(kit::NamedKey::f12);
        case SDL_SCANCODE_INSERT:
            return named_words(kit::NamedKey::insert);
        case SDL_SCANCODE_HOME:
            return named_words(kit::NamedKey::home);
        case SDL_SCANCODE_PAGEUP:
            return named_words(kit::NamedKey::page_up);
        case SDL_SCANCODE_DELETE:
            return named_words(kit::NamedKey::del);
        case SDL_SCANCODE_END:
            return named_words(kit::NamedKey::end);
        case SDL_SCANCODE_PAGEDOWN:
            return named_words(kit::NamedKey::page_down);
        case SDL_SCANCODE_UP:
            return named_words(kit::NamedKey::up);
        case SDL_SCANCODE_LEFT:
            return named_words(kit::NamedKey::left);
        case SDL_SCANCODE_DOWN:
            return named_words(kit::NamedKey::down);
        case SDL_SCANCODE_RIGHT:
            return named_words(kit::NamedKey::right);
        case SDL_SCANCODE_KP_DIVIDE:
            return {0x352F, 0x352F, 0x9500, 0xA400};
        case SDL_SCANCODE_KP_MULTIPLY:
            return {0x372A, 0x372A, 0x9600, 0x3700};
        case SDL_SCANCODE_KP_MINUS:
            return {0x4A2D, 0x4A2D, 0x8E00, 0x4A00};
        case SDL_SCANCODE_KP_PLUS:
            return {0x4E2B, 0x4E2B, 0x9000, 0x4E00};
        case SDL_SCANCODE_KP_ENTER:
            return {0x1C0D, 0x1C0D, 0x1C0A, 0xA600};
        case SDL_SCANCODE_PRINTSCREEN:
            return {0, 0, 0x7200, 0};
        default:
            return {};
    }
}

KeyWords words_of(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
        return letter_words(s - SDL_SCANCODE_A);
    }
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) {
        return digit_words(s - SDL_SCANCODE_1);
    }
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) {
        return function_key_words(s - SDL_SCANCODE_F1);
    }
    const KeyWords typing = typing_key_words(s);
    return typing.normal != 0 ? typing : editing_key_words(s);
}

KeyResult pc_key(uint16_t w) {
    if (w == 0) {
        return {};
    }
    return {KeyAction::key, {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}};
}

// A character the key types by itself, which SDL's text brings.
bool types_text(uint16_t w) {
    const int character = w & 0xFF;
    return character >= 0x20 && character != 0x7F;
}

}  // namespace

KeyResult key_down(Keyboard& keyboard, SDL_Scancode s, uint16_t modifiers) {
    const bool alt = (modifiers & KMOD_ALT) != 0 && (modifiers & KMOD_MODE) == 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    if (alt && !ctrl && is_keypad_digit(s)) {
        keyboard.composing = true;
        keyboard.value = (keyboard.value * 10 + keypad_digit(s)) % 1000;
        return {};
    }
    const KeyResult result = pc_key_of(s, modifiers);
    // A typing key, alone or with Shift or AltGr, types what the user's
    // layout puts there: SDL's text brings it.
    if (!alt && !ctrl &&
        ((result.action == KeyAction::key &&
          types_text(word(result.key.scan_code, result.key.character))) ||
         ((modifiers & KMOD_MODE) != 0 && types_text(words_of(s).normal)))) {
        return {KeyAction::text, {}};
    }
    return result;
}

KeyResult pc_key_of(SDL_Scancode s, uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    // AltGr (the layout's third level) types characters; only Alt proper
    // makes the PC's Alt keys.
    const bool alt = (modifiers & KMOD_ALT) != 0 && (modifiers & KMOD_MODE) == 0;
    const bool num_lock = (modifiers & KMOD_NUM) != 0;

    if (ctrl && (s == SDL_SCANCODE_PAUSE || s == SDL_SCANCODE_C)) {
        return {KeyAction::break_key, {}};
    }
    if (alt && (s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER)) {
        return {KeyAction::full_screen, {}};
    }
    if (is_keypad_digit(s) || s == SDL_SCANCODE_KP_PERIOD) {
        // Shift turns Num Lock round for the keypad, as on the PC.
        if (num_lock != shift && !ctrl && !alt) {
            const int character = s == SDL_SCANCODE_KP_PERIOD ? '.' : '0' + keypad_digit(s);
            return pc_key(word(keypad_cursor_words(s).normal >> 8, character));
        }
        const KeyWords w = keypad_cursor_words(s);
        return pc_key(alt ? w.alt : ctrl ? w.ctrl : w.normal);
    }
    const KeyWords w = words_of(s);
    if (alt) {
        return pc_key(w.alt);
    }
    if (ctrl) {
        return pc_key(w.ctrl);
    }
    return pc_key(shift ? w.shift : w.normal);
}

KeyResult key_up(Keyboard& keyboard, SDL_Scancode s) {
    if ((s == SDL_SCANCODE_LALT || s == SDL_SCANCODE_RALT) && keyboard.composing) {
        const auto character = static_cast<uint8_t>(keyboard.value % 256);
        keyboard = Keyboard{};
        if (character != 0) {
            return {KeyAction::key, {character, 0}};
        }
    }
    return {};
}

std::vector<uint8_t> text_characters(std::string_view utf8) {
    std::vector<uint8_t> out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[at]);
        int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        char32_t code_point = lead < 0x80             ? lead
                              : (lead & 0xE0) == 0xC0 ? lead & 0x1F
                              : (lead & 0xF0) == 0xE0 ? lead & 0x0F
                                                      : lead & 0x07;
        if (at + static_cast<std::size_t>(length) > utf8.size()) {
            break;
        }
        for (int i = 1; i < length; ++i) {
            code_point = (code_point << 6) |
                         (static_cast<uint8_t>(utf8[at + static_cast<std::size_t>(i)]) & 0x3F);
        }
        at += static_cast<std::size_t>(length);
        uint8_t code = 0;
        if (console::cp437_from_code_point(code_point, code) && code != 0) {
            out.push_back(code);
        }
    }
    return out;
}

}  // namespace window_host
