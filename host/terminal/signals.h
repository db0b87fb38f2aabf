// The terminal host's signals: their handlers only note what came and wake
// the host's wait through a pipe of their own; the host acts on the flags
// outside the handlers (reads.h). The signals that end the program give the
// terminal back inside their handler (line.h), then take their default course.
#pragma once

#include <signal.h>

#include <cstdint>

namespace terminal {

// What the handlers noted since the host last looked.
struct Signalled {
    volatile sig_atomic_t interrupt = 0, terminate = 0, hangup = 0;
    volatile sig_atomic_t resize = 0, stop = 0, resumed = 0;
};

extern Signalled signalled;

// The read end of the pipe that wakes the host's wait (-1 before it is made).
int wake_fd();

// The wake pipe, both ends non-blocking and closed on exec; false when none
// can be made.
bool open_wake_pipe();
void close_wake_pipe();
// Wakes the host's wait, as a handler does.
void wake();
// Reads what is in the pipe, once a poll has said it is readable: the flags
// say what came.
void drain_wake_pipe();

// Waits until in_fd has input (or its end) or the wake pipe is written, at
// most until until_us on host::monotonic_us's clock; false once the time is
// up. input and woken say which came.
bool wait_for_input_or_wake(int in_fd, int64_t until_us, bool& input, bool& woken);

// The handlers installed (the ones before kept for uninstall_signals).
void install_signals();
// The handlers as they were before install_signals.
void uninstall_signals();

// SIGTERM or SIGHUP has come: the program is to end.
bool exit_requested();

// Stops the job (the program's whole process group) by sig, a stop signal,
// as its default does; returns once it is continued. In an orphaned process
// group, where the kernel drops such stops, it returns at once. With
// wake_at_us (host::monotonic_us's clock) the program continues itself then
// if nothing has continued it before, and the rest of its job with it (a
// parent in the job, sh -c, stopped with it); at once where it has passed.
void stop_job(int sig, int64_t wake_at_us = INT64_MAX);

// Nothing interrupts the way out, nor ends it another way. (A fault still
// ends it: the kernel does not let those be ignored.)
void ignore_all_signals();

}  // namespace terminal
