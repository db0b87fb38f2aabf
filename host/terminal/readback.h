// The screen the program starts on, read back from the terminal where the
// terminal can tell it, so the emulated PC powers on showing the user's own
// screen and Quit wipes that screen back, not a blank one.
//
// Inside tmux the pane is read with `tmux capture-pane` (its characters and
// colours) and `tmux display` (its size and cursor); on the Linux console,
// /dev/vcsaN of the console the program runs on. Elsewhere nothing can be
// read back and the PC starts blank. Every outside answer is checked: a
// command that fails, is slow, says too much or says something malformed
// means "cannot read back", never a garbled start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

struct ReadBack {
    int columns = 0, rows = 0;
    // Row by row: character (code page 437) in the low byte, attribute high.
    std::vector<uint16_t> cells;
    int cursor_column = 0, cursor_row = 0;  // 0-based
};

// The PC attribute nearest a terminal cell's colours: ANSI colours 0 to 15,
// the 256-colour palette or RGB (-1: the terminal's default, 7 for the
// foreground and 0 for the background), with bold brightening colours 0 to 7
// and reverse swapping the two. Backgrounds have no bright half (bit 7 is
// blink): a bright background takes its dim colour. Blinking text (SGR 5 or
// 6) keeps its blink as bit 7; concealed text (SGR 8) is kept as text in its
// background's colour, which is how the PC hides it.
struct CellColours {
    int foreground = -1;  // -1 default, 0..255 a palette index, or 0x1RRGGBB for RGB
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool concealed = false;
};
constexpr int rgb_colour(uint32_t rgb) {
    return static_cast<int>(0x1000000 | (rgb & 0xFFFFFF));
}
uint8_t nearest_attribute(const CellColours& colours);

// The code page 437 character nearest a code point: itself where code page
// 437 has it, a plain form for common typography (quotes, dashes), '?' else.
uint8_t nearest_character(char32_t code_point);

// `tmux capture-pane -p -e -N` of a pane of columns x rows: one line a row,
// UTF-8 text with SGR sequences. False when it does not fit that size.
bool parse_tmux_capture(std::string_view text, int columns, int rows, ReadBack& out);

// A /dev/vcsa image: rows, columns, cursor column and row (one byte each),
// then a character and an attribute byte a cell. False when malformed.
bool parse_vcsa(std::string_view bytes, ReadBack& out);

// Runs argv[0] (looked up in PATH) with exactly these arguments, no shell, its
// input and errors on /dev/null; its output, within timeout_ms and at most
// max_bytes. False when it cannot start, fails, is slow or says too much.
bool run_command(const std::vector<std::string>& argv, int timeout_ms, std::size_t max_bytes,
                 std::string& output);

// The screen of the terminal on tty_fd, where it can be read back.
bool read_back_screen(int tty_fd, ReadBack& out);

// The part of a read-back screen that a PC screen of 80 x pc_rows covers
// when it is shown centred on it (as the screen writer centres it).
ReadBack centred_part(const ReadBack& screen, int pc_rows);

// Puts a screen of 80 columns into the machine's visible video memory, as
// many rows as both have, and its cursor on the machine's cursor.
void load_into_machine(const ReadBack& screen);

}  // namespace terminal
