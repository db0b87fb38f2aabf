// A terminal for the tests and the benchmarks: libvterm fed the bytes a
// program wrote, read back cell by cell, with the cursor as the program left
// it. No terminal of the user's is involved.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

#include "host/terminal/writer.h"

namespace support {

// Whether a cell shows as the PC's does, both as character and attribute
// words: the same character and attribute, but a blank (a space, NUL or 0FFh,
// which light no dot) as any blank of the same background and blink, and of
// the same foreground only under the cursor: elsewhere the foreground shows
// nowhere on it, and the writer leaves it as its pen has it.
bool shows_alike(uint16_t shown, uint16_t meant, bool under_cursor);

// The first cell of `shown` (80 columns, meant's rows) that does not show
// as `meant`'s does, as "column C row R: shows W, the PC W"; empty for none.
// The cell under meant's cursor, where it shows, counts its foreground.
std::string screen_difference(const console::TextScreen& meant, const console::TextScreen& shown);

class VtermTerminal {
public:
    VtermTerminal(int rows, int columns);
    ~VtermTerminal();
    VtermTerminal(const VtermTerminal&) = delete;
    VtermTerminal& operator=(const VtermTerminal&) = delete;

    void feed(std::string_view bytes);
    // A terminal that takes its bytes one a character (not UTF-8): the
    // line-drawing set's characters read back as the glyphs it shows.
    void set_utf8(bool utf8);
    // A terminal with automatic margins that does not wait to wrap (terminfo
    // am without xenl, as the ANSI consoles): a glyph written in the last
    // column moves the cursor to the next row's first at once, scrolling the
    // screen from the last row.
    void set_wraps_at_once(bool at_once) { wraps_at_once_ = at_once; }
    // ANSI colours 0 to 15 in the adapter's own, the VGA palette in ANSI order,
    // so that a 16-colour pen reads back in picture() as the attribute it was
    // sent for.
    void use_adapter_palette();
    // A window resized by the user: the cells kept are libvterm's business.
    void resize(int rows, int columns);
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    VTermScreenCell cell(int row, int column) const;  // 0-based
    // One row's characters as UTF-8, blanks for empty cells; the rows joined
    // by newlines.
    std::string row_text(int row) const;
    std::string text() const;
    VTermPos cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
    bool cursor_blinks() const { return cursor_blink_; }

    // The screen read back as the emulated PC's character and attribute words
    // (80 columns from the left, as many rows as fit). A truecolor pen is the
    // VGA palette's exact RGB, so the attribute comes back whole; a glyph
    // outside code page 437 reads as '?', an empty cell as a blank.
    console::TextScreen picture() const;

private:
    static int on_termprop(VTermProp prop, VTermValue* value, void* user);

    VTerm* vt_;
    VTermScreen* screen_;
    int rows_, columns_;
    bool cursor_visible_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool cursor_blink_ = true;
    bool utf8_ = true;
    bool wraps_at_once_ = false;
    // Where the bytes fed stand, for the wrap at once: between sequences, in
    // an escape sequence (its kind), in a character's UTF-8 bytes.
    enum class Reading { text, escape, csi, designation, string, string_escape };
    Reading reading_ = Reading::text;
    int continuation_bytes_ = 0;
    int glyph_column_ = 0;  // the cursor's column where the glyph began
};

}  // namespace support
