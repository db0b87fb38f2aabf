// Each terminal mode the host turns on, with the bytes that turn it on and
// off, written once: the start and the frames send the first, the leave
// bytes (line.h, inside a signal handler too) the second. Constants only.
#pragma once

#include <string_view>

namespace terminal {

struct Mode {
    std::string_view on, off;
};

// Mouse buttons and any motion, reported in SGR form.
inline constexpr Mode mouse_reporting{"\x1b[?1000h\x1b[?1003h\x1b[?1006h",
                                      "\x1b[?1006l\x1b[?1003l\x1b[?1000l"};
// Button-event tracking, which the host never turns on: the local terminal
// gets it off at the end all the same, in case the program before left it.
inline constexpr std::string_view button_events_off = "\x1b[?1002l";
// A frame shown in one piece (DEC private mode 2026).
inline constexpr Mode synchronized_output{"\x1b[?2026h", "\x1b[?2026l"};
inline constexpr Mode alternate_screen{"\x1b[?1049h", "\x1b[?1049l"};
inline constexpr Mode cursor_shown{"\x1b[?25h", "\x1b[?25l"};
inline constexpr Mode autowrap{"\x1b[?7h", "\x1b[?7l"};

}  // namespace terminal
