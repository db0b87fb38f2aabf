#include "host/terminal/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "console/seam.h"
#include "host/terminal/line.h"

namespace terminal {

Signalled signalled;

namespace {

int wake_read = -1, wake_write = -1;

// The signals the program acts on, noted by on_signal.
constexpr int noted_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};

// The signals whose default ends the process and that the program does not
// act on otherwise: a crash, a limit reached, a signal nobody meant for it.
// Each gives the terminal back, then ends the process by that signal.
// SIGPIPE stays ignored: a write to a closed pipe or socket (the sound
// server's) is an error of that write, not the end of the program.
constexpr int ending_signals[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                  SIGSEGV, SIGUSR1,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// The dispositions found, put back by uninstall_signals.
struct sigaction before[NSIG];
bool installed = false;

void on_signal(int sig) {
    int saved_errno = errno;
    switch (sig) {
        case SIGINT:
            signalled.interrupt = 1;
            break;
        case SIGTERM:
            signalled.terminate = 1;
            break;
        case SIGHUP:
            signalled.hangup = 1;
            break;
        case SIGWINCH:
            signalled.resize = 1;
            break;
        case SIGTSTP:
            signalled.stop = 1;
            break;
        case SIGCONT:
            signalled.resumed = 1;
            break;
    }
    wake();
    errno = saved_errno;
}

// A signal that ends the program: the terminal given back, then the signal
// takes its default course (reset by SA_RESETHAND, delivered on return).
void on_ending_signal(int sig) {
    leave_terminal();
    raise(sig);
}

void note_with_on_signal(int sig) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Every signal install_signals changes, in one list.
template <typename Each>
void for_each_handled(Each each) {
    for (int sig : noted_signals) {
        each(sig);
    }
    for (int sig : ending_signals) {
        each(sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        each(sig);
    }
    for (int sig : {SIGPIPE, SIGTTOU, SIGTTIN}) {
        each(sig);
    }
}

}  // namespace

int wake_fd() {
    return wake_read;
}

bool open_wake_pipe() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return false;
    }
    for (int fd : pipe_fds) {
        fcntl(fd, F_SETFL, O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wake_read = pipe_fds[0];
    wake_write = pipe_fds[1];
    return true;
}

void close_wake_pipe() {
    for (int* fd : {&wake_read, &wake_write}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void wake() {
    if (wake_write >= 0) {
        char b = 0;
        [[maybe_unused]] ssize_t n = write(wake_write, &b, 1);
    }
}

void drain_wake_pipe() {
    // One read: the signals' flags say what happened, and what a full
    // buffer leaves wakes the next poll again.
    char buf[64];
    (void)!read(wake_read, buf, sizeof buf);
}

void install_signals() {
    if (!installed) {
        for_each_handled([](int sig) { sigaction(sig, nullptr, &before[sig]); });
        installed = true;
    }
    for (int sig : noted_signals) {
        note_with_on_signal(sig);
    }
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sa.sa_flags = SA_RESETHAND;
    sigfillset(&sa.sa_mask);  // nothing else runs while the terminal is given back
    for (int sig : ending_signals) {
        sigaction(sig, &sa, nullptr);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);  // restoring the modes from the background must not stop us
    // A read from the background (continued there before it was noticed)
    // fails instead of stopping the job: it then waits for fg unread.
    signal(SIGTTIN, SIG_IGN);
}

void uninstall_signals() {
    if (installed) {
        for_each_handled([](int sig) { sigaction(sig, &before[sig], nullptr); });
        installed = false;
    }
}

bool exit_requested() {
    return signalled.terminate || signalled.hangup;
}

namespace {

// A timer that continues the stopped program (SIGCONT continues a process
// as it is sent, whatever its handler), from at_us on and every
// retry_us after it: a continue that came just before the stop is lost
// under it, the next one is not. False where none could be set.
constexpr int64_t retry_us = 50'000;

bool continue_at(int64_t at_us, timer_t& timer) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGCONT;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        return false;
    }
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(at_us / 1'000'000);
    when.it_value.tv_nsec = (at_us % 1'000'000) * 1000;
    when.it_interval.tv_nsec = retry_us * 1000;
    if (timer_settime(timer, TIMER_ABSTIME, &when, nullptr) != 0) {
        timer_delete(timer);
        return false;
    }
    return true;
}

}  // namespace

void stop_job(int sig, int64_t wake_at_us) {
    if (wake_at_us != INT64_MAX && host::monotonic_us() >= wake_at_us) {
        return;
    }
    timer_t timer{};
    const bool timed = wake_at_us != INT64_MAX && continue_at(wake_at_us, timer);
    struct sigaction before_stop {};
    struct sigaction stop_by_default {};
    stop_by_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_by_default.sa_mask);
    sigaction(sig, &stop_by_default, &before_stop);
    // The whole process group, as less does: a parent in the same job (make,
    // sh -c) stops with the program, so the shell sees the job stopped and
    // gives its prompt back, and continues them all together.
    kill(0, sig);
    sigaction(sig, &before_stop, nullptr);
    if (timed) {
        timer_delete(timer);
        if (host::monotonic_us() >= wake_at_us) {
            // Continued by the timer: the rest of the job runs on with it.
            kill(0, SIGCONT);
        }
    }
}

void ignore_all_signals() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            signal(sig, SIG_IGN);
        }
    }
}

bool wait_for_input_or_wake(int in_fd, int64_t until_us, bool& input, bool& woken) {
    for (;;) {
        const int64_t left_us = until_us - host::monotonic_us();
        if (left_us <= 0) {
            return false;
        }
        pollfd p[2] = {{in_fd, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
        if (poll(p, 2, poll_ms(left_us)) > 0) {
            input = p[0].revents != 0;
            woken = p[1].revents != 0;
            return true;
        }
    }
}

}  // namespace terminal
