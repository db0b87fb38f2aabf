// The terminal host's record: what it knows between the seam's calls, beyond
// the terminal as found and taken (line.h) and the signals noted (signals.h).
// Its procedures live by concern: showing the PC (show.h), reading what came
// in (reads.h), standing still (stand_still.h), suspend and resume
// (suspend.h), the seam's calls (waits.h), and the start and the end
// (start.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/callers/connection.h"
#include "host/kit/kit.h"
#include "host/terminal/answers.h"
#include "host/terminal/decoder.h"
#include "host/terminal/mouse.h"
#include "host/terminal/pictures.h"
#include "host/terminal/profile.h"
#include "host/terminal/tones.h"
#include "host/terminal/writer.h"

namespace terminal {

struct TerminalHost {
    bool modes_given_back = false;  // left for a stop: the shell may change its modes meanwhile
    // Continued in the background: the terminal is the shell's, neither read
    // nor written until the job is in the foreground again.
    bool away = false;
    bool input_unseen = false;  // input came in a wait that did not end on it
    // What the user is on: chosen once at the start, every read and write
    // handed through it.
    callers::Transport transport = callers::Transport::terminal;
    Profile profile;  // the terminal on the other end: chosen once at the start
    int columns = screen_columns, rows = 25;
    Shown shown;
    console::TextScreen screen;
    uint64_t presented_writes = ~static_cast<uint64_t>(0);
    Decoder decoder;
    kit::Keys keys;
    MouseTracker mouse;
    kit::ConsoleLines console_lines;
    // Output a write gave up when the program was told to end: the rest of a
    // frame, sent first when the terminal is left so the terminal's parser is
    // not left inside a sequence.
    std::string unsent;
    kit::SpeakerLink speaker;
    // Machine time stands still while the PC cannot be shown (the terminal
    // too small, the program stopped or in the background): the time it
    // stood is left out of the clock.
    int64_t stood_still_us = 0;
    // A pause not slept (host_wait): the machine's clock stands at its end
    // until the next wait sleeps through it. 0: none, on the machine's clock.
    int64_t pause_owed_until_us = 0;
    int standing = 0;               // stands under way (they nest)
    int64_t standing_since_us = 0;  // when the outermost began
    // A burst of size changes (a window dragged, a caller's client telling
    // each step): the frames wait until none has come for a moment, then
    // the screen is drawn once, whole, at the size the burst ended at. 0:
    // no burst; else when it has settled, on the monotonic clock. A caller's
    // first frame waits so too, for the probe's answers (its character set)
    // or first_frame_hold_us, whichever comes first.
    int64_t size_settles_at_us = 0;
    // The size the terminal was asked to grow from, to put it back at the end.
    int grown_from_columns = 0, grown_from_rows = 0;
    Answers answers;  // what the terminal said at the start
    // A caller's: when the answers to the probe are due (monotonic clock),
    // whether they have made the profile, the tones held until then.
    int64_t answers_due_us = 0;
    bool answers_taken = false;
    // What the terminal's type the caller's client named says of it.
    NamedTerminal named = NamedTerminal::unknown;
    // The character set the BBS's drop file gave, over the answers'.
    bool charset_told_known = false;
    Charset charset_told = Charset::cp437;
    std::vector<SpeakerChange> held_tones;
    bool status_display_hidden = false;  // CTerm's status line hidden, to be shown at the end
    // The caller chose (Enter) to go on with the rows the terminal has, the
    // rest of the screen cut.
    bool cut_rows = false;
    // The cursor style to give back is known (the terminal said it, or said
    // all it would, or cannot be asked): until then the host changes none.
    bool cursor_style_known = false;
    // The terminal's window in pixels (TIOCGWINSZ), 0 where it does not say.
    int window_pixel_width = 0, window_pixel_height = 0;
    Pictures pictures;  // the PC's own pixels, where they were asked for
    MusicTone music;    // the tone on its way to ANSI music
    // When the program ends as Quit ends it: the minutes a door was given,
    // on the monotonic clock; and how it is ended then. Every wait keeps to
    // it: the standing still and a write to a terminal that takes nothing.
    int64_t end_at_us = INT64_MAX;
    void (*time_up)() = nullptr;
    bool quitting_for_time = false;  // time_up is under way
    // A caller's session, for the line it leaves in the log: where from,
    // since when, the bytes each way, and why it ended where the exit code
    // does not say ("time-up", "idle", a handshake refused).
    std::string address;
    int64_t began_us = 0;
    uint64_t bytes_in = 0, bytes_out = 0;
    std::string end_why;
    bool music_allowed = true;  // false: a caller's terminal gets no tones (the BBS says so)
    // The idle limit (0: none), from the caller's last byte.
    int64_t idle_us = 0;
    int64_t last_input_us = 0;
    // The warning on the bottom row is up: the PC's screen is drawn whole
    // again once it goes.
    bool notice_shown = false;
    bool time_warned = false, idle_warned = false;
};

extern TerminalHost term;

}  // namespace terminal
