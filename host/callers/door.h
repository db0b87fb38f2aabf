// The BBS's drop file: what a BBS writes for a door it starts, in one of the
// forms BBSes write. The form is known by the file's name as the BBS writes
// it (any case), and its content is checked against that form:
//
//   DOOR32.SYS    11 lines. Line 1 the comm type (0 the local console,
//                 1 a serial port, 2 a telnet socket), line 2 the socket's
//                 handle, line 9 the minutes left, line 10 the emulation
//                 (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Maximus). Comm type 2
//                 with handle -1 is a door on standard I/O (as ENiGMA½ writes
//                 it for its standard-I/O doors).
//   DOOR.SYS      52 lines (the first 31 are the older form, taken as well).
//                 Line 1 the comm port (COM0: local, else the caller is on
//                 standard I/O), line 18 the seconds left, line 19 the
//                 minutes left, line 20 the graphics mode (GR ANSI, NG or 7E
//                 plain text).
//   DORINFOn.DEF  13 lines (n is the node: DORINFO1.DEF, DORINFO2.DEF, ...).
//                 Line 4 the comm port (COM0 local, else standard I/O),
//                 line 10 the graphics mode (0 ASCII, 1 ANSI, 2 Avatar,
//                 3 RIP), line 12 the minutes left.
//   CHAIN.TXT     31 lines. Line 9 and 10 the screen's columns and rows,
//                 line 14 ANSI (1) or not (0), line 16 the seconds left,
//                 line 21 the connection's speed or KB for a local caller
//                 (else standard I/O).
//   DROPFILE.INI  KEY=value lines (# or ; starts a comment, [sections] and
//                 unknown keys are passed over). COMM_TYPE LOCAL, STDIO or
//                 SOCKET; COMM_HANDLE the socket's handle; TIME_LEFT the
//                 seconds left; PREF_SOUND 0 forbids music and bells;
//                 TERM_CHARSET (UTF-8 or CP437), TERM_COLUMNS, TERM_ROWS and
//                 TERM_ANSI_MUSIC (1 or 0) what the caller's terminal takes.
//
// A file of any other name is read as DOOR32.SYS, as BBSes that let the
// sysop name it write that form. Lines end in LF or CR LF; lines past those
// of the form are left alone. Only DOOR32.SYS and DROPFILE.INI carry a
// socket.
//
// The time left: a form that counts it in minutes gives one minute as the
// shortest limit. None left (0), or a count gone below it (a BBS's counter
// that overflowed), ends the door at once, as a door kit turns away a
// caller whose time is up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace callers {

enum class DropFormat : uint8_t { door32_sys, door_sys, dorinfo_def, chain_txt, dropfile_ini };

// Where the caller is (the drop file's comm type): at the local console, on
// the inherited socket of the handle given, or on the door's standard input
// and output. The program chooses the connection's transport from it
// (connection.h).
enum class CommType : uint8_t { local, socket, standard_io };

enum class Emulation : uint8_t { unknown, ascii, ansi, avatar, rip };
enum class Charset : uint8_t { unknown, utf8, cp437 };

// What the drop file says of the caller's terminal; unknown (0) where it
// does not say.
struct TerminalFacts {
    Emulation emulation = Emulation::unknown;
    Charset charset = Charset::unknown;
    int columns = 0;
    int rows = 0;
    int ansi_music = -1;  // 1 takes CTerm's ANSI music, 0 does not, -1 not said
};

struct DropFile {
    DropFormat format = DropFormat::door32_sys;
    CommType transport = CommType::local;
    int handle = -1;  // the caller's socket (CommType::socket)
    int64_t seconds_left =
        0;  // when they run out, the program ends as Quit ends it; may be below 0
    bool sound_allowed = true;  // false: no music and no bells for this caller
    TerminalFacts terminal;
};

// A drop file read, or the one line that says why it cannot be used
// ("tarnwell: ..."); the program then ends with exit code 2.
struct DropFileRead {
    DropFile file;
    std::string error;  // empty when the file is good
};

// The form a drop file of this path's name is in.
DropFormat drop_format_of(std::string_view path);

// The file's text, read as a drop file of the form given; `name` is what the
// error names it. A handle is not checked here.
DropFileRead parse_drop_file(std::string_view text, std::string_view name,
                             DropFormat format = DropFormat::door32_sys);

// When the door's time is up, on the clock start_us is read from: the time
// left after start_us, or start_us itself when none is left.
int64_t door_end_us(const DropFile& file, int64_t start_us);

// Reads the drop file at path (at most 64 KiB of it), in the form its name
// says, and checks that a socket's handle is a caller's connection: an open,
// connected stream socket, not one that listens.
DropFileRead read_drop_file(const char* path);

}  // namespace callers
