// What the terminal is asked at the start, where neither terminfo nor the
// environment can say, and what its answers mean: the cursor style it has
// (to be left as found), whether it takes direct colour although
// COLORTERM did not come through (over SSH, say), and, for the PC's own
// pixels, whether it shows pictures and how large its cells are.
#pragma once

#include <string>
#include <string_view>

#include "host/terminal/decoder.h"

namespace terminal {

struct Answers {
    int cursor_style = -1;        // DECSCUSR's number as the terminal had it; -1 not answered
    bool direct_colour = false;   // it takes 24-bit colour
    bool complete = false;        // it has answered the device attributes request, asked last
    bool kitty_graphics = false;  // it answered the kitty graphics query OK
    bool sixel = false;           // its device attributes hold 4: sixel graphics
    int cell_width = 0, cell_height = 0;  // its cell in pixels; 0 not answered
    // A caller's terminal, to the probe (host/callers/probe.h):
    int cursor_column = 0;  // where the probe's character left the cursor; 0 not said
    bool cterm = false;     // its device attributes are CTerm's (CSI = 67;84;101;114;109 ... c)
    bool mouse = false;     // it reports the mouse (mode 1000 set or reset)
    // CTerm's status display type (DECSSDT: 0 none, 1 SyncTERM's status
    // line, 2 the host's), asked once it is known to be CTerm; -1 not said.
    int status_display = -1;
    bool cterm_audio = false;  // it answered CTerm's audio state query (CSI = 7 n)
};

// Whether the parameters of a device attributes answer of the CSI = ... c
// form are CTerm's: its name in decimal, then its version.
bool is_cterm(std::string_view parameters);

// The questions, in one write: DECRQSS for the cursor style; with
// ask_colour, XTGETTCAP for RGB and Tc, and a direct colour set, read back
// with DECRQSS and reset (a terminal without direct colour reports the
// palette colour it chose instead); with ask_pictures, the kitty graphics
// query and the cell size in pixels (XTWINOPS 16); last the primary device
// attributes request, which every terminal answers, and only after the
// others (its answer says whether the terminal takes sixel).
std::string questions(bool ask_colour, bool ask_pictures = false);

// What the environment says of the terminal (each may be null).
struct TerminalNames {
    const char* term = nullptr;          // TERM
    const char* tmux = nullptr;          // TMUX
    const char* sty = nullptr;           // STY, GNU screen's session
    const char* term_program = nullptr;  // TERM_PROGRAM
};

// Whether the terminal may be asked: not the Linux console, which takes no
// control strings, nor macOS's Terminal, which shows a DCS's text as it
// comes, nor GNU screen (STY set, or a screen TERM outside tmux), which
// writes it out to the terminal it runs in. tmux drops what it does not
// know. (A terminal that shows them and cannot be told shows them a moment:
// the first frame clears the screen.)
bool can_be_asked(const TerminalNames& names);

// Takes one answer (device attributes, a DCS or APC reply, the cell size, a
// cursor position, a mode's state) into answers; other
// events and replies nobody asked for change nothing.
void note_answer(const InputEvent& event, Answers& answers);

}  // namespace terminal
