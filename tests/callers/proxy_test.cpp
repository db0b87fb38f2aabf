// The PROXY protocol's header: the lines and binary headers proxies send,
// each way one is wrong, and the same result wherever the bytes are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/callers/proxy.h"

namespace {

using callers::ProxyError;

// Tests drive proxy_header_feed through read_in_pieces, which hands it a byte string piece by
// piece, ends the header and gathers the outcome in a Result. The good table is read twice, once
// against its expected values and once cut at different places; the bad table is checked for its
// error alone. Each reading starts from a new header and Result, so no state passes from one case
// to the next.
struct Result {
    ProxyError error = ProxyError::none;
    bool done = false;
    callers::ProxySource source;
    std::string data;  // what came after the header
};

// The cuts are offsets into bytes in rising order, none past its end; the end itself is added
// here, so no cuts at all means one piece. For "PROX", a cut at 1 gives "P" and "ROX". A cut at 0
// or at the size gives an empty piece, which the header must bear too.
Result read_in_pieces(const std::string& bytes, const std::vector<size_t>& cuts) {
    Result r;
    callers::ProxyHeader header;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const size_t end : ends) {
        std::string_view piece{bytes};
        piece = piece.substr(from, end - from);
        from = end;
        // Once the header is done, later pieces skip the parser and go whole into data.
        if (!header.done && header.error == ProxyError::none) {
            // The feed returns how many bytes it took; what is left of this piece already belongs
            // to the caller.
            piece.remove_prefix(callers::proxy_header_feed(header, piece));
        }
        // After an error nothing more is kept, so data stays empty however much followed the
        // faulty bytes in the same piece.
        if (header.error != ProxyError::none) {
            break;
        }
        r.data += piece;
    }
    // Only the end of the input tells an unfinished header from one still arriving: "PROX" becomes
    // cut_short here. A header already done or failed must come through unchanged.
    callers::proxy_header_end(header);
    r.error = header.error;
    r.done = header.done;
    r.source = header.source;
    return r;
}

// The length is given because the fifth byte is zero; without it the string would stop after four
// bytes.
const std::string signature("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: its version and command, family and protocol, and
// what follows them; the length is what follows, unless given.
std::string v2(uint8_t version_command, uint8_t family, const std::string& rest, int length = -1) {
    // A given length may disagree with rest, which is how the bad cases announce more than they
    // send.
    const auto n = static_cast<uint16_t>(length < 0 ? rest.size() : static_cast<size_t>(length));
    // The length goes high byte first: ipv4 with tlv is 12 + 14 = 26 bytes, sent as 00 1a.
    return signature + static_cast<char>(version_command) + static_cast<char>(family) +
           static_cast<char>(n >> 8) + static_cast<char>(n & 0xff) + rest;
}

// Appends byte by byte, so zeros inside an address or port are kept. The port bytes dc 04 are 220
// * 256 + 4 = 56324.
std::string bytes_of(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

// 192.0.2.1:56324 to 198.51.100.2:23.
const std::string ipv4 = bytes_of({192, 0, 2, 1, 198, 51, 100, 2, 0xdc, 0x04, 0, 23});
// 2001:db8::1 port 65535 to ::1 port 23.
const std::string ipv6 =
    bytes_of({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    1,    0, 0,
              0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 0, 23});
// A TLV (PP2_TYPE_AUTHORITY, "bbs.example"), passed over.
const std::string tlv = bytes_of({0x02, 0, 11}) + "bbs.example";

// The address is the text expected back, not always the text sent: 2001:db8:0:0::1 comes back as
// 2001:db8::1. Where known is false, the address is empty and the port 0.
struct Good {
    std::string header;
    bool known;
    const char* address;
    uint16_t port;
    int version;
};

std::vector<Good> good_headers() {
    return {
        {"PROXY TCP4 192.0.2.1 198.51.100.2 56324 23\r\n", true, "192.0.2.1", 56324, 1},
        {"PROXY TCP6 2001:db8:0:0::1 ::1 65535 23\r\n", true, "2001:db8::1", 65535, 1},
        {"PROXY TCP4 10.0.0.1 10.0.0.2 0 0\r\n", true, "10.0.0.1", 0, 1},
        {"PROXY UNKNOWN\r\n", false, "", 0, 1},
        {"PROXY UNKNOWN ffff:f...f:ffff ffff:f...f:ffff 65535 65535\r\n", false, "", 0, 1},
        // The longest line there is: 107 bytes.
        {"PROXY UNKNOWN " + std::string(91, 'x') + "\r\n", false, "", 0, 1},
        {v2(0x21, 0x11, ipv4), true, "192.0.2.1", 56324, 2},
        {v2(0x21, 0x11, ipv4 + tlv), true, "192.0.2.1", 56324, 2},
        {v2(0x21, 0x21, ipv6 + tlv), true, "2001:db8::1", 65535, 2},
        // LOCAL: the proxy's own connection; its addresses are not the caller's.
        {v2(0x20, 0x00, ""), false, "", 0, 2},
        {v2(0x20, 0x11, ipv4), false, "", 0, 2},
        {v2(0x21, 0x00, tlv), false, "", 0, 2},
        {v2(0x21, 0x31, std::string(216, '\0')), false, "", 0, 2},
    };
}

TEST(Proxy, GoodHeaders) {
    for (const Good& g : good_headers()) {
        SCOPED_TRACE(testing::PrintToString(g.header));
        const Result r = read_in_pieces(g.header + "hi\r\n", {});
        // An assertion, not an expectation: a header refused here ends the test, since its other
        // fields would mean nothing.
        ASSERT_EQ(r.error, ProxyError::none) << callers::proxy_error_text(r.error);
        EXPECT_TRUE(r.done);
        EXPECT_EQ(r.source.known, g.known);
        EXPECT_EQ(r.source.address, g.address);
        EXPECT_EQ(r.source.port, g.port);
        EXPECT_EQ(r.source.version, g.version);
        EXPECT_EQ(r.data, "hi\r\n");  // the caller's own bytes, after the header
    }
}

// An opening that departs from both forms is missing: "PROXY" without its space, or a fifth byte
// that is not the signature's. One that only stops early is cut_short. In version 2 the announced
// length decides: 11 address bytes announced as 11 are short_addresses, while 27 announced and 26
// sent are cut_short.
TEST(Proxy, BadHeaders) {
    struct Case {
        std::string bytes;
        ProxyError error;
    };
    const Case cases[] = {
        {"\xff\xfb\x01", ProxyError::missing},  // a telnet client, straight in
        {"GET / HTTP/1.1\r\n", ProxyError::missing},
        {"PROXY\r\n", ProxyError::missing},
        {"\r\n\r\nX", ProxyError::missing},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 56324 23\n", ProxyError::malformed},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 56324\r\n", ProxyError::malformed},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 56324 23 x\r\n", ProxyError::malformed},
        {"PROXY TCP4  192.0.2.1 198.51.100.2 56324 23\r\n", ProxyError::malformed},
        {"PROXY TCP5 192.0.2.1 198.51.100.2 56324 23\r\n", ProxyError::malformed},
        {"PROXY tcp4 192.0.2.1 198.51.100.2 56324 23\r\n", ProxyError::malformed},
        {"PROXY TCP4 2001:db8::1 198.51.100.2 56324 23\r\n", ProxyError::malformed},
        {"PROXY TCP6 192.0.2.1 ::1 56324 23\r\n", ProxyError::malformed},
        {"PROXY TCP4 192.0.2.256 198.51.100.2 56324 23\r\n", ProxyError::malformed},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 65536 23\r\n", ProxyError::malformed},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 056324 23\r\n", ProxyError::malformed},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 5632 023\r\n", ProxyError::malformed},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 -1 23\r\n", ProxyError::malformed},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 56324 2x\r\n", ProxyError::malformed},
        {"PROXY UNKNOWN " + std::string(92, 'x') + "\r\n", ProxyError::too_long},
        {"PROXY TCP4 192.0.2.1 198.51.100.2 56324 23\r", ProxyError::cut_short},
        {"PROX", ProxyError::cut_short},
        {"", ProxyError::cut_short},
        {v2(0x11, 0x11, ipv4), ProxyError::bad_version},
        {v2(0x31, 0x11, ipv4), ProxyError::bad_version},
        {v2(0x22, 0x11, ipv4), ProxyError::bad_command},
        {v2(0x21, 0x12, ipv4), ProxyError::bad_family},  // UDP
        {v2(0x21, 0x41, ipv4), ProxyError::bad_family},
        {v2(0x21, 0x10, ipv4), ProxyError::bad_family},
        {v2(0x21, 0x01, ipv4), ProxyError::bad_family},
        {v2(0x21, 0x11, ipv4.substr(0, 11)), ProxyError::short_addresses},
        {v2(0x21, 0x21, ipv4), ProxyError::short_addresses},
        {v2(0x21, 0x11, ipv4 + tlv, static_cast<int>(ipv4.size() + tlv.size() + 1)),
         ProxyError::cut_short},
        {v2(0x21, 0x11, "", 0xffff).substr(0, 15), ProxyError::cut_short},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Result r = read_in_pieces(c.bytes, {});
        EXPECT_EQ(r.error, c.error) << callers::proxy_error_text(r.error);
        EXPECT_FALSE(r.done);
        // Holds even where the source address was sound and a later field, such as the port 2x,
        // was not: a failed header names no caller.
        EXPECT_FALSE(r.source.known);
    }
}

// Every cut into two reads, and every byte a read of its own, reads as the
// whole does.
TEST(Proxy, SameWhereverTheBytesAreCut) {
    std::vector<std::string> streams;
    for (const Good& g : good_headers()) {
        streams.push_back(g.header + "keys");
    }
    // Two failing streams join the good ones, so the error must also come out the same, with none
    // of "keys" in data, wherever the cut falls.
    streams.push_back("PROXY TCP4 192.0.2.1 198.51.100.2 056324 23\r\nkeys");
    streams.push_back(v2(0x21, 0x12, ipv4) + "keys");
    for (const std::string& bytes : streams) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // The uncut reading is only the yardstick; whether it is right is for the two tests above.
        const Result whole = read_in_pieces(bytes, {});
        const auto same = [&](const Result& r) {
            EXPECT_EQ(r.error, whole.error);
            EXPECT_EQ(r.done, whole.done);
            EXPECT_EQ(r.source.known, whole.source.known);
            EXPECT_EQ(r.source.address, whole.source.address);
            EXPECT_EQ(r.source.port, whole.source.port);
            EXPECT_EQ(r.data, whole.data);
        };
        // Both ends are included, so an empty first read and an empty last read are tried as well.
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            same(read_in_pieces(bytes, {cut}));
        }
        std::vector<size_t> every;
        // Starts at 1 and stops short of the size, which read_in_pieces adds itself: n bytes give
        // n - 1 cuts and n pieces of one byte.
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            every.push_back(cut);
        }
        same(read_in_pieces(bytes, every));
    }
}

}  // namespace
