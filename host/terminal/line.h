// The line the host was handed, as it found it and as it took it: the
// descriptors (the user's terminal, or a caller's socket), the modes, the
// bytes that give the terminal back, and the writes that restore it.
//
// THE RULE OF THIS FILE: everything declared here is safe to run inside a
// signal handler (the handler of the signals that end the program gives the
// terminal back through it). Its procedures call only async-signal-safe
// functions (read, write, poll, fcntl, tcsetattr, clock_gettime, ...),
// allocate nothing, take no locks and touch no state but the record below.
// Whatever needs more (a string built, a frame rendered) belongs elsewhere
// and hands its bytes in ready made.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace terminal {

// The most bytes the leave bytes hold.
constexpr size_t leave_capacity = 112;
// The most bytes of the way back from the line-drawing set that they keep
// (xterm's ESC ( B is 3, the Linux console's ESC [ 10 m 5, SI 1).
constexpr size_t leave_set_capacity = 8;

struct Line {
    // The descriptors read and written: the host's own open file descriptions
    // of what start_host was handed where they could be opened (take_lines),
    // else the ones handed (may be one descriptor).
    int in = -1, out = -1;
    int in_flags = -1, out_flags = -1;  // their file status flags as found
    // The description is the host's own: its file flags are nobody else's,
    // so they are set for the session and never given back. The handed
    // one's (shared with the BBS or the shell) are set and given back.
    bool own_in = false, own_out = false;
    // A caller's line: no position asked at the end (its answer would reach
    // a BBS as typing). On a caller's socket the file flags are never
    // changed (a door shares them with the BBS, and a door killed could not
    // give them back): each read and write is non-blocking by itself.
    bool caller = false;
    bool socket = false;
    int nodelay_found = -1;  // the socket's TCP_NODELAY as found, -1: none to give back
    termios saved{};         // the modes to give back
    termios raw{};           // the modes the host sets
    // The modes were set (saved is the terminal's): a caller's pipes or
    // socket have none to give back.
    volatile sig_atomic_t modes_taken = 0;
    // Raw mode and the alternate screen are on.
    volatile sig_atomic_t entered = 0;
    // Gone into the background without leaving (stopped from outside): the
    // host's modes and sequences may still be on the terminal.
    volatile sig_atomic_t stranded = 0;
    volatile sig_atomic_t hung_up = 0;  // the terminal is gone: write nothing more
    // The break key (Ctrl-C) was among the input the leave read away or
    // dropped: the program is still the terminal's job then, and the key is
    // its to act on once it runs again.
    volatile sig_atomic_t break_typed = 0;
    // The bytes that give the terminal back, in two copies: one is made
    // while the other is in use, so the handler of the ending signals never
    // reads one half written.
    char leave[2][leave_capacity] = {};
    size_t leave_size[2] = {};
    volatile sig_atomic_t leave_copy = 0;
    int leave_style = -1;         // the cursor style the leave bytes give back (-1: none)
    bool leave_pictures = false;  // the leave bytes clear the pictures first
    // The way back from the terminal's line-drawing set (its rmacs), where
    // the frames switch to it: a frame cut short may have left it in.
    char leave_set[leave_set_capacity] = {};
    size_t leave_set_size = 0;
};

extern Line line;

// The descriptors start_host was handed, taken: each a pipe, a FIFO or a
// terminal opened again as a description of the host's own (through
// /proc/self/fd, same access mode, non-blocking, close-on-exec, never made
// the controlling terminal), so that the file flags the host sets are never
// those of the BBS's or the shell's description, even if the program is
// killed outright. A socket (which cannot be opened again, and is read and
// written non-blocking call by call), a regular file (whose offset is
// shared), a pty's master (which would open a new pty), or one the system
// will not open again (no /proc, no permission) is used as handed. Their
// flags are read before either changes: the two may be one open file.
void take_lines(int input_fd, int output_fd);

// The descriptions take_lines opened, closed (a start refused).
void let_lines_go();

// A poll's time-out in whole milliseconds for left_us, rounded up so that
// the deadline has passed when it ends, and kept within poll's range.
int poll_ms(int64_t left_us);

// One read or write of the line that never blocks: the descriptors' own
// calls, or a caller's socket's non-blocking ones. As read and write return.
ssize_t read_line(char* buffer, size_t size);
ssize_t write_line(const char* data, size_t size);

// Writes within the deadline; false when the terminal did not take it all.
bool write_until(const char* data, size_t size, int64_t deadline_us);

// Makes the leave bytes leave the cursor in cursor_style (0 the terminal's
// default; -1 as it is, while the host has not changed it).
void set_leave_bytes(int cursor_style);

// Makes the leave bytes clear the pictures (the kitty terminal's, and the
// screen with them) before the normal screen comes back.
void set_leave_pictures();

// Makes the leave bytes switch the line-drawing set out with `back` (the
// writer's bytes for it), before any text can follow them. Longer than
// leave_set_capacity: SI and ESC ( B, which between them give back G0 as
// ASCII on any terminal of the DEC kind.
void set_leave_line_drawing(std::string_view back);

// The most bytes that give a caller's terminal and connection back (CTerm's
// status line, telnet's DONT NAWS).
constexpr size_t longest_give_back = 16;

// The leave bytes for a caller's terminal: the screen cleared, autowrap and
// the cursor back, mouse reporting off where it was on; then give_back, what
// gives the connection back as it was found (longest_give_back at most).
void set_caller_leave_bytes(bool mouse, std::string_view give_back = {});

// The job's process group has the terminal (or the terminal cannot say).
bool in_foreground();

// Raw mode on (as the terminal took it) and both descriptors non-blocking:
// the terminal is entered. False when the modes cannot be set.
bool set_raw_modes();

// In the background with the terminal entered: its file flags given back at
// once where its description is the shell's too, the rest (modes,
// sequences) left stranded for the end to switch off.
void step_aside();

// Gives the terminal back as it was found: `first` (the rest of a frame cut
// short) before the leave bytes, `last` (the console's lines) after them,
// both sent only while the terminal takes bytes at all. Bounded in time.
void leave_terminal(std::string_view first = {}, std::string_view last = {});

}  // namespace terminal
