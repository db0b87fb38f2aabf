#include "host/terminal/decoder.h"

#include <cwchar>

#include "console/cp437.h"
#include "host/terminal/key_sequences.h"

namespace terminal {
namespace {

constexpr size_t longest_sequence = 48;  // longer than any key or mouse report
// The longest DCS kept as a reply: longer ones are no answer the host asked for.
constexpr size_t longest_reply = 256;

// The second byte of a control string's introducer: DCS (ESC P), SOS (ESC X),
// OSC (ESC ]), PM (ESC ^), APC (ESC _). Typed alone, Esc and that byte are
// Alt with the key.
bool starts_control_string(char c) {
    return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_';
}

enum class Outcome { done, incomplete, overlong, control_string };

// Each function below decodes one kind of sequence at s[0]; it sets `used`
// to the bytes it takes, keys or not, unless the sequence is incomplete.

// Esc, then another sequence or a control key at once (Enter, Tab,
// Backspace, a Ctrl letter, the break key): Esc, then that key. The PC has no
// Alt form of these.
Outcome esc_and_control_key(size_t& used, std::vector<InputEvent>& out) {
    used = 1;
    out.push_back(key_event(27));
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
        add_function_key(s[3] - 'A' + 1, out);
    }
    return Outcome::done;
}

// An X10 mouse report: ESC [ M and three raw bytes, each 20h or above. A
// control byte among them means the report was cut off: it is dropped, and
// the byte is what it is (the break key, the Esc of the next sequence).
Outcome x10_report(std::string_view s, size_t& used, std::vector<InputEvent>& out) {
    for (size_t i = 3; i < s.size() && i < 6; ++i) {
        if (static_cast<uint8_t>(s[i]) < 0x20) {
            used = i;
            return Outcome::done;
        }
    }
    if (s.size() < 6) {
        return Outcome::incomplete;
    }
    used = 6;
    decode_x10_mouse(static_cast<uint8_t>(s[3]), static_cast<uint8_t>(s[4]),
                     static_cast<uint8_t>(s[5]), out);
    return Outcome::done;
}

// A DEC private mode's state, CSI ? mode ; state $ y, its $ at s[dollar]:
// no key has ? and $.
Outcome mode_report(std::string_view s, size_t dollar, size_t& used, std::vector<InputEvent>& out) {
    if (dollar + 1 >= s.size()) {
        return Outcome::incomplete;
    }
    used = dollar + 2;
    if (s[dollar + 1] == 'y') {
        InputEvent e;
        e.kind = InputEvent::Kind::mode_report;
        e.text = s.substr(3, dollar - 3);
        out.push_back(std::move(e));
    } else if (s[dollar + 1] == '\x1b' || s[dollar + 1] == '\x03') {
        used = dollar + 1;  // the next sequence, or the break key
    }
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
            if (marker == '?') {
                return mode_report(s, i, used, out);
            }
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
        decode_csi(marker, params, s[i], out);
    } else {
        decode_ss3(params, s[i], out);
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
        add_alt_character(second, out);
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
        out.push_back(key_event(pc));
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

// A DCS or APC ended by its BEL or ST: the reply it holds.
void end_reply(Decoder& d, std::vector<InputEvent>& out) {
    if (d.keeping_string) {
        InputEvent e;
        e.kind = d.string_is_apc ? InputEvent::Kind::application_string
                                 : InputEvent::Kind::status_string;
        e.text = std::move(d.string_text);
        out.push_back(std::move(e));
    }
    d.string_text.clear();
    d.keeping_string = false;
}

// A control string, skipped whole up to its BEL or ST (ESC \) however long
// it is, nothing of it kept but a reply's first bytes; CAN and SUB cancel
// it, an Esc of another sequence ends it, and the break key ends it and is
// the break key. The bytes taken: 0 when this one begins what follows;
// std::string_view::npos when its next byte is needed to tell.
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
    add_plain_byte(b, out);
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
                out.push_back(key_event(pc));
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
            d.keeping_string = s[at + 1] == 'P' || s[at + 1] == '_';
            d.string_is_apc = s[at + 1] == '_';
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
            out.push_back(key_event(27));
        } else {
            add_alt_character(static_cast<char32_t>(d.pending[1]), out);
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
