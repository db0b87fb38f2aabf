/*
 * Turns a BBS's drop file into a DropFile, or into one line of error text. read_drop_file loads
 * the bytes, takes the form from the path's name and hands both to parse_drop_file, which splits
 * the text into a Lines and runs that form's reader. The readers share that Lines: they fetch
 * fields by line number and leave an error in it when one is wrong. By then part of the DropFile
 * may be filled, so look at the error before using the file. A socket's handle is checked last,
 * after a parse without error.
 */
#include "host/callers/door.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "host/callers/caller_log.h"

namespace callers {
namespace {

constexpr size_t largest_drop_file = 64 * 1024;
// How much of a line an error quotes: enough to see what is there.
constexpr size_t quoted_bytes = 40;

// The views point into the text, which must outlive them. A line break at the very end adds no
// empty line: "a\r\nb\n" gives "a" and "b", and empty text gives no lines at all.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // With no line break left, end is npos and substr takes the rest. The break below must
        // then end the loop, as end + 1 would wrap to 0 and remove nothing.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Strips spaces and tabs alone; a line of nothing else comes back empty.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

// Changes ASCII letters only, whatever the locale, so bytes past ASCII are compared as they stand.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The sizes are compared first, which keeps b[i] in range and stops a mere prefix from matching.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

// A line that holds one number of no more than nine digits, spaces around
// it allowed; a minus sign before it where the line may be below 0, and a
// fraction after it (dropped) where a BBS writes one.
std::optional<int> number_of(std::string_view line, bool sign_allowed = false,
                             bool fraction_allowed = false) {
    line = trimmed(line);
    const bool negative = sign_allowed && !line.empty() && line.front() == '-';
    if (negative) {
        line.remove_prefix(1);
    }
    // A point at the very start is not taken as a fraction, so ".5" reaches the digit loop and is
    // refused there. "1800.75" becomes 1800, and "12." becomes 12.
    if (const size_t point = line.find('.');
        fraction_allowed && point != std::string_view::npos && point > 0) {
        const std::string_view fraction = line.substr(point + 1);
        if (fraction.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        line = line.substr(0, point);
    }
    // Nine digits reach 999999999 at most, which a 32-bit int holds, so the sum below cannot
    // overflow. A lone "-" is empty by now and is refused here.
    if (line.empty() || line.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : line) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// "COM0:", "COM1", ...: the port's number.
std::optional<int> comm_port_of(std::string_view line) {
    line = trimmed(line);
    if (!line.empty() && line.back() == ':') {
        line.remove_suffix(1);
    }
    // At least one character must follow the letters, so a bare "COM" is refused. "com1:" has lost
    // its colon by now and hands "1" to number_of.
    if (line.size() < 4 || !same_letters(line.substr(0, 3), "COM")) {
        return std::nullopt;
    }
    return number_of(line.substr(3));
}

// A line as an error shows it: its first bytes, in quotes, with what the
// sysop's console would act on (control codes, bytes past ASCII) written as
// \xNN, so a drop file cannot retitle or clear the console it is reported on.
std::string quoted(std::string_view text) {
    // The cut is made on the raw bytes, before escaping, so the text shown can be longer than 40
    // characters and no escape is split.
    std::string out = quoted_escaped(text.substr(0, quoted_bytes));
    if (text.size() > quoted_bytes) {
        out += "...";
    }
    return out;
}

// One form's lines, read by number (from 1), the first fault kept.
struct Lines {
    // Views into the text given to parse_drop_file, valid only while that text lives.
    std::vector<std::string_view> lines;
    std::string at;  // "tarnwell: --door NAME: "
    std::string error;

    // A reader that takes lines by fixed number must call this first, because operator[] checks no
    // bounds. Extra lines pass.
    bool at_least(size_t count, const char* form) {
        if (lines.size() >= count) {
            return true;
        }
        error = at + "has " + std::to_string(lines.size()) + " lines, not the " + form;
        return false;
    }
    std::string_view operator[](size_t line) const { return lines[line - 1]; }
    // Readers may fetch several numbers before testing any of them. Later faults are dropped, so
    // the message names the first bad line fetched.
    void fault(size_t line, const char* what, const char* fault) {
        if (error.empty()) {
            error = at + "line " + std::to_string(line) + " (" + what + ") " + fault + ": " +
                    quoted(lines[line - 1]);
        }
    }
    std::optional<int> number(size_t line, const char* what, bool sign_allowed = false,
                              bool fraction_allowed = false) {
        const std::optional<int> value = number_of(lines[line - 1], sign_allowed, fraction_allowed);
        if (!value) {
            fault(line, what, "is not a number");
        }
        return value;
    }
    // A comm port: COM0 the local console, any other the caller on the
    // door's standard I/O (the BBS's own redirection of the port).
    std::optional<CommType> port(size_t line) {
        const std::optional<int> port = comm_port_of(lines[line - 1]);
        if (!port) {
            fault(line, "the comm port", "is not COM0 to COM99");
            return std::nullopt;
        }
        return *port == 0 ? CommType::local : CommType::standard_io;
    }
};

void read_door32_sys(Lines& in, DropFile& file) {
    if (!in.at_least(11, "11 of a DOOR32.SYS drop file")) {
        return;
    }
    const std::optional<int> comm = in.number(1, "the comm type");
    if (!comm) {
        return;
    }
    if (*comm != 0 && *comm != 2) {
        in.error = in.at + "comm type " + std::to_string(*comm) +
                   (*comm == 1 ? " (a serial port)" : "") +
                   " is not taken: only 0 (local) and 2 (telnet)";
        return;
    }
    if (*comm == 2) {
        const std::optional<int> handle = in.number(2, "the socket's handle", true);
        if (!handle) {
            return;
        }
        // Below 0 only -1 has a meaning; a value such as -2 would otherwise go on as a socket's
        // handle.
        if (*handle < -1) {
            in.fault(2, "the socket's handle", "is no descriptor");
            return;
        }
        file.transport = *handle == -1 ? CommType::standard_io : CommType::socket;
        file.handle = *handle;
    }
    const std::optional<int> minutes = in.number(9, "the minutes left", true);
    const std::optional<int> emulation = in.number(10, "the emulation");
    if (!minutes || !emulation) {
        return;
    }
    // Widened before multiplying: 999999999 minutes are 59999999940 seconds, more than a 32-bit
    // int holds.
    file.seconds_left = int64_t{*minutes} * 60;
    constexpr Emulation emulations[] = {Emulation::ascii, Emulation::ansi, Emulation::avatar,
                                        Emulation::rip, Emulation::ansi};  // Maximus: ANSI
    // The number was read with no sign allowed, so the index is never below 0. A value above 4 is
    // no error and gives unknown.
    file.terminal.emulation = *emulation <= 4 ? emulations[*emulation] : Emulation::unknown;
}

void read_door_sys(Lines& in, DropFile& file) {
    if (!in.at_least(31, "52 (or the older 31) of a DOOR.SYS drop file")) {
        return;
    }
    const std::optional<CommType> transport = in.port(1);
    if (!transport) {
        return;
    }
    file.transport = *transport;
    const std::optional<int> seconds = in.number(18, "the seconds left", true);
    const std::optional<int> minutes = in.number(19, "the minutes left", true);
    if (!seconds || !minutes) {
        return;
    }
    // The two counts can disagree (one updated, the other not): the door
    // keeps to the shorter.
    file.seconds_left = std::min(int64_t{*seconds}, int64_t{*minutes} * 60);
    // Text outside the three known codes is no error; the emulation is then unknown.
    const std::string_view graphics = trimmed(in[20]);
    file.terminal.emulation = same_letters(graphics, "GR")   ? Emulation::ansi
                              : same_letters(graphics, "NG") ? Emulation::ascii
                              : same_letters(graphics, "7E") ? Emulation::ascii
                                                             : Emulation::unknown;
}

void read_dorinfo_def(Lines& in, DropFile& file) {
    if (!in.at_least(13, "13 of a DORINFO drop file")) {
        return;
    }
    const std::optional<CommType> transport = in.port(4);
    if (!transport) {
        return;
    }
    file.transport = *transport;
    const std::optional<int> graphics = in.number(10, "the graphics mode");
    const std::optional<int> minutes = in.number(12, "the minutes left", true);
    if (!graphics || !minutes) {
        return;
    }
    file.seconds_left = int64_t{*minutes} * 60;
    constexpr Emulation modes[] = {Emulation::ascii, Emulation::ansi, Emulation::avatar,
                                   Emulation::rip};
    // The bound must match the last index of modes. A higher number gives unknown and does not
    // refuse the file.
    file.terminal.emulation = *graphics <= 3 ? modes[*graphics] : Emulation::unknown;
}

void read_chain_txt(Lines& in, DropFile& file) {
    if (!in.at_least(31, "31 of a CHAIN.TXT drop file")) {
        return;
    }
    const std::optional<int> columns = in.number(9, "the screen's columns");
    const std::optional<int> rows = in.number(10, "the screen's rows");
    const std::optional<int> ansi = in.number(14, "ANSI or not");
    // Takes both a sign and a fraction: "1800.00" counts as 1800 and "-5" as -5.
    const std::optional<int> seconds = in.number(16, "the seconds left", true, true);
    // All four numbers are tested before any is stored, so a bad one leaves the defaults in place.
    if (!columns || !rows || !ansi || !seconds) {
        return;
    }
    file.terminal.columns = *columns;
    file.terminal.rows = *rows;
    // Only 1 means ANSI; any other number, 2 for instance, counts as plain ASCII.
    file.terminal.emulation = *ansi == 1 ? Emulation::ansi : Emulation::ascii;
    file.seconds_left = *seconds;
    file.transport = same_letters(trimmed(in[21]), "KB") ? CommType::local : CommType::standard_io;
}

// Works in two passes: the first gathers the values by key, the second interprets them in a fixed
// order, so the order of lines in the file does not matter. No key sets the emulation, which stays
// unknown.
void read_dropfile_ini(Lines& in, DropFile& file) {
    // The keys read, each at most once; the line each was on (0: not given).
    enum Key : uint8_t { comm_type, comm_handle, time_left, sound, charset, columns, rows, music };
    // In the order of Key, whose values index this array as well as values and on_line. A new key
    // needs its place in both lists.
    static constexpr const char* names[] = {"COMM_TYPE",  "COMM_HANDLE",    "TIME_LEFT",
                                            "PREF_SOUND", "TERM_CHARSET",   "TERM_COLUMNS",
                                            "TERM_ROWS",  "TERM_ANSI_MUSIC"};
    constexpr size_t key_count = sizeof names / sizeof names[0];
    std::string_view values[key_count] = {};
    size_t on_line[key_count] = {};
    for (size_t n = 1; n <= in.lines.size(); ++n) {
        const std::string_view line = trimmed(in[n]);
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') {
            continue;
        }
        // The first equals sign splits the line, so a value may hold more of them. A key that
        // matches no name falls through the loop below unnoticed.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            in.fault(n, "a setting", "is not KEY=value");
            return;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        for (size_t k = 0; k < key_count; ++k) {
            if (!same_letters(key, names[k])) {
                continue;
            }
            // Lines are counted from 1, so 0 can stand for a key not yet seen.
            if (on_line[k] != 0) {
                in.error = in.at + names[k] + " is given twice, on lines " +
                           std::to_string(on_line[k]) + " and " + std::to_string(n);
                return;
            }
            on_line[k] = n;
            values[k] = trimmed(line.substr(equals + 1));
        }
    }
    // Overwrites the error outright, unlike Lines::fault, so the code that gets a failure from
    // here must return at once.
    const auto wrong = [&](Key k, const char* what) {
        in.error = in.at + names[k] + " " + what + ": " + quoted(values[k]);
    };
    // Only TIME_LEFT may be negative. COMM_HANDLE=-1 is refused here, while DOOR32.SYS takes that
    // handle to mean standard I/O.
    const auto number = [&](Key k) -> std::optional<int> {
        const std::optional<int> value = number_of(values[k], k == time_left);
        if (!value) {
            wrong(k, "is not a number");
        }
        return value;
    };
    // The match is exact: "01" or "yes" is refused.
    const auto flag = [&](Key k) -> std::optional<bool> {
        if (values[k] != "0" && values[k] != "1") {
            wrong(k, "is not 0 or 1");
            return std::nullopt;
        }
        return values[k] == "1";
    };
    // Tests whether the key was given, not its value: "TIME_LEFT=" passes here and is refused
    // later as not a number.
    for (const Key k : {comm_type, time_left}) {
        if (on_line[k] == 0) {
            in.error = in.at + "has no " + names[k];
            return;
        }
    }
    const std::string_view comm = values[comm_type];
    if (same_letters(comm, "LOCAL")) {
        file.transport = CommType::local;
    } else if (same_letters(comm, "STDIO")) {
        file.transport = CommType::standard_io;
    } else if (same_letters(comm, "SOCKET")) {
        file.transport = CommType::socket;
        // The handle is needed, and its value looked at, only for SOCKET; beside LOCAL or STDIO a
        // COMM_HANDLE is ignored.
        if (on_line[comm_handle] == 0) {
            in.error = in.at + "has COMM_TYPE=SOCKET but no COMM_HANDLE";
            return;
        }
        const std::optional<int> handle = number(comm_handle);
        if (!handle) {
            return;
        }
        file.handle = *handle;
    } else {
        wrong(comm_type, "is not LOCAL, STDIO or SOCKET");
        return;
    }
    const std::optional<int> seconds = number(time_left);
    if (!seconds) {
        return;
    }
    file.seconds_left = *seconds;
    // From here on the keys are optional: one not given leaves the DropFile's default, but one
    // given with a bad value refuses the file.
    if (on_line[sound] != 0) {
        const std::optional<bool> allowed = flag(sound);
        if (!allowed) {
            return;
        }
        file.sound_allowed = *allowed;
    }
    if (on_line[charset] != 0) {
        const std::string_view name = values[charset];
        if (same_letters(name, "UTF-8") || same_letters(name, "UTF8")) {
            file.terminal.charset = Charset::utf8;
        } else if (same_letters(name, "CP437") || same_letters(name, "IBM437")) {
            file.terminal.charset = Charset::cp437;
        } else {
            wrong(charset, "is not UTF-8 or CP437");
            return;
        }
    }
    for (const Key k : {columns, rows}) {
        if (on_line[k] != 0) {
            const std::optional<int> value = number(k);
            if (!value) {
                return;
            }
            (k == columns ? file.terminal.columns : file.terminal.rows) = *value;
        }
    }
    if (on_line[music] != 0) {
        const std::optional<bool> takes = flag(music);
        if (!takes) {
            return;
        }
        // Stored as 1 or 0, so that -1 still tells a file that did not give the key.
        file.terminal.ansi_music = *takes ? 1 : 0;
    }
}

// Why the handle is not a caller's connection, or empty where it is one.
std::string not_a_connection(int handle) {
    struct stat status {};
    // fstat also fails for a number that is no open descriptor, so a closed handle is caught here
    // as well as a plain file or a terminal.
    if (fstat(handle, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return "is not an open socket";
    }
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
        return "is not a stream socket (a caller's connection is one)";
    }
    int listening = 0;
    // getsockopt writes the length it used back into size, so it is set again before each call.
    size = sizeof listening;
    if (getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0) {
        return "is a listening socket, not a caller's connection";
    }
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    // The address itself is not used; the call serves because it fails on a socket with no peer.
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        return "is not connected to a caller";
    }
    return "";
}

}  // namespace

DropFormat drop_format_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    // Without a slash the whole path is the name; with one, the name starts just past the last
    // slash.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (same_letters(name, "DOOR.SYS")) {
        return DropFormat::door_sys;
    }
    if (same_letters(name, "CHAIN.TXT")) {
        return DropFormat::chain_txt;
    }
    if (same_letters(name, "DROPFILE.INI")) {
        return DropFormat::dropfile_ini;
    }
    // DORINFO1.DEF .. DORINFO9.DEF, one for each node.
    if (name.size() == 12 && same_letters(name.substr(0, 7), "DORINFO") && name[7] >= '1' &&
        name[7] <= '9' && same_letters(name.substr(8), ".DEF")) {
        return DropFormat::dorinfo_def;
    }
    // Near misses land here too: DORINFO10.DEF has 13 characters, not 12, and is read as
    // DOOR32.SYS.
    return DropFormat::door32_sys;
}

DropFileRead parse_drop_file(std::string_view text, std::string_view name, DropFormat format) {
    // The Lines holds views into text, but a DropFile holds only values and the error is its own
    // string, so the result may outlive the text.
    Lines in{lines_of(text), "tarnwell: --door " + std::string(name) + ": ", ""};
    DropFileRead read;
    read.file.format = format;
    switch (format) {
        case DropFormat::door32_sys:
            read_door32_sys(in, read.file);
            break;
        case DropFormat::door_sys:
            read_door_sys(in, read.file);
            break;
        case DropFormat::dorinfo_def:
            read_dorinfo_def(in, read.file);
            break;
        case DropFormat::chain_txt:
            read_chain_txt(in, read.file);
            break;
        case DropFormat::dropfile_ini:
            read_dropfile_ini(in, read.file);
            break;
    }
    read.error = std::move(in.error);
    return read;
}

int64_t door_end_us(const DropFile& file, int64_t start_us) {
    constexpr int64_t second_us = 1'000'000;
    // A count of 0 or less gives start_us, never a time before it. With 90 seconds left and a
    // start of 5000000, the end is 95000000. The largest count the readers give, 59999999940
    // seconds, still fits 64 bits in microseconds.
    return file.seconds_left > 0 ? start_us + file.seconds_left * second_us : start_us;
}

DropFileRead read_drop_file(const char* path) {
    DropFileRead read;
    const std::string at = "tarnwell: --door " + std::string(path) + ": ";
    // O_CLOEXEC keeps the descriptor from programs started later, and O_NOCTTY keeps a path that
    // names a terminal from becoming the controlling one.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        read.error = at + std::strerror(errno);
        return read;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the read is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The message is built before close, which may change errno.
            read.error = at + std::strerror(errno);
            close(fd);
            return read;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        // Tested after each block, so a source without an end stops the loop too. Exactly 65536
        // bytes still pass.
        if (text.size() > largest_drop_file) {
            read.error = at + "is too large for a drop file";
            close(fd);
            return read;
        }
    }
    close(fd);
    read = parse_drop_file(text, path, drop_format_of(path));
    // Done here and not in the parser, which works on text alone. It needs a parse without error,
    // as the handle may otherwise not have been read.
    if (read.error.empty() && read.file.transport == CommType::socket) {
        if (const std::string why = not_a_connection(read.file.handle); !why.empty()) {
            read.error = at + "handle " + std::to_string(read.file.handle) + " " + why;
        }
    }
    return read;
}

}  // namespace callers
