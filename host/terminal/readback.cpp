#include "host/terminal/readback.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/cp437.h"
#include "console/display.h"
#include "console/machine.h"
#include "console/seam.h"
#include "host/terminal/colours.h"

extern char** environ;

namespace terminal {

namespace {

constexpr int default_colour = -1;

int nearest_pc_colour(uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16 & 0xFF);
    const int g = static_cast<int>(rgb >> 8 & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    int best = 0;
    int best_distance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
        const uint32_t pc = console::palette_rgb(i);
        const int dr = r - static_cast<int>(pc >> 16 & 0xFF);
        const int dg = g - static_cast<int>(pc >> 8 & 0xFF);
        const int db = b - static_cast<int>(pc & 0xFF);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// The RGB of an entry of the 256-colour palette above the first sixteen.
uint32_t palette_rgb(int index) {
    if (index >= 232) {
        const auto grey = static_cast<uint32_t>(8 + 10 * (index - 232));
        return grey << 16 | grey << 8 | grey;
    }
    const auto level = [](int i) {
        return static_cast<uint32_t>(cube_levels[static_cast<std::size_t>(i)]);
    };
    const int cube = index - 16;
    return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

// A colour as the PC colour nearest it; `fallback` for the default.
int pc_colour(int colour, bool bold, int fallback) {
    if (colour == default_colour) {
        return fallback;
    }
    if (colour >= 0x1000000) {
        return nearest_pc_colour(static_cast<uint32_t>(colour) & 0xFFFFFF);
    }
    if (colour < 8) {
        return pc_ansi_order[static_cast<std::size_t>(colour)] + (bold ? 8 : 0);
    }
    if (colour < 16) {
        return pc_ansi_order[static_cast<std::size_t>(colour - 8)] + 8;
    }
    return nearest_pc_colour(palette_rgb(std::min(colour, 255)));
}

// Display width of a code point in a terminal: 2 for the wide East Asian
// forms and emoji, 1 for the rest.
int cell_width(char32_t c) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// One UTF-8 character from text at i (advanced past it); U+FFFD for a
// malformed one, which then takes one byte.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = c << 6 | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return c;
}

// Applies one SGR sequence's parameters to the colours.
void apply_sgr(std::string_view parameters, CellColours& colours) {
    std::array<int, 16> p{};
    std::size_t count = 0;
    int value = 0;
    bool digits = false;
    for (std::size_t i = 0; i <= parameters.size(); ++i) {
        if (i == parameters.size() || parameters[i] == ';' || parameters[i] == ':') {
            if (count < p.size()) {
                p[count++] = digits ? value : 0;
            }
            value = 0;
            digits = false;
        } else if (std::isdigit(static_cast<unsigned char>(parameters[i])) != 0) {
            value = std::min(value * 10 + (parameters[i] - '0'), 1 << 20);
            digits = true;
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        const int n = p[k];
        if (n == 0) {
            colours = CellColours{};
        } else if (n == 1) {
            colours.bold = true;
        } else if (n == 22) {
            colours.bold = false;
        } else if (n == 5 || n == 6) {
            colours.blink = true;
        } else if (n == 25) {
            colours.blink = false;
        } else if (n == 7) {
            colours.reverse = true;
        } else if (n == 27) {
            colours.reverse = false;
        } else if (n == 8) {
            colours.concealed = true;
        } else if (n == 28) {
            colours.concealed = false;
        } else if (n >= 30 && n <= 37) {
            colours.foreground = n - 30;
        } else if (n >= 90 && n <= 97) {
            colours.foreground = n - 90 + 8;
        } else if (n == 39) {
            colours.foreground = default_colour;
        } else if (n >= 40 && n <= 47) {
            colours.background = n - 40;
        } else if (n >= 100 && n <= 107) {
            colours.background = n - 100 + 8;
        } else if (n == 49) {
            colours.background = default_colour;
        } else if (n == 38 || n == 48) {
            int& target = n == 38 ? colours.foreground : colours.background;
            if (k + 2 < count && p[k + 1] == 5) {
                target = std::clamp(p[k + 2], 0, 255);
                k += 2;
            } else if (k + 4 < count && p[k + 1] == 2) {
                const auto channel = [&](std::size_t at) {
                    return static_cast<uint32_t>(std::clamp(p[at], 0, 255));
                };
                target = rgb_colour(channel(k + 2) << 16 | channel(k + 3) << 8 | channel(k + 4));
                k += 4;
            } else {
                break;
            }
        }
    }
}

// Skips an escape sequence at text[i] (ESC), acting on SGR; false for one
// that is cut off.
bool take_escape(std::string_view text, std::size_t& i, CellColours& colours) {
    if (i + 1 >= text.size()) {
        return false;
    }
    const char kind = text[i + 1];
    if (kind == '[') {
        std::size_t end = i + 2;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) < 0x40 ||
                                     static_cast<unsigned char>(text[end]) > 0x7E)) {
            ++end;
        }
        if (end >= text.size()) {
            return false;
        }
        if (text[end] == 'm') {
            apply_sgr(text.substr(i + 2, end - i - 2), colours);
        }
        i = end + 1;
        return true;
    }
    if (kind == ']') {
        // An operating system command (a hyperlink): up to BEL or ST.
        for (std::size_t end = i + 2; end < text.size(); ++end) {
            if (text[end] == '\a') {
                i = end + 1;
                return true;
            }
            if (text[end] == '\x1b' && end + 1 < text.size() && text[end + 1] == '\\') {
                i = end + 2;
                return true;
            }
        }
        return false;
    }
    i += 2;
    return true;
}

bool parse_int(std::string_view word, int low, int high, int& value) {
    if (word.empty() || word.size() > 6) {
        return false;
    }
    value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

int64_t monotonic_ms() {
    return host::monotonic_us() / 1000;
}

bool read_back_tmux(ReadBack& out) {
    const char* tmux = std::getenv("TMUX");
    const char* pane = std::getenv("TMUX_PANE");
    if (tmux == nullptr || tmux[0] == '\0' || pane == nullptr) {
        return false;
    }
    // A pane is named %N; anything else is not one.
    int pane_number = 0;
    if (pane[0] != '%' || !parse_int(pane + 1, 0, 999'999, pane_number)) {
        return false;
    }
    std::string answer;
    if (!run_command({"tmux", "display-message", "-p", "-t", pane,
                      "#{pane_width} #{pane_height} #{cursor_x} #{cursor_y}"},
                     500, 256, answer)) {
        return false;
    }
    const std::string_view words = answer;
    std::array<int, 4> numbers{};
    std::size_t at = 0;
    for (int& n : numbers) {
        if (at > answer.size()) {
            return false;  // fewer than four numbers
        }
        const std::size_t end = std::min(answer.find_first_of(" \n", at), answer.size());
        if (!parse_int(words.substr(at, end - at), 0, 10'000, n)) {
            return false;
        }
        at = end + 1;
    }
    const int columns = numbers[0], rows = numbers[1];
    if (columns < 1 || rows < 1 || numbers[2] >= columns || numbers[3] >= rows) {
        return false;
    }
    std::string capture;
    if (!run_command({"tmux", "capture-pane", "-p", "-e", "-N", "-t", pane}, 500, 4 << 20,
                     capture) ||
        !parse_tmux_capture(capture, columns, rows, out)) {
        return false;
    }
    out.cursor_column = numbers[2];
    out.cursor_row = numbers[3];
    return true;
}

// The Linux console: /dev/ttyN has its screen in /dev/vcsaN.
bool read_back_console(int tty_fd, ReadBack& out) {
    char name[64] = {};
    if (ttyname_r(tty_fd, name, sizeof name) != 0) {
        return false;
    }
    int number = 0;
    if (std::strncmp(name, "/dev/tty", 8) != 0 || !parse_int(name + 8, 1, 63, number)) {
        return false;
    }
    const std::string vcsa = "/dev/vcsa" + std::to_string(number);
    const int fd = open(vcsa.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string bytes(4 + 2 * 256 * 256, '\0');
    std::size_t got = 0;
    for (ssize_t n;
         got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0;) {
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return parse_vcsa(bytes, out);
}

}  // namespace

uint8_t nearest_attribute(const CellColours& colours) {
    int foreground = pc_colour(colours.foreground, colours.bold, 7);
    int background = pc_colour(colours.background, false, 0);
    if (colours.reverse) {
        std::swap(foreground, background);
    }
    if (colours.concealed) {
        foreground = background & 7;  // the text is there, in its background's colour
    }
    return static_cast<uint8_t>((colours.blink ? 0x80 : 0) | (background & 7) << 4 | foreground);
}

uint8_t nearest_character(char32_t code_point) {
    uint8_t code = 0;
    if (code_point == ' ' || code_point == 0xA0) {
        return ' ';
    }
    if (console::cp437_from_code_point(code_point, code) && code != 0) {
        return code;
    }
    switch (code_point) {
        case 0x2018:
        case 0x2019:
        case 0x201A:
            return '\'';
        case 0x201C:
        case 0x201D:
        case 0x201E:
            return '"';
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2212:
            return '-';
        case 0x2026:
            return '.';
        default:
            return '?';
    }
}

bool parse_tmux_capture(std::string_view text, int columns, int rows, ReadBack& out) {
    if (columns < 1 || rows < 1 || columns > 10'000 || rows > 10'000) {
        return false;
    }
    ReadBack screen;
    screen.columns = columns;
    screen.rows = rows;
    screen.cells.assign(static_cast<std::size_t>(columns * rows), 0x0720);
    CellColours colours;
    int row = 0;
    int column = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            ++row;
            column = 0;
            ++i;
            continue;
        }
        if (c == '\x1b') {
            if (!take_escape(text, i, colours)) {
                return false;
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;  // no control character belongs in a capture
        }
        const char32_t code_point = next_code_point(text, i);
        const int width = cell_width(code_point);
        if (row >= rows || column + width > columns) {
            return false;
        }
        const uint8_t attribute = nearest_attribute(colours);
        const uint8_t character = width == 2 ? '?' : nearest_character(code_point);
        for (int k = 0; k < width; ++k) {
            screen.cells[static_cast<std::size_t>(row * columns + column + k)] =
                static_cast<uint16_t>(attribute << 8 | (k == 0 ? character : ' '));
        }
        column += width;
    }
    out = std::move(screen);
    return true;
}

bool parse_vcsa(std::string_view bytes, ReadBack& out) {
    if (bytes.size() < 4) {
        return false;
    }
    const int rows = static_cast<unsigned char>(bytes[0]);
    const int columns = static_cast<unsigned char>(bytes[1]);
    const int cursor_column = static_cast<unsigned char>(bytes[2]);
    const int cursor_row = static_cast<unsigned char>(bytes[3]);
    if (rows < 1 || columns < 1 ||
        bytes.size() != 4 + static_cast<std::size_t>(rows * columns) * 2) {
        return false;
    }
    out = ReadBack{};
    out.columns = columns;
    out.rows = rows;
    out.cursor_column = std::min(cursor_column, columns - 1);
    out.cursor_row = std::min(cursor_row, rows - 1);
    out.cells.resize(static_cast<std::size_t>(rows * columns));
    for (std::size_t k = 0; k < out.cells.size(); ++k) {
        const auto character = static_cast<unsigned char>(bytes[4 + 2 * k]);
        const auto attribute = static_cast<unsigned char>(bytes[5 + 2 * k]);
        out.cells[k] = static_cast<uint16_t>(attribute << 8 | character);
    }
    return true;
}

namespace {

// The child's end by until_ms: true with its status once it has ended,
// false when it is still running then.
bool ended_by(pid_t pid, int64_t until_ms, int& status) {
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return true;
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (monotonic_ms() >= until_ms) {
            return false;
        }
        const timespec step{0, 1'000'000};
        nanosleep(&step, nullptr);
    }
}

}  // namespace

bool run_command(const std::vector<std::string>& argv, int timeout_ms, std::size_t max_bytes,
                 std::string& output) {
    if (argv.empty()) {
        return false;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A process group of its own, so that whatever it starts goes with it
    // when it is given up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (error != 0) {
        close(pipe_fds[0]);
        return false;
    }
    output.clear();
    bool ok = true;
    const int64_t until_ms = monotonic_ms() + timeout_ms;
    char buf[8192];
    for (;;) {
        const int64_t left_ms = until_ms - monotonic_ms();
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (left_ms <= 0 || poll(&p, 1, static_cast<int>(left_ms)) <= 0) {
            ok = false;  // slow, or the wait failed
            break;
        }
        const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (output.size() + static_cast<std::size_t>(n) > max_bytes) {
            ok = false;
            break;
        }
        output.append(buf, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    // Its output closed, it has what is left of the time to end; one that
    // goes on running past it is killed, then reaped.
    int status = 0;
    if (!ok || !ended_by(pid, until_ms, status)) {
        ok = false;
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool read_back_screen(int tty_fd, ReadBack& out) {
    return read_back_tmux(out) || read_back_console(tty_fd, out);
}

ReadBack centred_part(const ReadBack& screen, int pc_rows) {
    constexpr int pc_columns = console::text_columns;
    ReadBack part;
    part.columns = pc_columns;
    part.rows = pc_rows;
    part.cells.assign(static_cast<std::size_t>(pc_columns * pc_rows), 0x0720);
    const int left = (screen.columns - pc_columns) / 2;
    const int top = (screen.rows - pc_rows) / 2;
    for (int r = 0; r < pc_rows; ++r) {
        for (int c = 0; c < pc_columns; ++c) {
            const int sr = r + top, sc = c + left;
            if (sr >= 0 && sr < screen.rows && sc >= 0 && sc < screen.columns) {
                part.cells[static_cast<std::size_t>(r * pc_columns + c)] =
                    screen.cells[static_cast<std::size_t>(sr * screen.columns + sc)];
            }
        }
    }
    part.cursor_column = std::clamp(screen.cursor_column - left, 0, pc_columns - 1);
    part.cursor_row = std::clamp(screen.cursor_row - top, 0, pc_rows - 1);
    return part;
}

void load_into_machine(const ReadBack& screen) {
    constexpr int pc_columns = console::text_columns;
    if (screen.columns != pc_columns) {
        return;
    }
    const int rows = std::min(screen.rows, static_cast<int>(console::screen_rows_of_mode()));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < pc_columns; ++c) {
            console::write_video_word(console::visible_cell(c, r),
                                      screen.cells[static_cast<std::size_t>(r * pc_columns + c)]);
        }
    }
    console::set_cursor(static_cast<uint8_t>(screen.cursor_column),
                        static_cast<uint8_t>(std::min(screen.cursor_row, rows - 1)));
}

}  // namespace terminal
