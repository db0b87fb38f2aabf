// The PROXY protocol (HAProxy's, versions 1 and 2): the header a proxy or
// load balancer in front of the program sends first on each connection,
// naming the caller it stands for. Pure: bytes in, a result out, the same
// wherever the bytes are cut into reads.
//
// Version 1 is one text line of at most 107 bytes, CR LF included:
// "PROXY TCP4 <source> <destination> <source port> <destination port>\r\n",
// TCP6 the same with IPv6 addresses, or "PROXY UNKNOWN ...\r\n" (the proxy
// does not know; the rest of the line is passed over). Ports are decimal,
// 0 to 65535, without leading zeros.
//
// Version 2 is binary: the 12-byte signature, the version and command (0x20
// LOCAL, a connection of the proxy's own such as a health check; 0x21
// PROXY), the family and protocol (0x11 TCP over IPv4, 0x21 TCP over IPv6,
// 0x00 unspecified, 0x31 a UNIX stream), the length of what follows (16
// bits, high byte first), the addresses and ports, then TLVs, which are
// passed over. A datagram protocol is refused: a caller is a stream.
//
// A connection without a header, or with a malformed one, is an error: the
// caller then is to be dropped, as a proxy's header cannot be told from
// the caller's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace callers {

enum class ProxyError : uint8_t {
    none,
    missing,          // the connection does not start with a header
    too_long,         // a version 1 line runs past 107 bytes
    malformed,        // a version 1 line that is not as the protocol writes it
    bad_version,      // version 2's version is not 2
    bad_command,      // neither LOCAL nor PROXY
    bad_family,       // an unknown family or protocol, or a datagram one
    short_addresses,  // the length leaves no room for the family's addresses
    cut_short,        // the connection ended inside the header
};

// Who the caller is, as the header says. Not known for LOCAL, UNKNOWN, an
// unspecified family or a UNIX socket: then the connection's own peer is
// the caller.
struct ProxySource {
    bool known = false;
    std::string address;  // as text: "203.0.113.7", "2001:db8::1"
    uint16_t port = 0;
    int version = 0;  // 1 or 2
};

// The header as it is read.
struct ProxyHeader {
    bool done = false;
    ProxyError error = ProxyError::none;
    ProxySource source;
    std::string held;  // the header's bytes so far
};

// Reads the header's bytes; returns how many of them it took. Once done (or
// failed) it takes none: the rest are the caller's data.
size_t proxy_header_feed(ProxyHeader& header, std::string_view bytes);

// The connection ended: a header not yet done is cut short.
void proxy_header_end(ProxyHeader& header);

// What an error is, for the log.
const char* proxy_error_text(ProxyError error);

}  // namespace callers
