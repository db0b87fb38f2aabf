// What a complete sequence of the terminal's means, as PC keys and mouse
// reports: decoder.cpp finds where each sequence ends, this file reads it.
#include "host/terminal/key_sequences.h"

#include <array>

#include "console/cp437.h"
#include "host/kit/pc_keys.h"

namespace terminal {
namespace {

using Named = kit::NamedKey;

// Terminal modifier bits, as in ";m" with m - 1.
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4, mod_meta = 8;

// Alt with a letter, digit, minus or equals: the scan code of that key.
uint8_t alt_scan_code(int c) {
    const auto& letters = kit::letter_scan_codes;
    if (c >= 'a' && c <= 'z') {
        return letters[c - 'a'];
    }
    if (c >= 'A' && c <= 'Z') {
        return letters[c - 'A'];
    }
    if (c >= '1' && c <= '9') {
        return kit::alt_digit_scan_code(c - '1');
    }
    if (c == '0') {
        return kit::alt_digit_scan_code(9);
    }
    if (c == '-') {
        return kit::alt_minus_scan_code;
    }
    if (c == '=') {
        return kit::alt_equals_scan_code;
    }
    return 0;
}

InputEvent event(InputEvent::Kind kind) {
    InputEvent e;
    e.kind = kind;
    return e;
}

InputEvent key(uint8_t character, uint8_t scan_code = 0) {
    InputEvent e;
    e.character = character;
    e.scan_code = scan_code;
    return e;
}

void add_named(Named n, int mods, std::vector<InputEvent>& out) {
    const kit::ScanCodes s = kit::scan_codes_of(n);
    uint8_t code = (mods & mod_ctrl)               ? s.ctrl
                   : (mods & (mod_alt | mod_meta)) ? s.alt
                   : (mods & mod_shift)            ? s.shift
                                                   : s.plain;
    if (n == Named::tab && code == 0) {
        out.push_back(key(9));
        return;
    }
    if (code) {
        out.push_back(key(0, code));
    }
}

// A character key with modifiers, as kitty's CSI u and modifyOtherKeys give it.
void add_character(char32_t c, int mods, std::vector<InputEvent>& out) {
    if (c == 3 && !(mods & ~mod_ctrl)) {
        out.push_back(event(InputEvent::Kind::break_key));
        return;
    }
    if (c == 9) {
        return add_named(Named::tab, mods, out);
    }
    if (c == 13 || c == 27) {
        return out.push_back(key(static_cast<uint8_t>(c)));
    }
    if (c == 127 || c == 8) {
        if (mods & (mod_alt | mod_meta)) {
            return out.push_back(key(0, 14));
        }
        return out.push_back(key((mods & mod_ctrl) ? 127 : 8));
    }
    if (mods & (mod_alt | mod_meta)) {
        if (uint8_t s = c < 128 ? alt_scan_code(static_cast<int>(c)) : 0) {
            out.push_back(key(0, s));
        }
        return;
    }
    if (mods & mod_ctrl) {
        if (c >= 'a' && c <= 'z') {
            c -= 'a' - 1;
        } else if (c >= '@' && c <= '_') {
            c -= '@';
        } else {
            return;
        }
        if (c == 3) {
            return out.push_back(event(InputEvent::Kind::break_key));
        }
        if (c == 26) {
            return out.push_back(event(InputEvent::Kind::suspend));
        }
        if (c == 0) {
            return;
        }
        return out.push_back(key(static_cast<uint8_t>(c)));
    }
    if ((mods & mod_shift) && c >= 'a' && c <= 'z') {
        c -= 'a' - 'A';
    }
    uint8_t pc = 0;
    if (console::cp437_from_code_point(c, pc)) {
        out.push_back(key(pc));
    }
}

// A plain byte of the keyboard, outside any sequence.
void add_byte(uint8_t b, std::vector<InputEvent>& out) {
    if (b == 3) {
        return out.push_back(event(InputEvent::Kind::break_key));
    }
    if (b == 26) {
        return out.push_back(event(InputEvent::Kind::suspend));
    }
    if (b == 127) {
        return out.push_back(key(8));  // the terminal's Backspace
    }
    if (b == 0) {
        return;  // Ctrl-Space: no PC character
    }
    out.push_back(key(b));
}

struct Params {
    std::array<int, 4> value{};  // first subparameter of each; -1 when empty
    int count = 0;
    int at(int i, int fallback) const {
        return i < count && value[static_cast<size_t>(i)] >= 0 ? value[static_cast<size_t>(i)]
                                                               : fallback;
    }
};

Params parse_params(std::string_view text) {
    Params p;
    p.value.fill(-1);
    int index = 0;
    bool in_sub = false;
    p.count = text.empty() ? 0 : 1;
    for (char ch : text) {
        if (ch == ';') {
            ++index;
            in_sub = false;
            if (index < static_cast<int>(p.value.size())) {
                p.count = index + 1;
            }
        } else if (ch == ':') {
            in_sub = true;
        } else if (ch >= '0' && ch <= '9' && !in_sub && index < static_cast<int>(p.value.size())) {
            int& v = p.value[static_cast<size_t>(index)];
            v = (v < 0 ? 0 : v) * 10 + (ch - '0');
            if (v > 0x10FFFF) {
                v = 0x10FFFF;
            }
        }
    }
    return p;
}

int mods_of(int m) {
    return m > 1 ? m - 1 : 0;
}

// The keys the xterm family ends with a letter: CSI 1;m A and SS3 A.
bool letter_key(char final, int mods, std::vector<InputEvent>& out) {
    switch (final) {
        case 'A':
            add_named(Named::up, mods, out);
            return true;
        case 'B':
            add_named(Named::down, mods, out);
            return true;
        case 'C':
            add_named(Named::right, mods, out);
            return true;
        case 'D':
            add_named(Named::left, mods, out);
            return true;
        case 'H':
            add_named(Named::home, mods, out);
            return true;
        case 'F':
            add_named(Named::end, mods, out);
            return true;
        case 'P':
            add_named(Named::f1, mods, out);
            return true;
        case 'Q':
            add_named(Named::f2, mods, out);
            return true;
        case 'R':
            add_named(Named::f3, mods, out);
            return true;
        case 'S':
            add_named(Named::f4, mods, out);
            return true;
        case 'Z':
            add_named(Named::tab, mods | mod_shift, out);
            return true;
        case 'E':
            return true;  // the keypad's 5: nothing on the PC
        default:
            return false;
    }
}

// CSI n ~ (and rxvt's $ ^ @ endings): the editing and function keys.
void tilde_key(int n, int mods, std::vector<InputEvent>& out) {
    switch (n) {
        case 1:
        case 7:
            return add_named(Named::home, mods, out);
        case 2:
            return add_named(Named::insert, mods, out);
        case 3:
            return add_named(Named::del, mods, out);
        case 4:
        case 8:
            return add_named(Named::end, mods, out);
        case 5:
            return add_named(Named::page_up, mods, out);
        case 6:
            return add_named(Named::page_down, mods, out);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return add_named(static_cast<Named>(static_cast<int>(Named::f1) + n - 11), mods, out);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return add_named(static_cast<Named>(static_cast<int>(Named::f6) + n - 17), mods, out);
        case 23:
            return add_named(Named::f11, mods, out);
        case 24:
            return add_named(Named::f12, mods, out);
        // rxvt and the Linux console send Shift-F3 to Shift-F10 as F13 to F20.
        case 25:
        case 26:
            return add_named(static_cast<Named>(static_cast<int>(Named::f3) + n - 25),
                             mods | mod_shift, out);
        case 28:
        case 29:
            return add_named(static_cast<Named>(static_cast<int>(Named::f5) + n - 28),
                             mods | mod_shift, out);
        case 31:
        case 32:
        case 33:
        case 34:
            return add_named(static_cast<Named>(static_cast<int>(Named::f7) + n - 31),
                             mods | mod_shift, out);
        default:
            return;
    }
}

void mouse_sgr(const Params& p, char final, std::vector<InputEvent>& out) {
    // All three fields, cells counted from 1: anything less is no report.
    if (p.count < 3 || p.value[0] < 0 || p.value[1] < 1 || p.value[2] < 1) {
        return;
    }
    int b = p.at(0, 0);
    InputEvent e = event(InputEvent::Kind::mouse);
    e.mouse.column = p.at(1, 1);
    e.mouse.row = p.at(2, 1);
    if (b & 64) {
        if ((b & 3) > 1 || final == 'm') {
            return;  // sideways wheel, or a wheel release
        }
        e.mouse.action = (b & 1) ? MouseReport::Action::wheel_down : MouseReport::Action::wheel_up;
    } else if (b & 32) {
        e.mouse.action = MouseReport::Action::motion;
        e.mouse.button = (b & 3) == 3 ? -1 : (b & 3);
    } else {
        e.mouse.action = final == 'M' ? MouseReport::Action::press : MouseReport::Action::release;
        e.mouse.button = b & 3;
    }
    out.push_back(e);
}

void mouse_x10(uint8_t cb, uint8_t cx, uint8_t cy, std::vector<InputEvent>& out) {
    int b = cb - 32;
    InputEvent e = event(InputEvent::Kind::mouse);
    e.mouse.column = cx - 32;
    e.mouse.row = cy - 32;
    if (b & 64) {
        if ((b & 3) > 1) {
            return;
        }
        e.mouse.action = (b & 1) ? MouseReport::Action::wheel_down : MouseReport::Action::wheel_up;
    } else if (b & 32) {
        e.mouse.action = MouseReport::Action::motion;
        e.mouse.button = (b & 3) == 3 ? -1 : (b & 3);
    } else if ((b & 3) == 3) {
        e.mouse.action = MouseReport::Action::release;
        e.mouse.button = -1;  // X10 does not say which
    } else {
        e.mouse.action = MouseReport::Action::press;
        e.mouse.button = b & 3;
    }
    out.push_back(e);
}

void csi(char marker, std::string_view params, char final, std::vector<InputEvent>& out) {
    Params p = parse_params(params);
    if (marker == '<') {
        if (final == 'M' || final == 'm') {
            mouse_sgr(p, final, out);
        }
        return;
    }
    if ((marker == '?' || marker == '=') && final == 'c') {
        InputEvent e;
        e.kind = InputEvent::Kind::device_attributes;
        e.text = marker == '=' ? "=" + std::string(params) : std::string(params);
        return out.push_back(e);
    }
    if (marker == '=' && final == 'n') {
        InputEvent e;
        e.kind = InputEvent::Kind::cterm_report;
        e.text = std::string(params);
        return out.push_back(e);
    }
    if (!marker && final == 't' && p.at(0, 0) == 6 && p.count == 3) {
        InputEvent e;
        e.kind = InputEvent::Kind::cell_size;
        e.text = params.substr(params.find(';') + 1);
        return out.push_back(e);
    }
    if (marker) {
        return;  // other private replies
    }
    int mods = mods_of(p.at(1, 1));
    switch (final) {
        case '~':
            if (p.at(0, 0) == 27) {
                return add_character(static_cast<char32_t>(p.at(2, 0)), mods,
                                     out);  // modifyOtherKeys
            }
            return tilde_key(p.at(0, 0), mods, out);
        case '$':
            return tilde_key(p.at(0, 0), mod_shift, out);
        case '^':
            return tilde_key(p.at(0, 0), mod_ctrl, out);
        case '@':
            return tilde_key(p.at(0, 0), mod_ctrl | mod_shift, out);
        case 'u':
            return add_character(static_cast<char32_t>(p.at(0, 0)), mods, out);
        case 'a':
            return add_named(Named::up, mod_shift, out);  // rxvt's shifted cursor keys
        case 'b':
            return add_named(Named::down, mod_shift, out);
        case 'c':
            return add_named(Named::right, mod_shift, out);
        case 'd':
            return add_named(Named::left, mod_shift, out);
        // SyncTERM's own End, PgUp and PgDn.
        case 'K':
            return add_named(Named::end, mods, out);
        case 'V':
            return add_named(Named::page_up, mods, out);
        case 'U':
            return add_named(Named::page_down, mods, out);
        case 'R':
            if (p.count >= 2 && p.at(0, 1) != 1) {
                InputEvent e;
                e.kind = InputEvent::Kind::cursor_position;
                e.text = params;
                return out.push_back(e);
            }
            [[fallthrough]];
        default:
            letter_key(final, mods, out);
    }
}

void ss3(std::string_view params, char final, std::vector<InputEvent>& out) {
    int mods = mods_of(parse_params(params).at(0, 1));
    switch (final) {
        case 'a':
            return add_named(Named::up, mod_ctrl, out);  // rxvt's Ctrl cursor keys
        case 'b':
            return add_named(Named::down, mod_ctrl, out);
        case 'c':
            return add_named(Named::right, mod_ctrl, out);
        case 'd':
            return add_named(Named::left, mod_ctrl, out);
        case 'M':
            return out.push_back(key(13));  // the keypad's Enter
        default:
            if (final >= 'j' && final <= 'y') {
                // The application keypad: * + , - . / and 0 to 9.
                static constexpr char keypad[] = "*+,-./0123456789";
                return out.push_back(key(static_cast<uint8_t>(keypad[final - 'j'])));
            }
            letter_key(final, mods, out);
    }
}

}  // namespace

InputEvent key_event(uint8_t character, uint8_t scan_code) {
    return key(character, scan_code);
}

void add_plain_byte(uint8_t b, std::vector<InputEvent>& out) {
    add_byte(b, out);
}

void add_alt_character(char32_t c, std::vector<InputEvent>& out) {
    add_character(c, mod_alt, out);
}

void add_function_key(int n, std::vector<InputEvent>& out) {
    add_named(static_cast<Named>(static_cast<int>(Named::f1) + n - 1), 0, out);
}

void decode_csi(char marker, std::string_view params, char final, std::vector<InputEvent>& out) {
    csi(marker, params, final, out);
}

void decode_ss3(std::string_view params, char final, std::vector<InputEvent>& out) {
    ss3(params, final, out);
}

void decode_x10_mouse(uint8_t cb, uint8_t cx, uint8_t cy, std::vector<InputEvent>& out) {
    mouse_x10(cb, cx, cy, out);
}

}  // namespace terminal
