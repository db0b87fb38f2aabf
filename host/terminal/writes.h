// The terminal host's writes to the connection, whatever its transport
// (callers/connection.h): every byte the host sends goes through here.
#pragma once

#include <string_view>

namespace terminal {

// Writes all of s as the connection's transport frames it (telnet's 0xFF
// doubled; the local terminal's as it is), waiting for a slow terminal
// however long it takes; a write that fails marks the terminal gone. A
// signal that ends the program ends the wait, the rest kept to be sent when
// the terminal is left.
void write_framed(std::string_view s);
// The bytes as they are: the connection's own (telnet's replies and offers).
void write_raw(std::string_view s);

}  // namespace terminal
