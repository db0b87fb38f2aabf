// What a caller's terminal is asked at the start of a call, and what its
// answers mean: the character set it shows, found as BBS software finds it,
// and whether it is CTerm's (SyncTERM's), which plays ANSI music.
//
// The probe, in one write: the cursor home, one UTF-8 character (U+00E4, a
// with diaeresis: two bytes, neither a C1 control, one column wide in every
// locale), a cursor position request, then a device attributes request,
// which every terminal answers, and after the one before. A terminal that shows UTF-8 moves one
// column; one that shows code page 437 shows each byte a glyph and moves two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace callers {

std::string probe_request();

// The answers found in what the terminal sent since the probe.
struct ProbeAnswers {
    int cursor_column = 0;           // the column of a cursor position report; 0 none
    bool device_attributes = false;  // an answer to CSI c (CSI ? ... c or CSI = ... c)
    bool cterm = false;              // CTerm's: CSI = 67;84;101;114;109 ... c ("CTerm")
    bool mouse = false;              // mouse reporting known: CSI ? 1000 ; 1 to 4 $ y
    std::string rest;                // every byte that is no answer, in order: keys typed meanwhile
};

// Looks for the answers in bytes (all that came since the probe, however it
// was read); an answer not yet complete is left in rest.
ProbeAnswers scan_answers(std::string_view bytes);

// Whether the parameters of a device attributes answer (what comes between
// "CSI =" and "c") are CTerm's: its name in decimal, then its version.
bool is_cterm(std::string_view parameters);

enum class CallerCharset : uint8_t { utf8, cp437 };

// The character set from the column the cursor reached after the probe's
// character, written at column 1: column 2 (one column moved) is UTF-8;
// any other column, or no answer (0) before the device attributes came or
// within a moment, is code page 437.
CallerCharset charset_from_column(int cursor_column);

}  // namespace callers
