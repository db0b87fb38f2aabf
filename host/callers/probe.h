// What a caller's terminal is asked at the start of a call, and what its
// answers mean: the character set it shows, found as BBS software finds it,
// and whether it is CTerm's (SyncTERM's), which plays ANSI music.
//
// The probe, in one write: the cursor to the start of the second row (a
// position report off the first row is no key: CSI 1 ; n R is F3), one
// UTF-8 character (U+00E4, a with diaeresis: two bytes, neither a C1
// control, one column wide in every locale), a cursor position request,
// the mouse's mode asked for (DECRQM 1000), CTerm's audio state (CSI = 7 n,
// answered by a CTerm that takes SyncTERM's audio APCs), then a device attributes
// request, which every terminal answers, and after the ones before. A
// terminal that shows UTF-8 moves one column; one that shows code page 437
// shows each byte a glyph and moves two.
#pragma once

#include <cstdint>
#include <string>

namespace callers {

std::string probe_request();

// The answers are read by the terminal host's decoder among every other
// byte the terminal sends (host/terminal/answers.h), keys typed meanwhile
// too.

enum class CallerCharset : uint8_t { utf8, cp437 };

// The character set from the column the cursor reached after the probe's
// character, written at column 1: column 2 (one column moved) is UTF-8;
// any other column, or no answer (0) before the device attributes came or
// within a moment, is code page 437.
CallerCharset charset_from_column(int cursor_column);

}  // namespace callers
