#include "host/terminal/decoder.h"

#include <array>
#include <cwchar>

#include "console/cp437.h"

namespace terminal {
namespace {

constexpr size_t longest_sequence = 48;  // longer than any key or mouse report
// A control string (a reply to a query) longer than this is not one: the
// bytes after it are read as keys again.
constexpr size_t longest_control_string = 4096;
// The longest DCS kept as a reply: longer ones are no answer the host asked for.
constexpr size_t longest_reply = 256;

// The second byte of a control string's introducer: DCS (ESC P), SOS (ESC X),
// OSC (ESC ]), PM (ESC ^), APC (ESC _). Typed alone, Esc and that byte are
// Alt with the key.
bool starts_control_string(char c) {
    return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_';
}

// The keys that reach the PC as scan codes, with their codes plain, with
// Shift, with Ctrl and with Alt (0: the PC has no such key).
enum class Named : uint8_t {
    up,
    down,
    right,
    left,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    tab,
};

struct ScanCodes {
    uint8_t plain, shift, ctrl, alt;
};

constexpr ScanCodes scan_codes_of[] = {
    {72, 72, 141, 152},   {80, 80, 145, 160},   {77, 77, 116, 157}, {75, 75, 115, 155},
    {71, 71, 119, 151},   {79, 79, 117, 159},   {73, 73, 132, 153}, {81, 81, 118, 161},
    {82, 82, 146, 162},   {83, 83, 147, 163},   {59, 84, 94, 104},  {60, 85, 95, 105},
    {61, 86, 96, 106},    {62, 87, 97, 107},    {63, 88, 98, 108},  {64, 89, 99, 109},
    {65, 90, 100, 110},   {66, 91, 101, 111},   {67, 92, 102, 112}, {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140}, {0, 15, 148, 165},
};

// Terminal modifier bits, as in ";m" with m - 1.
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4, mod_meta = 8;

// Alt with a letter, digit, minus or equals: the scan code of that key.
uint8_t alt_scan_code(int c) {
    static constexpr uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (c >= 'a' && c <= 'z') {
        return letters[c - 'a'];
    }
    if (c >= 'A' && c <= 'Z') {
        return letters[c - 'A'];
    }
    if (c >= '1' && c <= '9') {
        return static_cast<uint8_t>(120 + (c - '1'));
    }
    if (c == '0') {
        return 129;
    }
    if (c == '-') {
        return 130;
    }
    if (c == '=') {
        return 131;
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
    const ScanCodes& s = scan_codes_of[static_cast<int>(n)];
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
    if (marker == '?' && final == 'c') {
        InputEvent e;
        e.kind = InputEvent::Kind::device_attributes;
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
        case 'R':
            if (p.count >= 2 && p.at(0, 1) != 1) {
                return;  // a cursor position report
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

enum class Outcome { done, incomplete, overlong, control_string };

// Each function below decodes one kind of sequence at s[0]; it sets `used`
// to the bytes it takes, keys or not, unless the sequence is incomplete.

// Esc, then another sequence or a control key at once (Enter, Tab,
// Backspace, a Ctrl letter, the break key): Esc, then that key. The PC has no
// Alt form of these.
Outcome esc_and_control_key(size_t& used, std::vector<InputEvent>& out) {
    used = 1;
    out.push_back(key(27));
    return Outcome::done;
}

// ESC P, X, ], ^ or _: a control string if more follows at once; the next
// byte decides.
Outcome control_string_start(std::string_view s, size_t& used) {
    if (s.size() < 3) {
        return Outcome::incomplete;
    }
    used = 2;
    return Outcome::control_string;
}

// The Linux console's F1 to F5: ESC [ [ A to E.
Outcome linux_function_key(std::string_view s, size_t& used, std::vector<InputEvent>& out) {
    if (s.size() < 4) {
        return Outcome::incomplete;
    }
    used = 4;
    if (s[3] >= 'A' && s[3] <= 'E') {
        add_named(static_cast<Named>(static_cast<int>(Named::f1) + s[3] - 'A'), 0, out);
    }
    return Outcome::done;
}

// An X10 mouse report: ESC [ M and three raw bytes.
Outcome x10_report(std::string_view s, size_t& used, std::vector<InputEvent>& out) {
    if (s.size() < 6) {
        return Outcome::incomplete;
    }
    used = 6;
    mouse_x10(static_cast<uint8_t>(s[3]), static_cast<uint8_t>(s[4]), static_cast<uint8_t>(s[5]),
              out);
    return Outcome::done;
}

// CSI (ESC [, with a private marker < = > ? perhaps) or SS3 (ESC O):
// parameters and intermediates up to the final byte.
Outcome parameter_sequence(std::string_view s, size_t& used, std::vector<InputEvent>& out) {
    const bool is_csi = s[1] == '[';
    size_t i = 2;
    char marker = 0;
    if (is_csi && s.size() > 2 && s[2] >= '<' && s[2] <= '?') {
        marker = s[i++];
    }
    const size_t params_start = i;
    for (; i < s.size(); ++i) {
        // Past the longest key or report: skipped by the same rule however
        // the bytes were split into reads.
        if (i > longest_sequence) {
            used = i;
            return Outcome::overlong;
        }
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (b >= 0x30 && b <= 0x3F) {
            continue;
        }
        if (b == '$' && is_csi) {
            break;  // rxvt's shifted keys end with $
        }
        if (b >= 0x20 && b <= 0x2F) {
            continue;  // intermediates: no key has one
        }
        if (b >= 0x40 && b <= 0x7E) {
            break;
        }
        // A byte no sequence may hold: drop what came before it, and the byte
        // too unless it begins the next sequence or is the break key.
        used = b == 0x1B || b == 0x03 ? i : i + 1;
        return Outcome::done;
    }
    if (i >= s.size()) {
        return Outcome::incomplete;
    }
    used = i + 1;
    std::string_view params = s.substr(params_start, i - params_start);
    for (char ch : params) {
        if (static_cast<uint8_t>(ch) < 0x30) {
            return Outcome::done;  // an intermediate: no key of ours
        }
    }
    if (is_csi) {
        csi(marker, params, s[i], out);
    } else {
        ss3(params, s[i], out);
    }
    return Outcome::done;
}

Outcome control_sequence(std::string_view s, size_t& used, std::vector<InputEvent>& out) {
    if (s[1] == '[' && s.size() > 2 && s[2] == '[') {
        return linux_function_key(s, used, out);
    }
    if (s[1] == '[' && s.size() > 2 && s[2] == 'M') {
        return x10_report(s, used, out);
    }
    return parameter_sequence(s, used, out);
}

// Esc and a printable key: Alt with that key. Esc with a character beyond
// ASCII is Esc dropped: the PC has no such key.
Outcome alt_key(uint8_t second, size_t& used, std::vector<InputEvent>& out) {
    if (second < 0x7F) {
        used = 2;
        add_character(second, mod_alt, out);
    } else {
        used = 1;
    }
    return Outcome::done;
}

// A sequence that starts with Esc at s[0].
Outcome escape(std::string_view s, size_t& used, std::vector<InputEvent>& out) {
    if (s.size() < 2) {
        return Outcome::incomplete;
    }
    uint8_t second = static_cast<uint8_t>(s[1]);
    if (second < 0x20 || second == 0x7F) {
        return esc_and_control_key(used, out);
    }
    if (starts_control_string(static_cast<char>(second))) {
        return control_string_start(s, used);
    }
    if (second == '[' || second == 'O') {
        return control_sequence(s, used, out);
    }
    return alt_key(second, used, out);
}

// A lone 9Bh: the single-byte CSI of a terminal that sends 8-bit controls.
// Not valid UTF-8, and no key: the sequence it starts is dropped whole.
Outcome c1_sequence(std::string_view s, size_t& used) {
    for (size_t i = 1; i < s.size(); ++i) {
        if (i > longest_sequence) {
            used = i;
            return Outcome::overlong;
        }
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (b >= 0x20 && b <= 0x3F) {
            continue;
        }
        if (b >= 0x40 && b <= 0x7E) {
            used = i + 1;
            return Outcome::done;
        }
        used = b == 0x1B || b == 0x03 ? i : i + 1;
        return Outcome::done;
    }
    return Outcome::incomplete;
}

// Decodes one UTF-8 character at s[0] (a byte of 80h or above).
Outcome utf8(std::string_view s, size_t& used, std::vector<InputEvent>& out) {
    uint8_t lead = static_cast<uint8_t>(s[0]);
    size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                    : lead >= 0xE0                ? 3
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                                                  : 0;
    if (lead > 0xF4) {
        length = 0;
    }
    if (length == 0) {
        used = 1;
        return Outcome::done;
    }
    char32_t cp = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if (k >= s.size()) {
            return Outcome::incomplete;
        }
        uint8_t b = static_cast<uint8_t>(s[k]);
        if ((b & 0xC0) != 0x80) {
            used = k;  // broken: the bytes so far go, the next byte starts afresh
            return Outcome::done;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    used = length;
    bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return Outcome::done;
    }
    uint8_t pc = 0;
    if (console::cp437_from_code_point(cp, pc)) {
        out.push_back(key(pc));
    }
    return Outcome::done;
}

}  // namespace

namespace {

// The rest of an overlong sequence, up to its final byte; a byte no sequence
// holds ends it too, an Esc begins the next, the break key is the break key.
// The bytes taken: 0 when this one begins what follows.
size_t skip_overlong(Decoder& d, uint8_t b) {
    if (b == 0x1B || b < 0x20 || b > 0x7E) {
        d.discarding = false;
        return b == 0x1B || b == 0x03 ? 0 : 1;
    }
    if (b >= 0x40) {
        d.discarding = false;
    }
    return 1;
}

// A DCS ended by its BEL or ST: the reply it holds.
void end_reply(Decoder& d, std::vector<InputEvent>& out) {
    if (d.keeping_string) {
        InputEvent e;
        e.kind = InputEvent::Kind::status_string;
        e.text = std::move(d.string_text);
        out.push_back(std::move(e));
    }
    d.string_text.clear();
    d.keeping_string = false;
}

// A control string, skipped whole up to its BEL or ST (ESC \); CAN and SUB
// cancel it, an Esc of another sequence ends it, and the break key ends it
// and is the break key. The bytes taken: 0 when this one begins what
// follows; std::string_view::npos when its next byte is needed to tell.
size_t skip_control_string(Decoder& d, std::string_view s, std::vector<InputEvent>& out) {
    uint8_t b = static_cast<uint8_t>(s[0]);
    if (b == 0x07) {
        d.in_string = false;
        end_reply(d, out);
        return 1;
    }
    if (b == 0x18 || b == 0x1A) {
        d.in_string = false;
        return 1;
    }
    if (b == 0x03) {
        d.in_string = false;
        return 0;
    }
    if (b == 0x1B) {
        if (s.size() < 2) {
            return std::string_view::npos;  // ST or a new sequence
        }
        d.in_string = false;
        if (s[1] != '\\') {
            return 0;
        }
        end_reply(d, out);
        return 2;
    }
    if (++d.string_length > longest_control_string) {
        d.in_string = false;
    }
    d.keeping_string = d.keeping_string && d.string_text.size() < longest_reply;
    if (d.keeping_string) {
        d.string_text.push_back(static_cast<char>(b));
    }
    return 1;
}

// Whatever starts at s[0]: a sequence, a UTF-8 character, a plain byte.
Outcome next_input(std::string_view s, size_t& used, std::vector<InputEvent>& out) {
    uint8_t b = static_cast<uint8_t>(s[0]);
    if (b == 0x1B) {
        return escape(s, used, out);
    }
    if (b == 0x9B) {
        return c1_sequence(s, used);
    }
    if (b >= 0x80) {
        return utf8(s, used, out);
    }
    used = 1;
    add_byte(b, out);
    return Outcome::done;
}

}  // namespace

void decode(Decoder& d, std::string_view bytes, int64_t now_us, std::vector<InputEvent>& out) {
    bool was_pending = !d.pending.empty();
    d.pending.append(bytes);
    std::string_view s = d.pending;
    size_t at = 0;
    while (at < s.size()) {
        if (d.discarding) {
            at += skip_overlong(d, static_cast<uint8_t>(s[at]));
            continue;
        }
        if (d.in_string) {
            size_t taken = skip_control_string(d, s.substr(at), out);
            if (taken == std::string_view::npos) {
                break;
            }
            at += taken;
            continue;
        }
        const auto b = static_cast<uint8_t>(s[at]);
        size_t used = 1;
        Outcome o = Outcome::done;
        if (b >= 0x80 && b != 0x9B && d.high_bytes.size() == 0x80) {
            // One byte a character, in the locale's own set.
            if (uint8_t pc = 0; console::cp437_from_code_point(d.high_bytes[b - 0x80], pc)) {
                out.push_back(key(pc));
            }
        } else {
            o = next_input(s.substr(at), used, out);
        }
        if (o == Outcome::incomplete) {
            break;
        }
        if (o == Outcome::overlong) {
            d.discarding = true;
        }
        if (o == Outcome::control_string) {
            d.in_string = true;
            d.string_length = 0;
            d.keeping_string = s[at + 1] == 'P';
            d.string_text.clear();
        }
        at += used;
    }
    if (at > 0 || !was_pending) {
        d.pending_since_us = now_us;
    }
    d.pending.erase(0, at);
}

namespace {

// Esc alone, or Esc and a control string's second byte alone: typed keys,
// once nothing has followed them for lone_escape_us.
bool typed_alone(const Decoder& d) {
    return !d.in_string &&
           (d.pending == "\x1b" || (d.pending.size() == 2 && d.pending[0] == '\x1b' &&
                                    starts_control_string(d.pending[1])));
}

}  // namespace

int64_t decoder_deadline(const Decoder& d) {
    // The rest of an overlong sequence or of a control string that never came
    // to its end times out like an incomplete sequence, so the next key typed
    // is not taken for it.
    if (d.pending.empty() && !d.discarding && !d.in_string) {
        return no_deadline;
    }
    return d.pending_since_us + (typed_alone(d) ? lone_escape_us : incomplete_sequence_us);
}

void expire(Decoder& d, int64_t now_us, std::vector<InputEvent>& out) {
    if ((d.pending.empty() && !d.discarding && !d.in_string) || now_us < decoder_deadline(d)) {
        return;
    }
    if (typed_alone(d)) {
        if (d.pending.size() == 1) {
            out.push_back(key(27));
        } else {
            add_character(static_cast<char32_t>(d.pending[1]), mod_alt, out);
        }
    }
    d.pending.clear();
    d.discarding = false;
    d.in_string = false;
}

std::vector<char32_t> locale_high_bytes() {
    std::vector<char32_t> table(0x80, 0);
    for (int b = 0x80; b < 0x100; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t wide = 0;
        std::mbstate_t state{};
        if (std::mbrtowc(&wide, &byte, 1, &state) == 1) {
            table[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(wide);
        } else if (b >= 0xA0) {
            // The C locale knows no byte above 7Fh: terminals in it send
            // Latin-1, whose code points are the bytes themselves.
            table[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(b);
        }
    }
    return table;
}

}  // namespace terminal
