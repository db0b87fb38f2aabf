/*
 * Turns a caller's summary into one line of key=value pairs. Text fields pass through log_value,
 * which quotes and escapes only what needs it; numbers are written bare. Nothing is kept between
 * calls.
 */
#include "host/callers/caller_log.h"

namespace callers {
namespace {

bool plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '=';
}

}  // namespace

std::string quoted_escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned because byte >> 4 indexes hex below: where char is signed, a byte past 0x7f
        // would give a negative index.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string log_value(std::string_view value) {
    // An empty value starts out quoted, so its pair reads key="" and not a bare key=.
    bool quote = value.empty();
    for (const char c : value) {
        quote = quote || !plain(c);
    }
    if (!quote) {
        return std::string(value);
    }
    return quoted_escaped(value);
}

std::string caller_log_line(const CallerSummary& summary) {
    // Cut to tenths, not rounded: 62,490,000 us gives 624, written 62.4. A negative duration
    // counts as 0, which keeps a minus sign out of both the quotient and the remainder.
    const int64_t tenths = summary.duration_us > 0 ? summary.duration_us / 100'000 : 0;
    std::string line = "tarnwell: caller";
    line += " address=" + log_value(summary.address);
    line += " transport=" + log_value(summary.transport);
    line += " terminal=" + log_value(summary.terminal);
    // One unknown side makes the whole size unknown, written "".
    line += " size=" + (summary.columns > 0 && summary.rows > 0
                            ? std::to_string(summary.columns) + "x" + std::to_string(summary.rows)
                            : std::string("\"\""));
    line += " in=" + std::to_string(summary.bytes_in);
    line += " out=" + std::to_string(summary.bytes_out);
    line += " seconds=" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    line += " end=" + log_value(summary.end);
    return line + "\n";
}

}  // namespace callers
