// A caller's terminal for the tests, on the other end of the program's
// connection: a telnet client that takes every offer, tells its window
// (80 x 25) and its name (or, with telnet off, a connection whose bytes are
// the screen's as they are: rlogin's data, a BBS's relay), and a screen of
// code page 437 bytes that answers the probe as its kind of terminal does.
// As CTerm (SyncTERM's) it shows each byte a glyph (the probe's character
// moves the cursor two columns), answers CSI c with CTerm's name, shows
// SGR's eight colours with bold and blink as the PC's bright and blinking
// halves, knows mouse reporting, wraps as soon as the last column is written
// unless autowrap is off, and plays ANSI music (CSI | ... 0x0E), which it
// keeps, and where it says so SyncTERM's synthesised tones. As another
// terminal it answers CSI c as a VT does, and shows code page 437's bytes
// or UTF-8 (one column, each character kept as its code in code page 437).
//
// Anything a BBS terminal would show wrongly is kept as a fault: a control
// byte it does not take, the screen scrolled, an IAC not followed by a
// command, music bytes where there is no music.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct CallerClient {
    int fd = -1;
    bool cterm = true;
    bool telnet = true;  // false: no telnet on the connection
    // The terminal's name it tells (TTYPE); "": "syncterm" as CTerm, "xterm"
    // as another.
    std::string name;
    // Shows UTF-8 (the probe's character moves one column); false: code
    // page 437's bytes, a glyph each, as CTerm and a PuTTY set so.
    bool utf8 = false;
    // The window the client tells (NAWS). CTerm's status line, shown, takes
    // one of its rows; DECSSDT 0 hides it and gives the row back. A client
    // that honours XTWINOPS 8 (CSI 8 ; rows ; columns t) resizes and tells.
    int window_columns = 80, window_rows = 25;
    bool status_line = false;
    bool honours_resize = false;
    // A CTerm that takes SyncTERM's audio APCs: it answers their state
    // query (CSI = 7 n), and keeps each tone synthesised (the Synth APC's
    // parameters) once it is queued to play.
    bool cterm_audio = false;
    std::vector<std::string> synth_tones;
    // Behind a board's relay, which makes every LF a CR LF.
    bool line_feed_returns = false;
    // The terminal's answers kept back (a slow terminal, or one that never
    // answers) in held_answers, until sent by the test; the telnet client
    // answers all the same.
    bool hold_answers = false;
    std::string held_answers;
    // The name's answer (TTYPE IS, telnet's bytes whole) kept back likewise
    // in held_name, to be sent as it stands.
    bool hold_name = false;
    std::string held_name;
    int position_requests = 0;  // CSI 6 n received

    // The telnet options in effect, as RFC 1143 keeps them: the client's own
    // (WILL) and the server's it accepted (DO). An option asked for that is
    // already in effect is not answered again.
    std::array<bool, 256> client_will{}, client_do{};

    // The screen: 25 rows of 80 bytes in code page 437 (a UTF-8 character
    // as its code there, '?' where it has none) and their colours as the PC's attribute
    // bytes (bold shown bright, as every BBS terminal shows it), the
    // cursor, autowrap.
    std::array<std::array<uint8_t, 80>, 25> cells{};
    std::array<std::array<uint8_t, 80>, 25> colours{};
    uint8_t pen = 0x07;
    int row = 0, column = 0;
    bool autowrap = true;
    bool mouse_reporting = false;
    std::string cursor_style;  // the last DECSCUSR's parameter, as sent

    std::vector<std::string> music;   // each music string between CSI | and 0x0E
    std::vector<std::string> faults;  // what a BBS terminal would show wrongly
    std::string negotiation;          // the IAC commands received, as they came
    bool closed = false;              // the connection ended
    uint64_t bytes = 0;               // the bytes received
    int bells = 0;                    // BELs rung: the cursor and the screen stay
    int questions = 0;                // the terminal asked what it is (CSI c, CSI 6n)

    // Reads what came within timeout_ms (at least one read), acting on it.
    void pump(int timeout_ms);
    // Pumps until done() holds or timeout_ms pass.
    template <typename Done>
    bool pump_until(Done done, int timeout_ms = 15000);
    void send(const std::string& typed);  // keys, with IAC doubled
    // The window resized: its new size reported (NAWS) as a client does.
    void tell_size(int columns, int rows);

    // The screen's rows as bytes, joined by newlines; the same of its
    // attribute bytes.
    std::string screen() const;
    std::string attributes() const;

    // Parser state, between reads.
    void sgr(const std::string& params);
    void control_string(const std::string& text);  // a DCS's or an APC's, to ST
    bool in_apc = false;
    std::string synthesised;  // a Synth not yet queued
    bool after_cr = false;
    std::string pending_answers;
    std::string telnet_pending, sequence;
    int state = 0;
    bool in_music = false;
    std::string music_text;
    int utf8_due = 0;  // a UTF-8 terminal's continuation bytes still to come
    char32_t utf8_code_point = 0;
    int utf8_row = 0, utf8_column = 0;  // the cell of the character under way
};

// The emulated PC's screen after these keys (the program run on the
// virtual clock, today's date), in its own bytes: 25 rows of 80, each ended
// by a newline.
std::string emulated_text(const std::string& keys, void (*program)());

// Whether a caller's screen shows the PC's bytes: the same, but where the
// PC has a control code's glyph, CTerm's own or any printable stand-in.
bool same_glyphs(const std::string& pc, const std::string& caller);

// The program's exit code once it has ended, the client pumped meanwhile;
// none if it has not within timeout_ms (it is killed then).
std::optional<int> exit_code(pid_t pid, CallerClient& client, int timeout_ms = 15000);

template <typename Done>
bool CallerClient::pump_until(Done done, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until && !done() && !closed) {
        pump(20);
    }
    return done();
}

}  // namespace support
