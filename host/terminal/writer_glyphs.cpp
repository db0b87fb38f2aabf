// The writer's glyphs: a cell's character as the bytes of the terminal's
// character set, UTF-8, the PC's own bytes, or the VT100's line-drawing set
// with the nearest ASCII for what it lacks, switched in and out as needed.
#include "host/terminal/writer_parts.h"

#include <string>
#include <string_view>

#include "console/cp437.h"

namespace terminal {
namespace {

// The nearest ASCII of each character of code page 437: itself for ASCII,
// the plain form of a letter, '-', '|' and '+' for the frames' lines, a
// denser mark for a denser shade.
char nearest_ascii(uint8_t code) {
    // 80h to AFh: accented letters and signs; E0h to FFh: Greek and maths.
    constexpr std::string_view letters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--?\?!<>";
    constexpr std::string_view greek_and_maths = "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
    static_assert(letters.size() == 0x30 && greek_and_maths.size() == 0x20);
    if (code >= 0x20 && code < 0x7F) {
        return static_cast<char>(code);
    }
    if (code >= 0x80 && code < 0xB0) {
        return letters[code - 0x80];
    }
    if (code >= 0xE0) {
        return greek_and_maths[code - 0xE0];
    }
    switch (code) {
        case 0x00:
            return ' ';
        case 0x10:
        case 0x1A:
            return '>';
        case 0x11:
        case 0x1B:
            return '<';
        case 0x18:
        case 0x1E:
            return '^';
        case 0x19:
        case 0x1F:
            return 'v';
        case 0x01:
        case 0x02:
        case 0x09:
            return 'o';
        case 0xB0:
            return ':';
        case 0xB1:
            return '%';
        case 0xB2:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
            return '#';
        case 0xB3:
        case 0xBA:
            return '|';
        case 0xC4:
        case 0xCD:
            return '-';
        default:
            break;
    }
    if (code >= 0xB3 && code <= 0xDA) {
        return '+';  // the corners, tees and crosses of the frames
    }
    return code < 0x20 ? '*' : '?';
}

// The VT100 line-drawing character for a character of code page 437, 0 for
// none: double and mixed lines as the single ones, every shade as the
// checkerboard, every block as the solid block.
char vt100_line_drawing(uint8_t code) {
    switch (code) {
        case 0xC4:
        case 0xCD:
            return 'q';
        case 0xB3:
        case 0xBA:
            return 'x';
        case 0xDA:
        case 0xC9:
        case 0xD5:
        case 0xD6:
            return 'l';
        case 0xBF:
        case 0xBB:
        case 0xB7:
        case 0xB8:
            return 'k';
        case 0xC0:
        case 0xC8:
        case 0xD3:
        case 0xD4:
            return 'm';
        case 0xD9:
        case 0xBC:
        case 0xBD:
        case 0xBE:
            return 'j';
        case 0xC3:
        case 0xCC:
        case 0xC6:
        case 0xC7:
            return 't';
        case 0xB4:
        case 0xB9:
        case 0xB5:
        case 0xB6:
            return 'u';
        case 0xC2:
        case 0xCB:
        case 0xD1:
        case 0xD2:
            return 'w';
        case 0xC1:
        case 0xCA:
        case 0xCF:
        case 0xD0:
            return 'v';
        case 0xC5:
        case 0xCE:
        case 0xD7:
        case 0xD8:
            return 'n';
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return 'a';
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
        case 0xFE:
            return '0';
        case 0xF8:
            return 'f';
        case 0xF1:
            return 'g';
        case 0xF3:
            return 'y';
        case 0xF2:
            return 'z';
        case 0xE3:
            return '{';
        case 0x9C:
            return '}';
        case 0xF9:
        case 0xFA:
            return '~';
        case 0x04:
            return '`';
        default:
            return 0;
    }
}

}  // namespace

LineDrawingByte line_drawing_byte(uint8_t code, std::string_view line_drawing_pairs) {
    const char vt100 = vt100_line_drawing(code);
    if (vt100 != 0) {
        if (line_drawing_pairs.empty()) {
            // The VT100's own set: the graphics of 60h to 7Eh.
            if (vt100 >= '`' && vt100 <= '~') {
                return {vt100, true};
            }
            return {nearest_ascii(code), false};
        }
        for (std::size_t i = 0; i + 1 < line_drawing_pairs.size(); i += 2) {
            if (line_drawing_pairs[i] == vt100) {
                return {line_drawing_pairs[i + 1], true};
            }
        }
    }
    return {nearest_ascii(code), false};
}

bool alike_in_both_sets(char byte, std::string_view line_drawing_pairs) {
    if (byte < 0x20 || byte > 0x5E) {
        return false;
    }
    for (std::size_t i = 1; i < line_drawing_pairs.size(); i += 2) {
        if (line_drawing_pairs[i] == byte) {
            return false;
        }
    }
    return true;
}

bool draws_as_glyph(uint8_t code) {
    switch (code) {
        case 0x00:  // NUL: doorway mode's escape
        case 0x07:  // BEL
        case 0x08:  // BS
        case 0x09:  // HT
        case 0x0A:  // LF
        case 0x0D:  // CR
        case 0x1B:  // ESC
            return false;
        default:
            return code < 0x20;
    }
}

void append_glyph(std::string& out, uint8_t code, const Output& output, bool& line_drawing) {
    switch (output.charset) {
        case Charset::utf8:
            out += console::cp437_glyph(code);
            return;
        case Charset::cp437:
            // The PC's own byte, but for the codes the terminal takes for
            // controls: those as the line-drawing terminal's nearest ASCII.
            out += (code >= 0x20 && code != 0x7F) || (output.c0_glyphs && draws_as_glyph(code))
                       ? static_cast<char>(code)
                       : nearest_ascii(code);
            return;
        case Charset::line_drawing: {
            const LineDrawingByte b = line_drawing_byte(code, output.line_drawing_pairs);
            const bool either =
                !b.line_drawing && alike_in_both_sets(b.byte, output.line_drawing_pairs);
            if (b.line_drawing != line_drawing && !either) {
                out += b.line_drawing ? output.enter_line_drawing : output.leave_line_drawing;
                line_drawing = b.line_drawing;
            }
            out += b.byte;
            return;
        }
    }
}

}  // namespace terminal
