// The start's probe of a caller's terminal: what it asks, and the character
// set from the column the cursor reached. (Its answers are read by the
// terminal host's decoder: tests/terminal/answers_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "host/callers/probe.h"

namespace {

// Asks for the cursor after one UTF-8 character, then the mouse, CTerm's
// audio and the device attributes.
TEST(Probe, AsksCursorMouseAndAttributes) {
    EXPECT_EQ(callers::probe_request(), "\x1b[2H\xc3\xa4\x1b[6n\x1b[?1000$p\x1b[=7n\x1b[c");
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
