// The terminal host in a child process over a pseudo-terminal, this process
// playing the terminal on the master side: it reads what the host writes
// (into a libvterm screen as well), answers its cursor position request,
// types keys, resizes the window and sends signals, then looks at how the
// host left the terminal and how it ended.
//
// Between the two sits a shell of the test's own: the session leader whose
// controlling terminal the pty is, with the host as its foreground job, so
// job control (Ctrl-Z, fg, bg) behaves as it does under a real shell. Like a
// shell it takes the terminal back when the job stops, and gives it to the
// job on fg; unlike one, it leaves the terminal modes alone, so what the
// modes are after a stop or an exit is the host's doing.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/vterm_terminal.h"

namespace support {

// What the pretend terminal answers the questions the host asks at the
// start, and what the host finds around it: COLORTERM, and whether its job
// is itself alone or it under a parent (as under sh -c or make run).
struct Answering {
    bool device_attributes = true;  // ESC [ c, answered as a VT220 with colour
    int cursor_style = -1;          // DECRQSS " q": this style; -1 no answer
    // XTGETTCAP RGB: yes, and DECRQSS "m" reads the direct colour back; or
    // no, and "m" reads back the palette colour a 256-colour terminal chose.
    bool direct_colour = false;
    const char* colorterm = "truecolor";  // nullptr: unset
    // The questions answered only once the first frame has come, as over a
    // slow link.
    bool late = false;
    // A late terminal's answers in two of the host's reads, as a slow link
    // or a busy terminal brings them: the last (the device attributes) sent
    // only once the host has read all the others.
    bool split = false;
    // The pictures asked for (the host draws the PC as blocks of each cell's
    // colours, 4 x 4 pixels a cell) and the ones the terminal says it takes:
    // "kitty" (its query answered OK), "sixel" (a 4 in the device
    // attributes), or nullptr for neither; its cells are cell_width x
    // cell_height pixels.
    bool ask_pictures = false;
    const char* pictures = nullptr;
    int cell_width = 8, cell_height = 8;  // the cell size it answers, in pixels
    // The job is a parent that waits for the host, in the same process
    // group, and ends as it ends: the events are the parent's.
    bool wrapped = false;
    // A door's time, from the host's start: then it ends with exit code 0
    // (0: no door).
    int64_t door_us = 0;
};

class HostOnPty {
public:
    // body runs in the child once the host has started on the pty (with
    // TERM=xterm-256color and answering's COLORTERM); it ends the program
    // through the host. report_fd takes the body's report lines.
    using Body = void (*)(int report_fd);
    explicit HostOnPty(Body body, int rows = 25, int columns = 80, Answering answering = {});
    // A program of its own instead (it opens /dev/tty), run with a stack
    // limit of stack_bytes and these arguments.
    HostOnPty(const char* program, long stack_bytes, std::vector<std::string> arguments = {});
    ~HostOnPty();
    HostOnPty(const HostOnPty&) = delete;
    HostOnPty& operator=(const HostOnPty&) = delete;

    // ---- The terminal's side
    // Reads on meanwhile, so neither side blocks; false when the host has not
    // taken it all within bound_ms.
    bool send(std::string_view bytes, int bound_ms = 10'000);
    void resize(int rows, int columns);
    void signal(int sig);  // to the host's process
    // The shell's job control: 'f' gives the host the terminal and continues
    // it if it is stopped (fg), 'g' continues a stopped job without the
    // terminal (bg), 'b' takes the terminal from it as it runs (the job is
    // in the background without being told).
    void shell(char command);
    void close_terminal();  // the master closed: the terminal is gone

    // false: the terminal stops reading (a stalled link); true: reads again.
    bool reading = true;
    // Whether the cursor position request (ESC [ 6 n) is answered.
    bool answer_position = true;
    Answering answering;

    // Reads what has arrived, waiting up to timeout_ms for the first of it.
    void pump(int timeout_ms);
    // Pumps until done() holds; false after bound_ms.
    bool wait_until(const std::function<bool()>& done, int bound_ms = 10'000);
    bool wait_for_bytes(std::string_view text, size_t from = 0);
    bool wait_for_report(std::string_view line);
    bool wait_for_screen(std::string_view text);
    bool wait_for_end();  // the host has exited or been killed
    // The host is stopped now and the shell has the terminal (a "stopped" line).
    bool wait_for_stop();

    // ---- What was seen
    std::string bytes;    // everything the host wrote
    std::string reports;  // the body's report lines
    std::vector<std::string>
        events;  // the shell's: "stopped 20", "continued", "exit 0", "signal 11"
    VtermTerminal screen;
    pid_t host_pid() const { return host_; }
    bool ended() const;
    int exit_code() const;             // -1 unless it exited
    int killed_by() const;             // 0 unless a signal killed it
    termios modes() const;             // the pty's modes now
    void set_modes(const termios& t);  // as a shell sets its own
    int status_flags() const;
    // The bytes typed that have reached the terminal's input and wait there
    // unread.
    int unread_input() const;
    termios modes_before{};  // as found before the host started
    int status_flags_before = 0;
    // The host's process state letter from /proc (R, S, T, ...), 0 once gone.
    char process_state() const;
    // The same of the shell's job: the host, or the parent it runs under
    // (wrapped), which a stop of the job stops too.
    char job_state() const;
    // How often the host has gone to sleep so far (its voluntary context
    // switches), -1 once gone.
    long sleeps() const;
    // How many bytes the host has read so far (from the terminal and its own
    // pipes: /proc's rchar), -1 once gone.
    long long bytes_read() const;
    // The terminal's foreground process group (the host's is its pid).
    pid_t foreground_group() const;

private:
    void launch(Body body, const char* program, long stack_bytes);
    std::vector<std::string> arguments_;                // the program's
    std::string reply(std::string_view request) const;  // empty: not answered
    void take(int fd, std::string& into);
    void answer_requests();

    std::vector<std::string_view> held_;  // requests a late terminal has not answered yet
    int master_ = -1, slave_ = -1;
    int to_shell_ = -1, from_shell_ = -1, from_body_ = -1;
    pid_t shell_ = -1, host_ = -1, job_ = -1;
    size_t scanned_ = 0;      // bytes looked through for requests
    std::string shell_text_;  // the shell's lines not yet complete
};

// The terminal modes as the bytes leave them: the private modes the host sets
// and resets (1049 alternate screen, 1000 1002 1003 1006 mouse reporting, 25
// cursor shown, 2026 synchronized output) as "?1049h" or "?1049l", in order of
// number; the cursor style the terminal is left in ("q0" its default; a
// terminal the host never sets one on keeps style_before); the pen ("m0"
// reset, "m+" coloured). One word each, space separated.
std::string final_modes(std::string_view bytes, int style_before = 0);

// Raw mode as the host sets it: "raw", or the flags that differ.
std::string raw_or_not(const termios& t);
// The modes that a shell relies on, as text, for comparing before and after.
std::string describe_modes(const termios& t);

}  // namespace support
