// The BBS's drop file: DOOR32.SYS, as a BBS writes it for a door it starts.
// Eleven lines; the program reads four of them: line 1 the comm type (0 the
// local console, 1 a serial port, 2 a telnet socket), line 2 the handle of
// the caller's connection, line 9 the minutes the caller has left, line 10
// the emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Maximus). Lines end in
// LF or CR LF; the lines after the eleventh are left alone.
//
// The door takes comm type 0 (the caller is at the local terminal, served as
// any local user is) and 2 (the caller's telnet connection, inherited as an
// open socket, spoken to as --telnet does). A serial port is not taken.
//
// The minutes left are a whole number, as BBSes write them: a caller's time
// is counted in minutes, so the shortest limit a door can be given is one.
// None left (0), or a count gone below it (a BBS's counter that overflowed),
// ends the door at once, as a door kit turns away a caller whose time is up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace callers {

enum class CommType : uint8_t { local, telnet };

struct DropFile {
    CommType comm = CommType::local;
    int handle = -1;       // the caller's socket (comm type 2)
    int minutes_left = 0;  // when they run out, the program ends as Quit ends it; may be below 0
    int emulation = 0;
};

// A drop file read, or the one line that says why it cannot be used
// ("tarnwell: ..."); the program then ends with exit code 2.
struct DropFileRead {
    DropFile file;
    std::string error;  // empty when the file is good
};

// The file's text, read as a drop file; `name` is what the error names it.
// A handle is not checked here.
DropFileRead parse_drop_file(std::string_view text, std::string_view name);

// When the door's time is up, on the clock start_us is read from: the
// minutes left after start_us, or start_us itself when none are left.
int64_t door_end_us(const DropFile& file, int64_t start_us);

// Reads the drop file at path (at most 64 KiB of it) and checks that a
// telnet handle is an open socket.
DropFileRead read_drop_file(const char* path);

}  // namespace callers
