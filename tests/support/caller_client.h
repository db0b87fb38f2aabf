// A caller's terminal for the tests, on the other end of the program's
// connection: a telnet client that takes every offer, tells its window
// (80 x 25) and its name (or, with telnet off, a connection whose bytes are
// the screen's as they are: rlogin's data, a BBS's relay), and a screen of code page 437 bytes that
// answers the probe as its kind of terminal does. As CTerm (SyncTERM's) it shows each byte a glyph
// (the probe's character moves the cursor two columns), answers CSI c with CTerm's name, knows
// mouse reporting, wraps as soon as the last column is written unless autowrap is off, and plays
// ANSI music (CSI | ... 0x0E), which it keeps. As another terminal it shows UTF-8 (one column) and
// answers CSI c as a VT does.
//
// Anything a BBS terminal would show wrongly is kept as a fault: a control
// byte it does not take, the screen scrolled, an IAC not followed by a
// command, music bytes where there is no music.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct CallerClient {
    int fd = -1;
    bool cterm = true;
    bool telnet = true;  // false: no telnet on the connection

    // The screen: 25 rows of 80 bytes (code page 437 for CTerm, the bytes
    // as they came for the other), the cursor, autowrap.
    std::array<std::array<uint8_t, 80>, 25> cells{};
    int row = 0, column = 0;
    bool autowrap = true;
    bool mouse_reporting = false;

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

    // The screen's rows as bytes, joined by newlines.
    std::string screen() const;

    // Parser state, between reads.
    std::string telnet_pending, sequence;
    int state = 0;
    bool in_music = false;
    std::string music_text;
};

template <typename Done>
bool CallerClient::pump_until(Done done, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until && !done() && !closed) {
        pump(20);
    }
    return done();
}

}  // namespace support
