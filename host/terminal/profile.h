// The terminal on the other end of the connection, as one profile chosen
// once at the start: its colours and character set (the writer's Output),
// the host's sequences it may get, how it is asked to resize, and where the
// tones go. The profile is the terminal's, independent of the transport
// (callers/connection.h): a telnet caller's terminal is a BBS's, a
// browser's over a WebSocket would be an xterm.js.
//
// The local terminal's is found by terminfo and the environment, and its
// answers refine it whenever they come (reads.cpp). A caller's is chosen
// once the probe's answers are in (caller.cpp): a BBS terminal gets no
// alternate screen and no questions but the probe, the screen cleared at
// the start and at the end, autowrap off (the bottom-right cell written
// without scrolling), eight colours with bold for the bright ones and the
// PC's colours as they are (a BBS terminal shows bold bright), the
// mouse only where it said it reports it, no suspend (a caller has no shell)
// and no asking to resize (the size comes from the connection).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/terminal/answers.h"
#include "host/terminal/writer.h"

namespace terminal {

enum class ProfileKind : uint8_t {
    local,     // the user's own terminal, as terminfo and its answers say
    bbs_ansi,  // a BBS's ANSI terminal (NetRunner, Qodem, a plain telnet)
    cterm,     // SyncTERM's CTerm: a BBS terminal that plays ANSI music
    xterm_js,  // the browser's page: xterm.js, with its image add-on where it loaded
};

// Where the speaker's tones go.
enum class ToneSink : uint8_t {
    none,         // nowhere: a terminal that plays none
    card,         // the sound card's process (host/speaker)
    ansi_music,   // the terminal, as ANSI music (callers/music.h)
    cterm_synth,  // the terminal, each tone at its own pitch (callers/music.h's synth_tone)
    web,          // the browser's page, a message as each tone starts and stops
    held,         // a caller's, until its answers say where: kept a moment
};

struct Profile {
    ProfileKind kind = ProfileKind::local;
    Output output;  // how the terminal is written to
    ToneSink tones = ToneSink::card;
    // The terminal's mouse reporting is turned on: false without a mouse
    // driver, so that the terminal keeps its own text selection, and for a
    // caller's terminal that did not say it reports the mouse.
    bool mouse = true;
    // The local terminal's: the alternate screen, Ctrl-Z's stop, XTWINOPS to
    // grow a small window, the start's questions.
    bool local = true;
    // A sixel picture whose bottom is on the last row scrolls the screen a
    // row (xterm, as the VT340 did), to be scrolled back (pictures.cpp).
    // xterm.js's image add-on leaves the screen where it was.
    bool sixel_scrolls_at_bottom = true;
};

// What the terminal's type a caller's client named (rlogin's login,
// telnet's first TTYPE answer) says of the terminal.
enum class NamedTerminal : uint8_t {
    unknown,     // nothing: no name, a VT's (vt100), or a door server's own use of the field
    cterm,       // SyncTERM's CTerm ("syncterm")
    cp437_ansi,  // a BBS's ANSI terminal in code page 437 ("ansi", "ansi-bbs", "pcansi")
    utf8,        // an xterm-like terminal in UTF-8 ("xterm-256color", "linux", "screen")
};

// The type as the client sent it, upper or lower case, with or without a
// "/speed" after it.
NamedTerminal named_terminal(std::string_view type);

// The local terminal's profile, its output found by terminfo.
Profile local_profile(const Output& output, bool mouse);

// A caller's terminal's profile from its answers to the probe and the name
// its client gave. What the answers say decides: the device attributes
// whether it is CTerm, the cursor's column its character set. The name
// decides only what they have not said (none at all: a BBS terminal in code
// page 437, as for a name that says nothing).
Profile caller_profile(const Answers& answers, console::Phosphor phosphor,
                       NamedTerminal named = NamedTerminal::unknown);

// The browser's page: xterm.js, asked nothing to be known. UTF-8 (never a
// raw code page 437 byte), direct colour, the mouse reported, the tones as
// the page's messages. Pictures only where its answers say (the image
// add-on loaded), as for the local terminal.
Profile web_profile(console::Phosphor phosphor);

}  // namespace terminal
