#include "host/terminal/reads.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/machine.h"
#include "console/seam.h"
#include "host/callers/connection.h"
#include "host/terminal/caller_answers.h"
#include "host/terminal/caller_limits.h"
#include "host/terminal/line.h"
#include "host/terminal/pictures.h"
#include "host/terminal/show.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/suspend.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// The exit codes of a program ended by SIGHUP (or its terminal gone) and by
// SIGTERM, as a shell reports them.
constexpr int hung_up_code = 128 + SIGHUP;
constexpr int terminated_code = 128 + SIGTERM;

// How long the size must stay as it is before the screen is drawn at it: a
// window dragged changes size some 60 times a second, a client may tell
// every step, and each whole redraw is the screen's every cell again.
constexpr int64_t size_settle_us = 100'000;

// What the answers taken so far ask of the screen: the changes (a cursor
// style now known), or the whole of it again.
enum class Redraw { none, changes, whole };
Redraw answers_redraw = Redraw::none;

// The terminal's answers, whenever they come (at once after the first
// frame over a slow link, say): the cursor style, which the host changes
// only from now on; pictures (or a new cell size for them), and direct
// colour, which redraw the screen whole. Answers that come together redraw
// it once, after the last of them (redraw_for_answers).
void act_on_answers() {
    auto want = [](Redraw r) { answers_redraw = std::max(answers_redraw, r); };
    if (!term.cursor_style_known && (term.answers.cursor_style >= 0 || term.answers.complete)) {
        term.cursor_style_known = true;
        set_leave_bytes(std::max(term.answers.cursor_style, 0));
        term.shown.shape = CursorShape::hidden;  // none sent yet: the next frame sends it
        want(Redraw::changes);
    } else if (term.answers.cursor_style >= 0) {
        set_leave_bytes(term.answers.cursor_style);
    }
    const bool undecided = term.pictures.draw != nullptr && !term.pictures.decided;
    decide_pictures();
    const bool new_cells = note_cell_size();
    if ((undecided && term.pictures.protocol != PictureProtocol::none) || new_cells) {
        want(Redraw::whole);
    }
    if (take_caller_answers()) {
        want(Redraw::whole);
    }
    fit_caller_window();
    if (!term.profile.local) {
        return;  // a caller's colours are a BBS terminal's
    }
    if (term.answers.direct_colour && term.profile.output.colours != ColourMode::truecolor) {
        term.profile.output.colours = ColourMode::truecolor;
        want(Redraw::whole);
    }
}

// Before the first frame there is nothing to redraw: it is drawn as the
// answers have left things. While the pictures wait on the device
// attributes (asked last, answered after the others), a whole redraw the
// answers before them ask for (direct colour) waits for them too: over a slow
// link, or from a busy terminal, the answers come in more than one read, and
// the pictures may cover the screen whole anyway.
void redraw_for_answers() {
    if (term.presented_writes == ~static_cast<uint64_t>(0)) {
        answers_redraw = Redraw::none;
        // A caller's first frame, held for the answers, goes now they are in.
        if (term.answers_taken && term.size_settles_at_us != 0) {
            term.size_settles_at_us = 0;
            present_frame(true);
        }
        return;
    }
    if (answers_redraw == Redraw::whole && term.pictures.draw != nullptr &&
        !term.pictures.decided) {
        return;
    }
    if (answers_redraw != Redraw::none) {
        present_frame(answers_redraw == Redraw::whole);
    }
    answers_redraw = Redraw::none;
}

// Acts on decoded events: keys go into the keyboard buffer, the break key and the
// mouse reach the machine at once. True when the machine saw new input.
bool hand_on_events(std::vector<InputEvent>& events) {
    bool any = false;
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::key:
                if (e.character == '\r' && !term.profile.local && term.shown.notice &&
                    term.columns >= screen_columns) {
                    // A caller's terminal too short: Enter goes on with the
                    // rows it has, the rest cut, as a door's screen is.
                    term.cut_rows = true;
                    break;
                }
                any |= kit::put_key(term.keys, {e.character, e.scan_code});
                break;
            case InputEvent::Kind::break_key:
                console::press_break();
                any = true;
                break;
            case InputEvent::Kind::suspend:
                // Acted on with the signals, as a SIGTSTP from outside is. A
                // caller has no shell to stop to.
                if (term.profile.local) {
                    signalled.stop = 1;
                    wake();
                }
                break;
            case InputEvent::Kind::device_attributes:
            case InputEvent::Kind::status_string:
            case InputEvent::Kind::application_string:
            case InputEvent::Kind::cell_size:
            case InputEvent::Kind::cursor_position:
            case InputEvent::Kind::mode_report:
            case InputEvent::Kind::cterm_report:
                note_answer(e, term.answers);
                act_on_answers();
                break;
            case InputEvent::Kind::mouse: {
                uint64_t before = console::mouse_change_count();
                MouseChange m = track_mouse(term.mouse, e.mouse);
                if (m.dx_pixels || m.dy_pixels) {
                    console::mouse_move(m.dx_pixels, m.dy_pixels);
                }
                if (m.buttons_changed) {
                    console::mouse_set_buttons(m.left, m.right);
                }
                any |= console::mouse_change_count() != before;
                break;
            }
        }
    }
    events.clear();
    return any;
}

// What the connection owes the other end, and a window size it told (in
// place of SIGWINCH), acted on. False: the other end hung up.
bool act_on_came(const callers::Came& came) {
    if (!came.refused.empty()) {
        term.end_why = came.refused;
    }
    if (!came.replies.empty()) {
        write_raw(came.replies);
    }
    if (!came.urgent.empty() && !line.hung_up) {
        // Out of band, after what went before it (rlogin's size request).
        (void)!send(line.out, came.urgent.data(), came.urgent.size(), MSG_OOB | MSG_NOSIGNAL);
        term.bytes_out += came.urgent.size();
    }
    if (!came.input.empty()) {
        term.last_input_us = host::monotonic_us();
        caller_typed();
    }
    if (came.named) {
        term.named = named_terminal(callers::terminal_hint());
        if (take_caller_answers()) {
            answers_redraw = Redraw::whole;
        }
    }
    const callers::WindowSize size = came.size;
    if (size.columns > 0 && size.rows > 0 &&
        (size.columns != term.columns || size.rows != term.rows)) {
        term.columns = size.columns;
        term.rows = size.rows;
        fit_caller_window();
        signalled.resize = 1;
        wake();
    }
    return !came.hang_up;
}

}  // namespace

void decode_typed(std::string_view bytes) {
    static std::vector<InputEvent> events;
    decode(term.decoder, bytes, host::now_us(), events);
    hand_on_events(events);
    redraw_for_answers();
}

kit::Happened input_unread() {
    static std::vector<InputEvent> events;
    // A terminal that failed a write is gone: its input has ended too.
    if (line.hung_up) {
        return kit::gone(hung_up_code);
    }
    expire(term.decoder, host::now_us(), events);
    const bool any = hand_on_events(events);
    redraw_for_answers();
    return {any, {}};
}

kit::Happened read_input() {
    static std::vector<InputEvent> events;
    bool any = false;
    // A terminal that failed a write is gone: its input has ended too.
    if (line.hung_up) {
        return {any, hung_up_code};
    }
    if (term.away) {
        return {any, {}};
    }
    // Read on whether or not the program takes keys, so that the mouse and
    // the break key are never stuck behind keys: keys beyond what the
    // keyboard buffer holds are dropped, as the PC dropped them. A read that
    // fills the buffer may leave more: read again only if a poll says so.
    for (int reads = 0; reads < 16; ++reads) {
        char buf[4096];
        ssize_t n = read_line(buf, sizeof buf);
        if (n > 0) {
            term.bytes_in += static_cast<uint64_t>(n);
            const callers::Came came =
                callers::receive(term.transport, std::string_view(buf, static_cast<size_t>(n)));
            if (!act_on_came(came)) {
                line.hung_up = 1;
                return {any, hung_up_code};
            }
            decode(term.decoder, came.input, host::now_us(), events);
            any |= hand_on_events(events);
            // Answers come in a burst, to be acted on together: after one,
            // or a full buffer, read on while a poll says more is there.
            pollfd more{line.in, POLLIN, 0};
            if ((static_cast<size_t>(n) < sizeof buf && answers_redraw == Redraw::none) ||
                poll(&more, 1, 0) <= 0) {
                break;
            }
            continue;
        }
        if (n < 0 && errno == EIO) {
            // Gone, or read from the background (continued there before it
            // was noticed): only a gone terminal says it has hung up.
            pollfd p{line.in, 0, 0};
            if (poll(&p, 1, 0) == 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                if (!in_foreground()) {
                    go_away();
                }
                break;
            }
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The end of the terminal's input: the user is gone.
            if (term.end_why.empty()) {
                term.end_why = callers::connection_cut_short();
            }
            line.hung_up = 1;
            return {any, hung_up_code};
        }
        break;
    }
    expire(term.decoder, host::now_us(), events);
    any |= hand_on_events(events);
    redraw_for_answers();
    return {any, {}};
}

void take_answers_due() {
    bool input = false, woken = false;
    while (!term.answers.complete && !line.hung_up &&
           wait_for_input_or_wake(line.in, term.answers_due_us, input, woken)) {
        if (woken) {
            drain_wake_pipe();
        }
        if (input && read_input().gone) {
            return;
        }
    }
}

kit::Happened handle_signals() {
    bool any = false;
    if (signalled.terminate) {
        return kit::gone(terminated_code);
    }
    if (signalled.hangup) {
        return kit::gone(hung_up_code);
    }
    if (signalled.interrupt) {
        signalled.interrupt = 0;
        console::press_break();
        any = true;
    }
    if (signalled.stop) {
        signalled.stop = 0;
        suspend();
    }
    if (signalled.resumed) {
        signalled.resumed = 0;
        resume();
    }
    if (line.break_typed) {
        // Typed as the terminal was given back for a stop: the program ends
        // as it runs again, as a Ctrl-C then ends an ordinary job.
        line.break_typed = 0;
        console::press_break();
        any = true;
    }
    if (signalled.resize) {
        signalled.resize = 0;
        read_size();
        term.size_settles_at_us = host::monotonic_us() + size_settle_us;
    }
    if (term.size_settles_at_us != 0 && host::monotonic_us() >= term.size_settles_at_us) {
        term.size_settles_at_us = 0;
        present_frame(true);
    }
    return {any, {}};
}

int64_t size_settles_us() {
    return term.size_settles_at_us != 0 ? term.size_settles_at_us : host::forever;
}

}  // namespace terminal
