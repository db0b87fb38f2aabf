// The start's probe of a caller's terminal: its answers found among the keys
// however they are cut, CTerm told from other terminals by its device
// attributes, and the character set from the column the cursor reached.
#include <gtest/gtest.h>

#include <string>

#include "host/callers/probe.h"

namespace {

// Asks for the cursor after one UTF-8 character, then the mouse and the device attributes.
TEST(Probe, AsksCursorMouseAndAttributes) {
    EXPECT_EQ(callers::probe_request(), "\x1b[2H\xc3\xa4\x1b[6n\x1b[?1000$p\x1b[c");
}

TEST(Probe, FindsTheAnswersAmongTheKeys) {
    struct Case {
        std::string bytes;
        int column;
        bool attributes, cterm;
        std::string rest;
        bool mouse = false;
    };
    const Case cases[] = {
        // The mouse's state: reset or set is known, 0 is not; another mode is no answer.
        {"\x1b[2;2R\x1b[?1000;2$y\x1b[?1;2c", 2, true, false, "", true},
        {"\x1b[?1000;1$y", 0, false, false, "", true},
        {"\x1b[?1000;0$y\x1b[?1;2c", 0, true, false, "", false},
        {"\x1b[?1006;1$y", 0, false, false, "", false},
        {"\x1b[?1000;2$", 0, false, false, "\x1b[?1000;2$", false},
        // SyncTERM in code page 437: the two bytes were two glyphs.
        {"\x1b[2;3R\x1b[=67;84;101;114;109;1;316c", 3, true, true, ""},
        // xterm in UTF-8; tmux; no version after CTerm's name.
        {"\x1b[2;2R\x1b[?64;1;2;6;22c", 2, true, false, ""},
        {"\x1b[2;2R\x1b[?1;2c", 2, true, false, ""},
        {"\x1b[=67;84;101;114;109c", 0, true, true, ""},
        // Not CTerm: another name, the name cut short, the VT form of it.
        {"\x1b[=67;84;101;114;110;1c", 0, true, false, ""},
        {"\x1b[=67;84;101;114c", 0, true, false, ""},
        {"\x1b[?67;84;101;114;109c", 0, true, false, ""},
        // Keys typed meanwhile are kept, in order, sequences whole.
        {"a\x1b[A\x1b[1;2Rb\x1b[?1;2c\r", 2, true, false, "a\x1b[Ab\r"},
        {"\x1b[1;5A", 0, false, false, "\x1b[1;5A"},
        // No answer yet, or not complete: what came is kept to read again.
        {"", 0, false, false, ""},
        {"\x1b[1;2", 0, false, false, "\x1b[1;2"},
        {"\x1b[1;2R\x1b[=67;8", 2, false, false, "\x1b[=67;8"},
        {"\x1b", 0, false, false, "\x1b"},
        // A position report without its column is none.
        {"\x1b[5R", 0, false, false, "\x1b[5R"},
    };
    for (const Case& c : cases) {
        const callers::ProbeAnswers a = callers::scan_answers(c.bytes);
        EXPECT_EQ(a.cursor_column, c.column) << testing::PrintToString(c.bytes);
        EXPECT_EQ(a.device_attributes, c.attributes) << testing::PrintToString(c.bytes);
        EXPECT_EQ(a.cterm, c.cterm) << testing::PrintToString(c.bytes);
        EXPECT_EQ(a.rest, c.rest) << testing::PrintToString(c.bytes);
        EXPECT_EQ(a.mouse, c.mouse) << testing::PrintToString(c.bytes);
    }
}

// One column moved is UTF-8; any other answer, or none, is code page 437.
TEST(Probe, Utf8OrCodePage437ByTheColumn) {
    using callers::CallerCharset;
    EXPECT_EQ(callers::charset_from_column(2), CallerCharset::utf8);
    for (const int column : {0, 1, 3, 4, 80}) {
        EXPECT_EQ(callers::charset_from_column(column), CallerCharset::cp437) << column;
    }
}

}  // namespace
