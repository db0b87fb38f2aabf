// Suspend and resume: a Ctrl-Z (or SIGTSTP) gives the terminal back until
// the job is continued; continued in the background, the host keeps away
// from the terminal until it is in the foreground again.
#pragma once

namespace terminal {

// Stopped by SIGTSTP: the terminal given back, then stopped for real until
// SIGCONT.
void suspend();

// Back from a stop, or continued from outside.
void resume();

// In the background (bg, or a stop and SIGCONT from outside): the terminal
// and its modes are the shell's now. The job stops itself for the terminal;
// nothing is read or written until fg continues it, or a door's minutes run
// out (then it ends there, as its time is up).
void go_away();

}  // namespace terminal
