// The input decoder: turns the bytes a terminal sends for keys and the mouse
// into PC keys (a character, or 0 and a scan code), mouse reports and the
// break key. Pure: bytes and the time they arrived in, events out; the host
// reads the terminal and hands the events to the emulated keyboard and mouse.
//
// It takes the xterm forms (CSI and SS3 with ";modifier"), rxvt's, the Linux
// console's, xterm's modifyOtherKeys and kitty's CSI u, SGR (1006) and X10
// mouse reports. A broken or unknown sequence is dropped whole, a control
// string (OSC, DCS, APC, PM, SOS: a terminal's reply) up to its BEL or ST
// however long it is, without keeping it, except the replies the host asks
// for (device attributes, a DCS, an APC, the cell size, a cursor position, a
// mode's state): one parser of the terminal's answers, the start's probe of
// a caller's terminal among them; a lone Esc is the Esc key once no byte has
// followed it for lone_escape_us, Esc with a control key at once is Esc and
// that key. The break key (Ctrl-C) is the break key wherever it comes,
// inside a sequence or a string too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

constexpr int64_t lone_escape_us = 25'000;
constexpr int64_t incomplete_sequence_us = 400'000;  // then the sequence is dropped
constexpr int64_t no_deadline = INT64_MAX;

struct MouseReport {
    enum class Action : uint8_t { motion, press, release, wheel_up, wheel_down };
    Action action = Action::motion;
    int button = 0;  // presses and releases: 0 left, 1 middle, 2 right; -1 unknown
    int column = 1;  // 1-based cell of the terminal
    int row = 1;
};

struct InputEvent {
    // suspend: Ctrl-Z, which the PC takes for no key: the program stops as
    // full-screen programs do. device_attributes: the terminal's answer to
    // a primary device attributes request (CSI ? ... c), which it gives only
    // once it has answered everything asked before it, its parameters in
    // `text` ("62;4;22"). status_string: a DCS reply, its text in `text` (a
    // DECRQSS or XTGETTCAP answer). application_string: an APC reply, its
    // text in `text` (a graphics answer: "Gi=31;OK"). cell_size: the
    // terminal's cell in pixels (CSI 6 ; height ; width t), "height;width"
    // in `text`. cursor_position: a cursor position report off the first
    // row (CSI row ; column R: on the first row it is F3 with modifiers),
    // "row;column" in `text`. mode_report: a DEC private mode's state
    // (CSI ? mode ; state $ y), "mode;state" in `text`. A device attributes
    // answer of the CSI = ... c form (CTerm's) has `text` "=" and its
    // parameters.
    enum class Kind : uint8_t {
        key,
        mouse,
        break_key,
        suspend,
        device_attributes,
        status_string,
        application_string,
        cell_size,
        cursor_position,
        mode_report,
        cterm_report,  // CSI = ... n: CTerm's state reports
    };
    Kind kind = Kind::key;
    uint8_t character = 0;  // keys: a plain key's character; 0 for an extended key
    uint8_t scan_code = 0;  // extended keys: the PC scan code
    MouseReport mouse;
    std::string text;  // replies: what the kind above says
};

struct Decoder {
    std::string pending;           // the start of a sequence not yet complete
    int64_t pending_since_us = 0;  // when its first byte arrived
    bool discarding = false;       // inside an overlong sequence: skip to its end
    bool in_string = false;        // inside a control string: skip to its BEL or ST
    bool keeping_string = false;   // a DCS or APC short enough to be a reply: its text kept
    bool string_is_apc = false;    // the string kept is an APC
    std::string string_text;
    // A terminal in a locale of one byte a character: what each byte of 80h
    // and above stands for (0 for nothing), read from the locale. Empty
    // (the default): the terminal sends UTF-8.
    std::vector<char32_t> high_bytes;
};

// What the bytes 80h to FFh stand for in the locale of LC_CTYPE as the
// program found it, for a locale that is not UTF-8.
std::vector<char32_t> locale_high_bytes();

// Decodes bytes that arrived at now_us, appending complete events to out.
void decode(Decoder& decoder, std::string_view bytes, int64_t now_us, std::vector<InputEvent>& out);

// When the pending bytes time out (a lone Esc becomes the key; an incomplete
// sequence, or the rest of an overlong one, is dropped); no_deadline when
// nothing is pending.
int64_t decoder_deadline(const Decoder& decoder);

// Acts on the timeout when now_us has reached decoder_deadline.
void expire(Decoder& decoder, int64_t now_us, std::vector<InputEvent>& out);

}  // namespace terminal
