#include "host/terminal/suspend.h"

#include <signal.h>

#include "host/terminal/line.h"
#include "host/terminal/show.h"
#include "host/terminal/signals.h"
#include "host/terminal/stand_still.h"
#include "host/terminal/state.h"

namespace terminal {

void suspend() {
    // Silent at once, before the terminal is given back; the machine's clock
    // does not count the time it is stopped.
    begin_standing_still();
    signalled.resumed = 0;
    leave_terminal();
    term.modes_given_back = true;
    if (!signalled.resumed) {  // else continued while the terminal was given back
        stop_job(SIGTSTP);
        signalled.resumed = 1;
    }
    end_standing_still();
}

void resume() {
    if (!in_foreground()) {
        go_away();
        return;
    }
    // Given back for a stop, the shell's modes are now the ones to give back
    // at the end (the user may have changed them meanwhile).
    if (term.modes_given_back) {
        tcgetattr(line.in, &line.saved);
    }
    // Stopped from outside, the shell may have changed ours: take the
    // terminal again either way, and redraw whole. A terminal that cannot be
    // taken is gone.
    if (!enter_terminal()) {
        line.hung_up = 1;
        return;
    }
    present_frame(true);
}

void go_away() {
    step_aside();
    term.away = true;
    // The job stops again at once, as a read from the background would stop
    // it, so that fg, which continues a stopped job (and sends nothing to a
    // running one), brings it back. Until then, and where the stop is
    // dropped (an orphaned process group), it keeps away from the terminal.
    // A door's minutes run on meanwhile (they are wall time): at their end it
    // continues itself, in the background still, and the wait ends it as
    // its time is up; with none left it stops no more.
    begin_standing_still();
    stop_job(SIGTTIN, term.end_at_us);
    end_standing_still();
}

}  // namespace terminal
