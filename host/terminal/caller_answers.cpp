#include "host/terminal/caller_answers.h"

#include <algorithm>
#include <string>

#include "host/callers/connection.h"
#include "host/terminal/line.h"
#include "host/terminal/modes.h"
#include "host/terminal/state.h"
#include "host/terminal/tones.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// What gives the caller's terminal and connection back as they were found,
// after the leave bytes: CTerm's status line, then telnet's options.
std::string give_back() {
    std::string bytes;
    if (term.status_display_hidden) {
        bytes = "\x1b[" + std::to_string(term.answers.status_display) + "$~";
    }
    return bytes + callers::close_connection(term.transport);
}

}  // namespace

void set_caller_leave() {
    set_caller_leave_bytes(term.profile.mouse, give_back());
}

void fit_caller_window() {
    if (!term.answers_taken) {
        return;
    }
    if (term.answers.cterm) {
        // SyncTERM's status line takes the screen's last row: hidden (DECSSDT
        // 0) for the PC's 25, and shown again at the end.
        if (term.answers.status_display > 0 && !term.status_display_hidden) {
            write_framed("\x1b[0$~");
            term.status_display_hidden = true;
            set_caller_leave();
        }
        return;
    }
    // Another terminal is asked once to become 80 x 25 (XTWINOPS 8, which
    // PuTTY honours unless its user said not to), and put back at the end.
    if ((term.columns < screen_columns || term.rows < 25) && term.grown_from_columns == 0 &&
        term.columns > 0) {
        term.grown_from_columns = term.columns;
        term.grown_from_rows = term.rows;
        write_framed("\x1b[8;" + std::to_string(std::max(term.rows, 25)) + ";" +
                     std::to_string(std::max(term.columns, screen_columns)) + "t");
    }
}

bool take_caller_answers() {
    // The browser's page is known without a probe.
    if (term.profile.local || term.profile.kind == ProfileKind::xterm_js) {
        return false;
    }
    const Profile was = term.profile;
    Profile p = caller_profile(term.answers, was.output.phosphor, term.named);
    // The BBS's word of the character set, where it gave one, stands.
    if (term.charset_told_known) {
        p.output.charset = term.charset_told;
    }
    const auto redraw = [&] {
        return term.profile.output.charset != was.output.charset ||
               term.profile.output.c0_glyphs != was.output.c0_glyphs;
    };
    if (term.answers_taken || !term.answers.complete) {
        if (term.answers_taken) {
            term.profile.output.charset = p.output.charset;
        } else {
            p.tones = was.tones;
            p.mouse = false;
            term.profile = p;
        }
        return redraw();
    }
    term.answers_taken = true;
    term.profile = p;
    if (!term.music_allowed) {
        term.profile.tones = ToneSink::none;
    }
    if (term.profile.mouse) {
        write_framed(mouse_reporting.on);
    }
    if (term.answers.cterm) {
        write_framed("\x1bP$q$~\x1b\\");  // DECRQSS: the status display's type
    }
    set_caller_leave();
    release_held_tones();
    fit_caller_window();
    return redraw();
}

}  // namespace terminal
