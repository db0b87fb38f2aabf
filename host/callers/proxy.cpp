/*
 * Recognises and parses a proxy's header one byte at a time, so that it stops exactly at the
 * header's end and leaves what follows to the caller. proxy_header_feed gathers the bytes in
 * header.held, which carries over between reads, and tells the version by the first byte. A
 * finished text line goes to read_v1; a binary header is checked by v2_fault at 16 bytes and goes
 * to read_v2 once its stated length is in. Either done or an error ends the reading for good, and
 * proxy_header_end turns a header still open into an error.
 */
#include "host/callers/proxy.h"

#include <arpa/inet.h>

#include <optional>
#include <vector>

namespace callers {
namespace {

constexpr std::string_view v1_start = "PROXY ";
constexpr size_t v1_longest = 107;
// The length is given because the signature holds a NUL, at which a view made from the bare
// literal would end.
constexpr std::string_view v2_signature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr size_t v2_fixed = 16;

// Splits at each single space and keeps empty words, so a doubled or trailing space changes the
// count and fails read_v1's test for six words. The views point into the line and live no longer
// than it does.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (;;) {
        const size_t space = line.find(' ', start);
        words.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos) {
            return words;
        }
        start = space + 1;
    }
}

// Takes "0" and "65535"; refuses "", "080", "+80" and "65536". The limit of five digits keeps the
// sum at 99999 or less, so it cannot overflow before the range is tested.
std::optional<uint16_t> port_of(std::string_view word) {
    if (word.empty() || word.size() > 5 || (word.size() > 1 && word[0] == '0')) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// An address in its family's text form, as inet_ntop writes it, or none.
std::optional<std::string> address_text(int family, const void* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family, address, text, sizeof text) == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

// Gets the line without its CR LF, its first word already matched by proxy_header_feed. It sets
// either done or an error, and the source is marked known only after both addresses and both ports
// have passed.
void read_v1(ProxyHeader& header, std::string_view line) {
    header.source.version = 1;
    const std::vector<std::string_view> words = words_of(line);
    if (words.size() >= 2 && words[1] == "UNKNOWN") {
        header.done = true;
        return;
    }
    if (words.size() != 6 || (words[1] != "TCP4" && words[1] != "TCP6")) {
        header.error = ProxyError::malformed;
        return;
    }
    const int family = words[1] == "TCP4" ? AF_INET : AF_INET6;
    unsigned char source[16];
    unsigned char destination[16];
    // inet_pton needs a NUL-terminated string, which a view into the line is not.
    const std::string source_word(words[2]);
    const std::string destination_word(words[3]);
    const std::optional<uint16_t> source_port = port_of(words[4]);
    if (inet_pton(family, source_word.c_str(), source) != 1 ||
        inet_pton(family, destination_word.c_str(), destination) != 1 || !source_port ||
        !port_of(words[5])) {
        header.error = ProxyError::malformed;
        return;
    }
    header.source.known = true;
    // The address is written anew from its binary form, so different spellings come out alike:
    // "2001:DB8:0::1" becomes "2001:db8::1".
    header.source.address = address_text(family, source).value_or(source_word);
    header.source.port = *source_port;
    header.done = true;
}

// Reads 16 bits, high byte first. The casts to unsigned char keep bytes of 0x80 and up from being
// sign-extended: 01 BB gives 443. Both bytes must be there; nothing is checked here.
uint16_t word_at(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                 static_cast<unsigned char>(bytes[at + 1]));
}

// Two addresses and, for IP, two ports of 2 bytes: 2 * 4 + 4 = 12, 2 * 16 + 4 = 36; a UNIX pair is
// 2 * 108 = 216.
constexpr size_t v2_address_bytes[] = {0, 12, 36, 216};  // by family: none, IPv4, IPv6, UNIX

// The version 2 header's fixed 16 bytes: what is wrong with them, read as
// soon as they are in, before the rest is waited for.
ProxyError v2_fault(std::string_view fixed) {
    const auto version_command = static_cast<unsigned char>(fixed[12]);
    const auto family_protocol = static_cast<unsigned char>(fixed[13]);
    if (version_command >> 4 != 2) {
        return ProxyError::bad_version;
    }
    if ((version_command & 15u) > 1) {
        return ProxyError::bad_command;
    }
    const unsigned family = family_protocol >> 4;
    const unsigned protocol = family_protocol & 15u;
    // Unspecified goes with unspecified; a stream is protocol 1.
    if (family > 3 || protocol > 1 || (family == 0) != (protocol == 0)) {
        return ProxyError::bad_family;
    }
    // Only a shortfall is an error: 0x21 with a length of 12 is refused, as IPv6 needs 36, while
    // 0x11 with a length of 20 passes and leaves 8 bytes after the addresses.
    if (word_at(fixed, 14) < v2_address_bytes[family]) {
        return ProxyError::short_addresses;
    }
    return ProxyError::none;
}

// The version 2 header, whole and checked: the fixed 16 bytes, the
// addresses and the TLVs after them.
void read_v2(ProxyHeader& header, std::string_view bytes) {
    header.source.version = 2;
    header.done = true;
    const unsigned command = static_cast<unsigned char>(bytes[12]) & 15u;
    const unsigned family = static_cast<unsigned char>(bytes[13]) >> 4;
    if (command == 0 || family == 0 || family == 3) {
        return;  // LOCAL, or no IP address to name: the connection's own peer
    }
    // v2_fault has made sure that the addresses and ports fit in the stated length, so the reads
    // below need no check of their own.
    const std::string_view addresses = bytes.substr(v2_fixed);
    const int af = family == 1 ? AF_INET : AF_INET6;
    const size_t length = family == 1 ? 4 : 16;
    header.source.known = true;
    header.source.address = address_text(af, addresses.data()).value_or("");
    // The source port follows both addresses: at offset 8 for IPv4, at 32 for IPv6.
    header.source.port = word_at(addresses, 2 * length);
}

}  // namespace

// The byte that completes the header or shows the error is counted as taken. On the next call the
// loop's condition fails at once and 0 is returned.
size_t proxy_header_feed(ProxyHeader& header, std::string_view bytes) {
    size_t taken = 0;
    std::string& held = header.held;
    while (taken < bytes.size() && !header.done && header.error == ProxyError::none) {
        held += bytes[taken++];
        const bool v1 = held[0] == 'P';
        const std::string_view start = v1 ? v1_start : v2_signature;
        // Each byte is compared as it arrives, so a connection without a header fails at its first
        // wrong byte instead of waiting for more. "PRX" fails at the third byte.
        if (held.size() <= start.size()) {
            if (held.back() != start[held.size() - 1]) {
                header.error = ProxyError::missing;
            }
            continue;
        }
        if (v1) {
            if (held.back() == '\n') {
                // At least seven bytes are held here, so looking one back from the line's end is
                // within bounds. A line feed without its CR is malformed.
                if (held[held.size() - 2] == '\r') {
                    read_v1(header, std::string_view{held}.substr(0, held.size() - 2));
                } else {
                    header.error = ProxyError::malformed;
                }
            } else if (held.size() >= v1_longest) {
                header.error = ProxyError::too_long;
            }
            continue;
        }
        // Runs once, at exactly 16 bytes, so a bad header is refused before up to 65535 more bytes
        // are gathered for it.
        if (held.size() == v2_fixed) {
            header.error = v2_fault(held);
        }
        // Equality is enough because held grows by one byte a turn and cannot skip the end. A
        // length of 0 completes at 16 bytes, in the same turn as the check; IPv4 without TLVs
        // completes at 28.
        if (header.error == ProxyError::none && held.size() >= v2_fixed &&
            held.size() == v2_fixed + word_at(held, 14)) {
            read_v2(header, held);
        }
    }
    // The source holds its own copies of the text, so the gathered bytes can be given up as soon
    // as the outcome is settled.
    if (header.done || header.error != ProxyError::none) {
        held.clear();
        held.shrink_to_fit();
    }
    return taken;
}

// An outcome already reached is kept, be it done or an earlier error. A connection that closes
// without sending a byte counts as cut short too.
void proxy_header_end(ProxyHeader& header) {
    if (!header.done && header.error == ProxyError::none) {
        header.error = ProxyError::cut_short;
    }
}

const char* proxy_error_text(ProxyError error) {
    switch (error) {
        case ProxyError::none:
            return "no error";
        case ProxyError::missing:
            return "the connection does not start with a PROXY header";
        case ProxyError::too_long:
            return "the PROXY line is longer than 107 bytes";
        case ProxyError::malformed:
            return "the PROXY line is malformed";
        case ProxyError::bad_version:
            return "the PROXY header's version is not 2";
        case ProxyError::bad_command:
            return "the PROXY header's command is neither LOCAL nor PROXY";
        case ProxyError::bad_family:
            return "the PROXY header's family or protocol is not taken";
        case ProxyError::short_addresses:
            return "the PROXY header is too short for its addresses";
        case ProxyError::cut_short:
            return "the PROXY header was cut short";
    }
    // Reached only by a value outside the enumeration.
    return "no error";
}

}  // namespace callers
