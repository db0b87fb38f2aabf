// The one line a caller's session leaves on standard error as it ends (the
// journal's, under systemd): who called, how, on what terminal, how much
// went each way, for how long, and why it ended, as key=value pairs a
// sysop's tools can split on spaces:
//
//   tarnwell: caller address=203.0.113.7:4242 transport=telnet
//   terminal=cterm size=80x25 in=120 out=40213 seconds=62.4 end=quit
//
// (one line). A value that is empty or holds a space, a quote, a backslash,
// '=', a control code or a byte past ASCII is written in double quotes, with
// \" and \\ for those two and \xNN for the rest, so a caller's name or
// terminal type can neither split a pair nor reach the console it is read
// on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace callers {

struct CallerSummary {
    std::string address;    // the caller's, "203.0.113.7:4242" or "[2001:db8::1]:4242"
    std::string transport;  // "telnet", "door", ...
    std::string terminal;   // what the probe found: "cterm", "utf-8" or "cp437"
    int columns = 0;        // the terminal's size; 0 where not known
    int rows = 0;
    uint64_t bytes_in = 0;
    uint64_t bytes_out = 0;
    int64_t duration_us = 0;
    std::string end;  // why: "quit", "hang-up", "time-up", "sigterm", ...
};

// The line, with its newline.
std::string caller_log_line(const CallerSummary& summary);

// Text in double quotes, with \" and \\ for those two and \xNN for a
// control code or a byte past ASCII: nothing of it acts on a console.
std::string quoted_escaped(std::string_view text);

// One value as the line writes it: as it is, or quoted and escaped.
std::string log_value(std::string_view value);

}  // namespace callers
