/*
 * Builds the fixed probe string and reads the cursor's column as a character set.
 */
#include "host/callers/probe.h"

namespace callers {

std::string probe_request() {
    return "\x1b[2H\xc3\xa4\x1b[6n\x1b[?1000$p\x1b[=7n\x1b[c";
}

CallerCharset charset_from_column(int cursor_column) {
    return cursor_column == 2 ? CallerCharset::utf8 : CallerCharset::cp437;
}

}  // namespace callers
