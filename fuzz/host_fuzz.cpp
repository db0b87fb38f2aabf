// The terminal host itself, through a pty pair: a small program on the host
// in a child (with a shell of its own for job control, as in the host's
// tests), this process as the terminal, doing what the input says: bytes of
// any kind, resizes, signals, stops and continues in the foreground and the
// background, stalls (the terminal not reading). Then one way to end it.
// Checked every time:
// - it ends, within a bound, by the way chosen (or by the break key, which
//   the random bytes may hold);
// - the terminal's modes and file flags are as found, and the bytes leave
//   every mode the host set switched back (unless the terminal was closed).
//
// The child's coverage counts: every process of the run, as it exits, adds
// its coverage counters into a page shared with the fuzzer, which takes them
// into its own once the run has ended (_exit and exit are wrapped at link
// time for this; a run that ends by a signal brings back none of the
// child's). A child's exit ends there: the fuzzer's own exit handlers, forked
// with it, are the fuzzer's.
//
// The job control is a shell's: fg and bg continue the job only if it is
// stopped (bash's fg sends nothing to a running job), and the job may be the
// host under a parent of its own (as under sh -c or make run), which a stop
// must stop too.
//
// Input: the first byte picks the way to end and whether the host has a
// parent in its job; then operations, a byte each and its arguments.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/machine.h"
#include "console/seam.h"
#include "console/services.h"
#include "tests/support/host_pty.h"

// The coverage counters' section (coverage_counters.cpp).
uint8_t* coverage_counters_begin();
uint8_t* coverage_counters_end();

extern "C" {
[[noreturn]] void __real__exit(int code);  // NOLINT(readability-identifier-naming)
[[noreturn]] void __real_exit(int code);   // NOLINT(readability-identifier-naming)
}

namespace {

constexpr const char* left_modes = "?25h ?1000l ?1002l ?1003l ?1006l ?1049l ?2026l q0 m0";

void fail(const char* what, const support::HostOnPty& h) {
    std::fprintf(stderr, "host_fuzz: %s (events:", what);
    for (const std::string& e : h.events) {
        std::fprintf(stderr, " %s;", e.c_str());
    }
    std::fprintf(
        stderr,
        "; modes %s; state %c; %zu bytes, last ?1049h at %zd, ?1049l at %zd, %s; last bytes",
        support::raw_or_not(h.modes()).c_str(), h.process_state(), h.bytes.size(),
        static_cast<ssize_t>(h.bytes.rfind("\x1b[?1049h")),
        static_cast<ssize_t>(h.bytes.rfind("\x1b[?1049l")), support::final_modes(h.bytes).c_str());
    for (size_t i = h.bytes.size() > 120 ? h.bytes.size() - 120 : 0; i < h.bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(h.bytes[i]);
        std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", c);
    }
    std::fprintf(stderr, ")\n");
    std::abort();
}

uint8_t* shared_counters = nullptr;
pid_t fuzzer_pid = 0;

size_t counter_count() {
    return static_cast<size_t>(coverage_counters_end() - coverage_counters_begin());
}

// The larger of each count: the processes of a run were forked from this
// one, counts and all.
void merge(uint8_t* into, const uint8_t* from) {
    for (size_t i = 0; i < counter_count(); ++i) {
        into[i] = std::max(into[i], from[i]);
    }
}

// The program on the host: takes keys (none while a mouse button is held, as
// the program's key reader does) and answers each with a whole new screen,
// so output can back up; ends only by the break key.
void body(int /*report_fd*/) {
    console::start_console();
    for (uint32_t n = 0;; ++n) {
        console::Registers& r = console::registers();
        r.ax = 3;
        console::interrupt(0x33);
        if (r.bx != 0 || !console::key_waiting()) {
            console::idle_until_input();
            continue;
        }
        const uint8_t key = console::read_key_byte();
        for (int i = 0; i < 80 * 25; ++i) {
            const auto cell = static_cast<uint16_t>(((key + i) & 0xFF) | ((n + i) & 0xFF) << 8);
            console::write_video_word({console::colour_segment, static_cast<uint16_t>(i * 2)},
                                      cell);
        }
    }
}

}  // namespace

// Every process of a run ends here (the host's exit, the test shell's).
extern "C" [[noreturn]] void __wrap__exit(int code) {  // NOLINT(readability-identifier-naming)
    if (shared_counters != nullptr) {
        merge(shared_counters, coverage_counters_begin());
    }
    __real__exit(code);
}

// The host's way out ends the process with exit: in a child, as _exit.
extern "C" [[noreturn]] void __wrap_exit(int code) {  // NOLINT(readability-identifier-naming)
    if (getpid() != fuzzer_pid) {
        __wrap__exit(code);
    }
    __real_exit(code);
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/,  // NOLINT(readability-identifier-naming)
                                    char*** /*argv*/) {
    void* shared =
        mmap(nullptr, counter_count(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    shared_counters = shared == MAP_FAILED ? nullptr : static_cast<uint8_t*>(shared);
    fuzzer_pid = getpid();
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

// libFuzzer calls it by this name.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    enum class End : uint8_t { break_key, sigterm, sighup, sigusr1, closed };
    const auto end = static_cast<End>(data[0] % 5);
    if (shared_counters != nullptr) {
        std::memset(shared_counters, 0, counter_count());
    }
    support::Answering surroundings;
    surroundings.wrapped = (data[0] / 5) % 2 == 1;
    support::HostOnPty h(body, 25, 80, surroundings);
    if (!h.wait_until([&] { return h.bytes.find("\x1b[?2026l") != std::string::npos; })) {
        fail("no first frame", h);
    }
    int rows = 25, columns = 80;
    for (size_t at = 1; at < size && !h.ended();) {
        const uint8_t op = data[at++];
        const uint8_t arg = at < size ? data[at] : 0;
        switch (op % 10) {
            case 0:
            case 1: {  // bytes, as many as the next byte says
                const size_t length = std::min<size_t>(arg, size - at - (at < size ? 1 : 0));
                at += at < size ? 1 : 0;
                h.send(std::string_view(reinterpret_cast<const char*>(data + at), length),
                       h.reading ? 2'000 : 50);
                at += length;
                break;
            }
            case 2:  // a resize
                rows = 1 + arg % 70;
                columns = 1 + (arg * 7) % 200;
                h.resize(rows, columns);
                ++at;
                break;
            case 3:
                h.signal(SIGWINCH);
                break;
            case 4:  // a stop by Ctrl-Z's signal, or from outside
                h.signal(arg & 1 ? SIGTSTP : SIGSTOP);
                ++at;
                break;
            case 5:  // fg, bg, or SIGCONT from outside where the job is
                if (arg % 3 == 0) {
                    h.shell('f');
                } else if (arg % 3 == 1) {
                    h.shell('g');
                } else {
                    h.signal(SIGCONT);
                }
                ++at;
                break;
            case 6:  // the shell takes the terminal: the job is in the background
                h.shell('b');
                break;
            case 7:  // the terminal stops reading, or reads again
                h.reading = !h.reading;
                break;
            case 8:
                h.pump(arg % 4);
                ++at;
                break;
            default:
                h.signal(SIGINT);  // the break key from outside
                break;
        }
    }
    // The way out, once the job is in the foreground and has the terminal
    // again: a stop made just before (the job still giving the terminal back
    // when the operations ended) is continued with fg, as a shell's user
    // would, and keys typed before the job had the terminal again (which may
    // have gone to the shell) are typed again then; a key the host had and
    // lost is a finding.
    h.reading = true;
    h.shell('f');
    h.pump(0);
    int expected_code = -1, expected_signal = 0;
    switch (end) {
        case End::break_key:
            expected_code = 255;
            break;
        case End::sigterm:
            h.signal(SIGTERM);
            expected_code = 143;
            break;
        case End::sighup:
            h.signal(SIGHUP);
            expected_code = 129;
            break;
        case End::sigusr1:
            h.signal(SIGUSR1);
            expected_signal = SIGUSR1;
            break;
        case End::closed:
            h.close_terminal();
            expected_code = 129;
            break;
    }
    // Stopped: by itself (for a Ctrl-Z, or in the background for the
    // terminal), or from outside; the host, or the parent it runs under (a
    // stop of the job stops both, and a busy machine may take the parent's
    // stop after the host has ended: the job ends only once it goes on).
    auto stopped = [&h] { return h.process_state() == 'T' || h.job_state() == 'T'; };
    // Waiting for input with the terminal taken: asleep, raw, and the last
    // bytes it wrote (read after it fell asleep) those of taking it.
    auto ready = [&h] {
        if (h.process_state() != 'S' || support::raw_or_not(h.modes()) != "raw") {
            return false;
        }
        h.pump(0);
        return h.bytes.rfind("\x1b[?1049h") + 1 > h.bytes.rfind("\x1b[?1049l") + 1;
    };
    bool typed = false;
    for (int tries = 0; tries < 10 && !h.ended(); ++tries) {
        h.wait_until([&] { return h.ended() || stopped() || (!typed && ready()); });
        if (h.ended()) {
            break;
        }
        if (stopped()) {
            // fg continues the job where it is stopped: waited for until it
            // has gone on.
            const bool job_stopped = h.job_state() == 'T';
            h.shell('f');
            if (job_stopped) {
                h.wait_until([&h] { return h.job_state() != 'T'; });
            }
            // Stopped from outside alone, under a parent that runs on: no fg
            // can continue it, so it is continued as its user would.
            if (h.process_state() == 'T' && h.job_state() != 'T') {
                h.signal(SIGCONT);
            }
            typed = false;
            continue;
        }
        if (end == End::break_key && !typed) {
            // No button held, no sequence open (three CANs end an X10
            // report, a sequence or a string), then the break key.
            h.send("\x18\x18\x18\x1b[<0;1;1m\x1b[<2;1;1m\x03", 2'000);
            typed = true;
        }
    }
    if (!h.wait_for_end()) {
        fail(typed ? "the break key lost" : "did not end", h);
    }
    if (shared_counters != nullptr) {
        merge(coverage_counters_begin(), shared_counters);
    }
    const bool by_break = h.exit_code() == 255;
    if (!by_break && (h.exit_code() != expected_code || h.killed_by() != expected_signal)) {
        fail("ended another way", h);
    }
    if (end != End::closed) {
        if (support::describe_modes(h.modes()) != support::describe_modes(h.modes_before)) {
            fail("terminal modes not given back", h);
        }
        if (h.status_flags() != h.status_flags_before) {
            fail("file flags not given back", h);
        }
        if (support::final_modes(h.bytes) != left_modes) {
            fail("the terminal's own modes left on", h);
        }
    }
    return 0;
}
