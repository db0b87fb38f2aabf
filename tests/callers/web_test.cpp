// A browser's caller: requests read however the bytes are cut and within
// their limits, the page's table and the answers a web server gives, the
// WebSocket's upgrade and its refusals, and the session's frames both ways
// (masked frames from the page, fragments, pings, a message too long, a
// broken frame, the closes from either side).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/callers/web.h"

namespace {

using callers::Reading;

// --- Frames, as RFC 6455 spells them, written and read here apart from the
// framing under test.

// A frame as the page sends it: masked, with this mask.
std::string client_frame(uint8_t opcode, const std::string& payload, bool fin = true,
                         bool masked = true) {
    // The first byte holds the FIN bit on top and the opcode in the low four bits. A whole binary
    // "q" comes out as 82 81 37 fa 21 3d 46: the two header bytes, the mask, then 0x71 ^ 0x37.
    std::string frame;
    frame += static_cast<char>((fin ? 0x80 : 0) | opcode);
    // The mask flag shares its byte with the seven-bit length, so it is put in with each of the
    // three length forms below. With masked false both the flag and the four mask bytes are left
    // out, which makes a frame a server must refuse.
    const uint8_t mask_bit = masked ? 0x80 : 0;
    // 126 and 127 in the seven-bit field announce a longer length field, so a length written
    // directly stops at 125.
    if (payload.size() < 126) {
        frame += static_cast<char>(mask_bit | payload.size());
    } else if (payload.size() < 65536) {
        frame += static_cast<char>(mask_bit | 126);
        // The longer lengths go most significant byte first: 300 is 0x012c and is sent as 01 2c.
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xff);
    } else {
        frame += static_cast<char>(mask_bit | 127);
        // Eight bytes always follow the 127, from the top one down, so a length such as 70000
        // begins with zero bytes.
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((payload.size() >> shift) & 0xff);
        }
    }
    const char mask[4] = {'\x37', '\xfa', '\x21', '\x3d'};
    if (masked) {
        // The count is needed because the mask is four plain bytes with no terminator after them.
        frame.append(mask, 4);
    }
    for (size_t i = 0; i < payload.size(); ++i) {
        // The mask repeats every four bytes and starts afresh at each frame's payload, fragments
        // included.
        frame += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
    }
    return frame;
}

// A close frame's payload starts with its status code, high byte first: 1001 is 0x03e9 and gives
// the bytes 03 e9.
std::string close_payload(int code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
}

// A frame as server_frames reads it back; there is no place for a mask because the server's frames
// carry none.
struct Frame {
    bool fin = false;
    int opcode = 0;
    std::string payload;
};

// The server's frames (never masked); a frame cut short fails the test.
std::vector<Frame> server_frames(const std::string& bytes) {
    std::vector<Frame> frames;
    size_t at = 0;
    // Bytes are read as unsigned, since a plain char may be signed and 0x82 would turn negative.
    // The checked at() throws past the end, so a frame cut inside its header fails the test
    // instead of reading beyond the string.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes.at(i)); };
    while (at < bytes.size()) {
        Frame frame;
        frame.fin = (byte(at) & 0x80) != 0;
        frame.opcode = byte(at) & 0x0f;
        EXPECT_EQ(byte(at + 1) & 0x80, 0) << "a server's frame is masked";
        uint64_t length = byte(at + 1) & 0x7f;
        at += 2;
        // A seven-bit length of 126 means two more length bytes and 127 means eight; anything
        // lower is the length itself.
        const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (extra > 0) {
            length = 0;
            for (int i = 0; i < extra; ++i) {
                // Builds the length from the high byte down: 01 2c gives 1, then 1 << 8 | 0x2c,
                // which is 300.
                length = length << 8 | byte(at++);
            }
        }
        // The check does not stop the reading: substr then takes what bytes are left, and the step
        // past the end finishes the loop.
        EXPECT_LE(at + length, bytes.size()) << "a frame cut short";
        frame.payload = bytes.substr(at, length);
        at += length;
        frames.push_back(frame);
    }
    return frames;
}

// Gives 0 for a close frame too short to hold a status, which the tests use to tell a close
// without a status. The casts keep a byte such as the 0xe8 of 1000 (0x03e8) from being
// sign-extended over the high byte.
int close_code(const Frame& frame) {
    return frame.payload.size() < 2 ? 0
                                    : static_cast<uint8_t>(frame.payload[0]) << 8 |
                                          static_cast<uint8_t>(frame.payload[1]);
}

// --- Requests

struct ReadOutcome {
    Reading state;
    size_t taken;
    callers::Request request;
};

// Feeds bytes to one reader in pieces that end at each offset in cuts, which must be in rising
// order, and then at the end of the string. With no cuts all of it goes in at once.
ReadOutcome read_cut(const std::string& bytes, const std::vector<size_t>& cuts) {
    callers::RequestReader reader;
    size_t taken = 0, from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const size_t end : ends) {
        // Once the request is whole or refused, the remaining pieces are held back, so taken
        // counts only what the reader wanted up to then.
        if (reader.state != Reading::more) {
            break;
        }
        const std::string_view view = bytes;
        // The next piece starts at the cut, not after the bytes taken, so this relies on a reader
        // that still wants more having taken its whole piece. A byte left behind would show as a
        // wrong total or a damaged header.
        taken += callers::read_request(reader, view.substr(from, end - from));
        from = end;
    }
    return {reader.state, taken, reader.request};
}

const std::string firefox_get =
    "GET /xterm-6.0.0.js?v=1 HTTP/1.1\r\n"
    "Host: bbs.example:8080\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
    "Accept: */*\r\n"
    "Accept-Language: en-GB,en;q=0.5\r\n"
    "Connection:keep-alive\r\n"
    "Referer: http://bbs.example:8080/\r\n"
    "\r\n";

TEST(WebRequest, ReadTheSameHoweverTheBytesAreCut) {
    // Without its closing blank line this second request is unfinished, but the bytes are enough
    // to show whether the reader runs on past the first.
    const std::string next = "GET / HTTP/1.1\r\n";  // a pipelined request after it
    const std::string bytes = firefox_get + next;
    const ReadOutcome whole = read_cut(bytes, {});
    ASSERT_EQ(whole.state, Reading::whole);
    EXPECT_EQ(whole.taken, firefox_get.size()) << "the next request was taken with it";
    EXPECT_EQ(whole.request.method, "GET");
    EXPECT_EQ(whole.request.target, "/xterm-6.0.0.js?v=1");
    EXPECT_EQ(whole.request.minor_version, 1);
    // Fatal on purpose with the state above: the cuts below are compared with this reading, so it
    // has to be right first. "Connection:keep-alive" counts among the six though no space follows
    // its colon.
    ASSERT_EQ(whole.request.headers.size(), 6u);
    EXPECT_EQ(callers::header_of(whole.request, "connection"), "keep-alive");
    EXPECT_EQ(callers::header_of(whole.request, "HOST"), "bbs.example:8080");
    // A header that was not sent has no value at all, which differs from one sent empty.
    EXPECT_FALSE(callers::header_of(whole.request, "Origin").has_value());

    // Tries every place for a single cut, so some fall between a CR and its LF, some inside the
    // final blank line, and the last ones inside the pipelined request.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        const ReadOutcome outcome = read_cut(bytes, {cut});
        ASSERT_EQ(outcome.state, Reading::whole) << "cut at " << cut;
        EXPECT_EQ(outcome.taken, firefox_get.size()) << "cut at " << cut;
        EXPECT_EQ(outcome.request.headers, whole.request.headers) << "cut at " << cut;
        EXPECT_EQ(outcome.request.target, whole.request.target) << "cut at " << cut;
    }
    // Each byte as a piece of its own, so the reader has to carry its state across every boundary
    // in one run.
    std::vector<size_t> every;
    for (size_t i = 1; i < bytes.size(); ++i) {
        every.push_back(i);
    }
    const ReadOutcome bytewise = read_cut(bytes, every);
    EXPECT_EQ(bytewise.taken, firefox_get.size());
    EXPECT_EQ(bytewise.request.headers, whole.request.headers);
}

TEST(WebRequest, TheLinesAndLimitsOfARequest) {
    // Holds exactly as many headers as are allowed and no blank line yet, so the cases can end it
    // there or add the one header too many.
    std::string many_headers = "GET / HTTP/1.1\r\n";
    for (size_t i = 0; i < callers::most_headers; ++i) {
        many_headers += "X-" + std::to_string(i) + ": a\r\n";
    }
    // This value alone fills the limit for the whole head, so any line around it goes over. The
    // answer depends on where it stands: in a header the head is too large, in the target the
    // request line is too long.
    const std::string long_value(callers::longest_head, 'a');
    const struct {
        std::string bytes;
        Reading state;
    } cases[] = {
        {"GET / HTTP/1.1\nHost: a\n\n", Reading::whole},     // bare LFs
        {"\r\n\r\nGET / HTTP/1.0\r\n\r\n", Reading::whole},  // empty lines before it
        {many_headers + "\r\n", Reading::whole},
        {many_headers + "X-one-more: a\r\n\r\n", Reading::head_too_large},
        {"GET / HTTP/1.1\r\nX: " + long_value + "\r\n\r\n", Reading::head_too_large},
        {"GET /" + long_value + " HTTP/1.1\r\n\r\n", Reading::line_too_long},
        {"GET / HTTP/1.1\r\nHost: a\r\n", Reading::more},
        {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", Reading::malformed},  // space before the colon
        {"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", Reading::malformed},
        {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", Reading::malformed},
        {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27), Reading::malformed},
        {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", Reading::malformed},  // a CR alone
        {"GET /  HTTP/1.1\r\n\r\n", Reading::malformed},            // two spaces
        {"GET /\r\n\r\n", Reading::malformed},                      // HTTP/0.9
        {"GET / HTTP/1.1 x\r\n\r\n", Reading::malformed},
        {"G(T / HTTP/1.1\r\n\r\n", Reading::malformed},
        {"GET / http/1.1\r\n\r\n", Reading::malformed},
        {"GET / HTTP/2.0\r\n\r\n", Reading::unknown_version},
    };
    for (const auto& c : cases) {
        // Only the start of the request is printed, as some of them are as long as the limits.
        EXPECT_EQ(read_cut(c.bytes, {}).state, c.state) << c.bytes.substr(0, 60);
    }
}

// --- Answers

// The page's table filled with text that names each entry.
callers::Page named_page() {
    callers::Page page;
    for (const callers::PageEntry& entry : callers::page_entries()) {
        // Contents run in the order of page_entries(), so index i means the same file in both. The
        // text made from the name lets a test see from the body alone which entry was served.
        page.contents.push_back(std::string("contents of ") + entry.file_name);
    }
    return page;
}

// An answer taken apart for checking: header lines are kept as whole strings, without their line
// ends and without the status line.
struct Response {
    int status = 0;
    std::vector<std::string> header_lines;
    std::string body;
    // Compares the full line, so the case, the single space after the colon and the value must all
    // match. "Content-Length: 2" is not found in "Content-Length: 22".
    bool has(const std::string& line) const {
        return std::find(header_lines.begin(), header_lines.end(), line) != header_lines.end();
    }
};

Response parse_response(const std::string& bytes) {
    Response response;
    // The first blank line ends the head; a later one would belong to the body.
    const size_t end = bytes.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    EXPECT_EQ(bytes.substr(0, 9), "HTTP/1.1 ");
    response.status = std::stoi(bytes.substr(9, 3));
    size_t at = bytes.find("\r\n") + 2;
    // end points at the CR that closes the last header, so the position after that header is end +
    // 2 and the loop stops there. A head with nothing but a status line starts at end + 2 and
    // gives no lines.
    while (at < end + 2) {
        const size_t next = bytes.find("\r\n", at);
        response.header_lines.push_back(bytes.substr(at, next - at));
        at = next + 2;
    }
    // Everything after the head counts as body whatever Content-Length says. That is how the tests
    // notice stray bytes, such as a WebSocket frame sent after a 101.
    response.body = bytes.substr(end + 4);
    return response;
}

// Reads one complete request with a fresh reader and answers it from the named page, without going
// through the connection's state. The page is built on the first call and shared by the later
// ones.
callers::Answer answer(const std::string& bytes, const callers::WebSettings& settings = {}) {
    static const callers::Page page = named_page();
    callers::RequestReader reader;
    callers::read_request(reader, bytes);
    EXPECT_EQ(reader.state, Reading::whole) << bytes;
    return callers::answer_request(reader.request, page, settings);
}

TEST(WebAnswer, TheTableServesItsFilesAndNothingElse) {
    const struct {
        std::string request;
        int status;
        std::string body;  // for a 200
        // Header lines that must be present; the answer may hold others, so an empty list claims
        // nothing about them.
        std::vector<std::string> lines;
        // Expected both of the answer's flag and of its Connection: close line, since the client
        // has to be told whenever the server is going to hang up.
        bool close;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n",
         200,
         "contents of index.html",
         {"Content-Type: text/html; charset=utf-8", "Content-Length: 22",
          "Cache-Control: no-cache"},
         false},
        {"GET /index.html?from=menu HTTP/1.1\r\nHost: a\r\n\r\n",
         200,
         "contents of index.html",
         {"Cache-Control: no-cache"},
         false},
        {"GET /tarnwell.js HTTP/1.1\r\nHost: a\r\n\r\n",
         200,
         "contents of tarnwell.js",
         {"Content-Type: text/javascript; charset=utf-8", "Cache-Control: no-cache"},
         false},
        {"GET /xterm-6.0.0.js HTTP/1.1\r\nHost: a\r\n\r\n",
         200,
         "contents of xterm-6.0.0.js",
         {"Cache-Control: public, max-age=31536000, immutable"},
         false},
        {"GET /xterm-6.0.0.css HTTP/1.1\r\nHost: a\r\n\r\n",
         200,
         "contents of xterm-6.0.0.css",
         {"Content-Type: text/css; charset=utf-8",
          "Cache-Control: public, max-age=31536000, immutable"},
         false},
        {"GET /addon-image-0.9.0.js HTTP/1.1\r\nHost: a\r\n\r\n",
         200,
         "contents of addon-image-0.9.0.js",
         {"Cache-Control: public, max-age=31536000, immutable"},
         false},
        // HTTP/1.0 closes unless kept alive; 1.1 stays open unless closed.
        {"GET / HTTP/1.0\r\n\r\n", 200, "contents of index.html", {"Connection: close"}, true},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
         200,
         "contents of index.html",
         {},
         false},
        {"GET / HTTP/1.1\r\nHost: a\r\nConnection: TE, close\r\n\r\n",
         200,
         "contents of index.html",
         {"Connection: close"},
         true},
        // Only the table's own paths: nothing reaches past it.
        {"GET /../../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404, "", {}, false},
        {"GET /index.html/ HTTP/1.1\r\nHost: a\r\n\r\n", 404, "", {}, false},
        {"GET /INDEX.HTML HTTP/1.1\r\nHost: a\r\n\r\n", 404, "", {}, false},
        {"GET /%69ndex.html HTTP/1.1\r\nHost: a\r\n\r\n", 404, "", {}, false},
        {"GET /web/index.html HTTP/1.1\r\nHost: a\r\n\r\n", 404, "", {}, false},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\n",
         405,
         "",
         {"Allow: GET, HEAD", "Connection: close"},
         true},  // its body is not read past
        {"DELETE /index.html HTTP/1.1\r\nHost: a\r\n\r\n", 405, "", {"Allow: GET, HEAD"}, false},
        {"GET / HTTP/1.1\r\n\r\n", 400, "", {"Connection: close"}, true},  // no Host
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, "", {}, true},
        {"GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n", 400, "", {}, true},
        {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n",
         200,
         "contents of index.html",
         {"Connection: close"},
         true},
    };
    for (const auto& c : cases) {
        const callers::Answer a = answer(c.request);
        const Response r = parse_response(a.bytes);
        EXPECT_EQ(r.status, c.status) << c.request;
        EXPECT_FALSE(a.upgrade) << c.request;
        EXPECT_EQ(a.close, c.close) << c.request;
        // Checked in both directions: the line must be there when the connection closes and absent
        // when it stays open.
        EXPECT_EQ(r.has("Connection: close"), c.close) << c.request;
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(r.has(line)) << c.request << " lacks " << line;
        }
        // On a connection kept open the client finds the next answer by this length, so it has to
        // match the body for errors too. For the index page it is 12 bytes of "contents of " and
        // 10 of the name, 22.
        EXPECT_TRUE(r.has("Content-Length: " + std::to_string(r.body.size()))) << c.request;
        // The wording of an error's body is left free; only its length is checked above.
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body) << c.request;
        }
    }
}

TEST(WebAnswer, HeadGivesTheHeadersOfAGetWithoutItsBody) {
    const Response get =
        parse_response(answer("GET /xterm-6.0.0.js HTTP/1.1\r\nHost: a\r\n\r\n").bytes);
    const Response head =
        parse_response(answer("HEAD /xterm-6.0.0.js HTTP/1.1\r\nHost: a\r\n\r\n").bytes);
    EXPECT_EQ(head.status, 200);
    // The lines must be equal as a list, order included, so HEAD still states the Content-Length
    // of the body it leaves out.
    EXPECT_EQ(head.header_lines, get.header_lines);
    EXPECT_EQ(head.body, "");
    // An error answered to HEAD must come without a body as well, or its text would be read as the
    // start of the next answer.
    EXPECT_EQ(parse_response(answer("HEAD /nothing HTTP/1.1\r\nHost: a\r\n\r\n").bytes).body, "");
}

TEST(WebAnswer, RequestsThatCannotBeReadAreRefusedAndClosed) {
    const struct {
        Reading state;
        int status;
    } cases[] = {{Reading::malformed, 400},
                 {Reading::line_too_long, 414},
                 {Reading::head_too_large, 431},
                 {Reading::unknown_version, 505}};
    // After such a request the reader cannot tell where the next one starts, so each refusal has
    // to close the connection.
    for (const auto& c : cases) {
        const callers::Answer a = callers::refuse_request(c.state);
        const Response r = parse_response(a.bytes);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(a.close);
        EXPECT_TRUE(r.has("Connection: close"));
        EXPECT_TRUE(r.has("Content-Length: " + std::to_string(r.body.size())));
    }
}

// --- The upgrade

const std::string upgrade_head =
    "GET /session HTTP/1.1\r\n"
    "Host: bbs.example:8080\r\n"
    "Upgrade: websocket\r\n"
    "Connection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

TEST(WebUpgrade, TheAcceptKeyIsTheOneTheProtocolGives) {
    // The handshake's own example (RFC 6455, 1.3).
    EXPECT_EQ(callers::websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebUpgrade, OurOwnPageIsSwitchedToTheSocket) {
    // upgrade_head stops before the blank line, so a test can add an Origin, or nothing, and then
    // end the head itself.
    const callers::Answer a = answer(upgrade_head + "Origin: http://bbs.example:8080\r\n\r\n");
    EXPECT_TRUE(a.upgrade);
    EXPECT_FALSE(a.close);
    const Response r = parse_response(a.bytes);
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(r.has("Upgrade: websocket"));
    EXPECT_TRUE(r.has("Connection: Upgrade"));
    // The key in upgrade_head is the one from the test above, so the same accept value is expected
    // here.
    EXPECT_TRUE(r.has("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    EXPECT_EQ(r.body, "");
    // A client that is no browser sends no Origin.
    EXPECT_TRUE(answer(upgrade_head + "\r\n").upgrade);
}

TEST(WebUpgrade, WhatIsNotAWebSocketOfOurPageIsRefused) {
    const std::string host = "Host: bbs.example:8080\r\n";
    // A valid key is 16 bytes in base64, which makes 22 characters and two pads, 24 in all. The
    // broken keys below each depart from that in one way.
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // Host, key and these lines are kept apart so that each case can drop, repeat or change one of
    // them and leave the others good. The status then belongs to that one fault.
    const std::string rest =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
    const struct {
        std::string request;
        int status;
        std::string line;
    } cases[] = {
        {"GET /session HTTP/1.1\r\n" + host + "\r\n", 426, "Upgrade: websocket"},
        {"POST /session HTTP/1.1\r\n" + host + rest + key + "\r\n", 405, "Allow: GET"},
        {"GET /session HTTP/1.0\r\n" + host + rest + key + "\r\n", 400, ""},
        {"GET /session HTTP/1.1\r\n" + host +
             "Upgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Version: 13\r\n" + key +
             "\r\n",
         400, ""},
        {"GET /session HTTP/1.1\r\n" + host +
             "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\n" + key +
             "\r\n",
         426, "Sec-WebSocket-Version: 13"},
        {"GET /session HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: Upgrade\r\n" +
             key + "\r\n",
         400, ""},
        {"GET /session HTTP/1.1\r\n" + host + rest + "\r\n", 400, ""},  // no key
        {"GET /session HTTP/1.1\r\n" + host + rest + key + key + "\r\n", 400, ""},
        // 15 bytes; 17 bytes; not base64; one pad.
        {"GET /session HTTP/1.1\r\n" + host + rest +
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j\r\n\r\n",
         400, ""},
        {"GET /session HTTP/1.1\r\n" + host + rest +
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQAB\r\n\r\n",
         400, ""},
        {"GET /session HTTP/1.1\r\n" + host + rest +
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j*Q==\r\n\r\n",
         400, ""},
        {"GET /session HTTP/1.1\r\n" + host + rest +
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=A\r\n\r\n",
         400, ""},
        {"GET /session HTTP/1.1\r\n" + host + rest + key +
             "Origin: http://elsewhere.example\r\n\r\n",
         403, ""},
        {"GET /session HTTP/1.1\r\n" + host + rest + key + "Origin: null\r\n\r\n", 403, ""},
    };
    for (const auto& c : cases) {
        const callers::Answer a = answer(c.request);
        const Response r = parse_response(a.bytes);
        EXPECT_FALSE(a.upgrade) << c.request;
        EXPECT_EQ(r.status, c.status) << c.request;
        // An empty line in a case means that its refusal has no header worth checking.
        if (!c.line.empty()) {
            EXPECT_TRUE(r.has(c.line)) << c.request << " lacks " << c.line;
        }
    }
}

TEST(WebUpgrade, TheOriginIsTheHostsOwnOrTheOneConfigured) {
    // With default settings an origin is measured against the request's own Host header.
    const callers::WebSettings own;
    callers::WebSettings configured;
    // A configured origin takes the place of the Host rule and is not added to it. The last two
    // cases have an origin that matches their host and are still refused, one for its scheme and
    // one for its port.
    configured.origin = "https://bbs.example";
    const struct {
        std::string origin, host;
        // A reference, so both settings objects must be declared before the table and outlive it.
        const callers::WebSettings& settings;
        bool allowed;
    } cases[] = {
        {"http://bbs.example:8080", "bbs.example:8080", own, true},
        {"http://BBS.Example:8080", "bbs.example:8080", own, true},
        {"http://bbs.example", "bbs.example:80", own, true},
        {"https://bbs.example", "bbs.example", own, true},  // behind a proxy that took TLS off
        {"https://bbs.example:443", "bbs.example", own, true},
        {"http://[::1]:8080", "[::1]:8080", own, true},
        {"http://bbs.example:8081", "bbs.example:8080", own, false},
        {"http://bbs.example", "bbs.example:8080", own, false},
        {"http://bbs.example.evil", "bbs.example", own, false},
        {"http://evil@bbs.example", "bbs.example", own, false},
        {"ftp://bbs.example", "bbs.example", own, false},
        {"null", "bbs.example", own, false},
        {"http://bbs.example", "", own, false},
        {"https://bbs.example", "127.0.0.1:8080", configured, true},
        {"HTTPS://BBS.EXAMPLE", "127.0.0.1:8080", configured, true},
        {"http://bbs.example", "bbs.example", configured, false},
        {"https://bbs.example:8443", "bbs.example:8443", configured, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callers::origin_allowed(c.origin, c.host, c.settings), c.allowed)
            << c.origin << " to " << c.host;
    }
}

// --- The page's messages

TEST(WebMessages, TheSizeMessageIsReadStrictly) {
    const struct {
        std::string text;
        // Zero can mark a refusal because a real size has at least one column; the table takes 1
        // and 999 and refuses 0 and 1000. For a refused text the rows are not looked at.
        int columns, rows;  // 0: not a size
    } cases[] = {
        {R"({"cols":80,"rows":25})", 80, 25},
        {R"({"cols":1,"rows":999})", 1, 999},
        {R"({"cols":132,"rows":50})", 132, 50},
        {R"({"cols":0,"rows":25})", 0, 0},
        {R"({"cols":1000,"rows":25})", 0, 0},
        {R"({"cols":080,"rows":25})", 0, 0},
        {R"({"cols":-80,"rows":25})", 0, 0},
        {R"({"cols": 80,"rows":25})", 0, 0},
        {R"({"rows":25,"cols":80})", 0, 0},
        {R"({"cols":80,"rows":25,"x":1})", 0, 0},
        {R"({"cols":80,"rows":25})"
         " ",
         0, 0},
        {R"({"cols":80,"rows":})", 0, 0},
        {R"({"cols":80})", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const auto size = callers::read_size_message(c.text);
        EXPECT_EQ(size.has_value(), c.columns != 0) << c.text;
        // The size is opened only if there is one, and compared only where one was expected, so a
        // wrong result is reported once by the check above.
        if (size && c.columns != 0) {
            EXPECT_EQ(size->columns, c.columns) << c.text;
            EXPECT_EQ(size->rows, c.rows) << c.text;
        }
    }
    EXPECT_EQ(callers::tone_message(440, 50), R"({"tone":[440,50]})");
}

// --- The connection

const std::string page_request = "GET / HTTP/1.1\r\nHost: bbs.example:8080\r\n\r\n";
// A complete upgrade whose Origin agrees with its Host. It is built from upgrade_head, which must
// stay above it in the file so that it is initialised first.
const std::string socket_request = upgrade_head + "Origin: http://bbs.example:8080\r\n\r\n";

// The callers functions used here take no connection argument: they work on one connection whose
// state lasts from call to call and from test to test. A test that needs a second connection, or
// goes on after a close, has to call init_web again.
class WebConnection : public ::testing::Test {
protected:
    // Starts each test on a new connection, still reading HTTP requests. The page is a member, so
    // it exists before this runs and stays until the test is over.
    void SetUp() override { callers::init_web(page, {}); }

    // Opens the WebSocket; what came back is checked to be its 101 alone.
    void open() {
        // This local hides the member of the same name, so opening the socket leaves the test's
        // own out as it was. The ASSERTs below return only from open(), and the test itself goes
        // on.
        std::string out;
        const callers::WebTaken taken = callers::web_take(socket_request, out);
        ASSERT_TRUE(taken.upgraded);
        ASSERT_FALSE(taken.hang_up);
        ASSERT_EQ(parse_response(out).status, 101);
        ASSERT_TRUE(callers::web_open());
    }

    callers::WebTaken take(const std::string& bytes) {
        // Emptied first, so that out shows this one call's bytes and a test can ask for an exact
        // number of frames.
        out.clear();
        return callers::web_take(bytes, out);
    }

    callers::Page page = named_page();
    std::string out;
};

TEST_F(WebConnection, PagesThenTheSocketOnOneConnection) {
    // The page, then the socket's request with the page's first frames in the
    // same read.
    std::string got;
    callers::WebTaken taken = callers::web_take(page_request, got);
    EXPECT_EQ(parse_response(got).body, "contents of index.html");
    EXPECT_FALSE(taken.upgraded);
    EXPECT_FALSE(taken.hang_up);
    EXPECT_FALSE(callers::web_open());

    got.clear();
    // The upgrade and two frames arrive in one read, so the bytes left after the request must be
    // handed on to the frame reader. The text frame carries the size and the binary one the
    // typing.
    taken = callers::web_take(
        socket_request + client_frame(0x1, R"({"cols":80,"rows":25})") + client_frame(0x2, "q"),
        got);
    EXPECT_TRUE(taken.upgraded);
    EXPECT_TRUE(taken.size_told);
    EXPECT_EQ(taken.size.columns, 80);
    EXPECT_EQ(taken.size.rows, 25);
    EXPECT_EQ(taken.input, "q");
    EXPECT_EQ(parse_response(got).status, 101);
    EXPECT_EQ(parse_response(got).body, "") << "a frame went out unasked";
    EXPECT_TRUE(callers::web_open());
}

TEST_F(WebConnection, AClosingAnswerEndsTheConnection) {
    // The first request is HTTP/1.0 without keep-alive, so its answer closes; the good request
    // behind it in the same read must stay unanswered.
    const callers::WebTaken taken =
        take("GET / HTTP/1.0\r\n\r\nGET /tarnwell.js HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(taken.hang_up);
    EXPECT_TRUE(callers::web_closed());
    EXPECT_EQ(out.find("tarnwell.js"), std::string::npos) << "read past a closing answer";
    EXPECT_EQ(parse_response(out).body, "contents of index.html");

    callers::init_web(page, {});
    // A run of letters with no line end is one byte past the limit, and it has to be refused at
    // once instead of waiting for the line to finish.
    EXPECT_TRUE(take(std::string(callers::longest_head + 1, 'G')).hang_up);
    EXPECT_EQ(parse_response(out).status, 414);
}

TEST_F(WebConnection, RequestsSentAheadAreAnsweredAFewARead) {
    const std::string get = "GET /xterm-6.0.0.js HTTP/1.1\r\nHost: a\r\n\r\n";
    // Counts the 200 answers in out at the moment it is called, by searching on from one past the
    // last one found.
    const auto answers = [&] {
        size_t count = 0;
        for (size_t at = out.find("HTTP/1.1 200"); at != std::string::npos;
             at = out.find("HTTP/1.1 200", at + 1)) {
            ++count;
        }
        return count;
    };
    std::string ahead;
    for (size_t i = 0; i < callers::most_answers_a_read; ++i) {
        ahead += get;
    }
    // Exactly the limit is still answered in full and the connection stays open.
    EXPECT_FALSE(take(ahead).hang_up);
    EXPECT_EQ(answers(), callers::most_answers_a_read);
    // One more in the read: the connection closes after the few.
    EXPECT_TRUE(take(ahead + get).hang_up);
    EXPECT_EQ(answers(), callers::most_answers_a_read);
}

TEST_F(WebConnection, TheCallersBytesComeHoweverTheFramesAreCut) {
    open();
    const std::string keys = "\x1b[A\r\xff\x00q";
    // The typing is spread over two binary frames with a text frame behind them, so the cuts also
    // fall between messages and between the two kinds.
    const std::string stream = client_frame(0x2, std::string(keys, 0, 4)) +
                               client_frame(0x2, std::string("\xff\x00q", 3)) +
                               client_frame(0x1, R"({"cols":100,"rows":40})");
    // The explicit length keeps the zero byte, where a string made from the bare literal would
    // end. Zero and 0xff have to come through like any other byte.
    const std::string expected = std::string("\x1b[A\r") + std::string("\xff\x00q", 3);
    // Runs from 0 to the full size inclusive, so at either end one of the two reads is empty and
    // must do no harm.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        callers::init_web(page, {});
        open();
        callers::WebTaken first = take(stream.substr(0, cut));
        const callers::WebTaken second = take(stream.substr(cut));
        // The two reads are joined because the cut decides how much of the typing each one brings;
        // only the sum is fixed.
        EXPECT_EQ(first.input + second.input, expected) << "cut at " << cut;
        EXPECT_TRUE(first.size_told || second.size_told) << "cut at " << cut;
        // The size belongs to whichever read completed the text frame, so it is taken from that
        // one.
        EXPECT_EQ((second.size_told ? second : first).size.columns, 100) << "cut at " << cut;
        EXPECT_FALSE(first.hang_up || second.hang_up) << "cut at " << cut;
    }
}

TEST_F(WebConnection, FragmentsArePutTogetherAndPingsAnswered) {
    open();
    // A message in three fragments with a ping between them (control frames
    // may come between a message's fragments).
    const std::string stream = client_frame(0x2, "ab", false) + client_frame(0x9, "hello") +
                               client_frame(0x0, "cd", false) + client_frame(0x0, "ef", true);
    const callers::WebTaken taken = take(stream);
    EXPECT_EQ(taken.input, "abcdef");
    const std::vector<Frame> frames = server_frames(out);
    // The pong is the only thing sent back: fragments are not acknowledged, and the ping's "hello"
    // does not get into the typing.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 0xa);
    EXPECT_EQ(frames[0].payload, "hello");
    EXPECT_FALSE(taken.hang_up);

    // A size told in fragments too.
    const callers::WebTaken told =
        take(client_frame(0x1, R"({"cols":8)", false) + client_frame(0x0, R"(0,"rows":25})"));
    EXPECT_TRUE(told.size_told);
    EXPECT_EQ(told.size.columns, 80);
    // Other text is not the caller's typing, nor a size.
    const callers::WebTaken other = take(client_frame(0x1, R"({"hello":1})"));
    EXPECT_EQ(other.input, "");
    EXPECT_FALSE(other.size_told);
    EXPECT_FALSE(other.hang_up);
}

TEST_F(WebConnection, AMessageTooLongClosesWith1009) {
    open();
    // Its fragments each short, together one byte past the limit.
    const std::string half(callers::longest_message / 2, 'x');
    const callers::WebTaken taken =
        take(client_frame(0x2, half, false) + client_frame(0x0, half + "x", true));
    // The first fragment was within the limit, yet none of it may reach the session once the
    // message is refused.
    EXPECT_EQ(taken.input, "");
    EXPECT_TRUE(taken.hang_up);
    const std::vector<Frame> frames = server_frames(out);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 0x8);
    EXPECT_EQ(close_code(frames[0]), 1009);

    // A frame that says it is longer is closed on at its first byte, not
    // kept until the rest comes.
    callers::init_web(page, {});
    open();
    const std::string too_long = client_frame(0x2, std::string(callers::longest_message + 1, 'z'));
    // The longest masked header is 2 + 8 + 4 = 14 bytes, so fifteen bytes hold the whole stated
    // length whichever form it takes, and almost none of the payload.
    EXPECT_TRUE(take(too_long.substr(0, 15)).hang_up);
    ASSERT_EQ(server_frames(out).size(), 1u);
    EXPECT_EQ(close_code(server_frames(out)[0]), 1009);

    // One just at the limit is the caller's.
    callers::init_web(page, {});
    open();
    // Together with the two cases above this fixes the limit as inclusive.
    const std::string longest(callers::longest_message, 'y');
    const callers::WebTaken whole = take(client_frame(0x2, longest));
    EXPECT_EQ(whole.input, longest);
    EXPECT_FALSE(whole.hang_up);
}

TEST_F(WebConnection, ABrokenFrameClosesTheConnection) {
    // A control frame the frame reader itself refuses (past 125 bytes, or
    // fragmented) is closed with no status; every other fault with 1002.
    const struct {
        std::string frames;
        // What close_code should give; 0 stands for a close frame with an empty payload.
        int code;
    } cases[] = {
        {client_frame(0x2, "q", true, false), 1002},  // not masked
        {client_frame(0x3, "q"), 1002},               // an opcode of no frame
        {client_frame(0x0, "q"), 1002},               // a continuation of nothing
        {client_frame(0x2, "a", false) + client_frame(0x2, "b"),
         1002},  // a new message mid-message
        {client_frame(0x9, std::string(126, 'p')), 0},
        {client_frame(0x9, "p", false), 0},
    };
    for (const auto& c : cases) {
        callers::init_web(page, {});
        open();
        // A good frame follows the broken one in the same read. Finding no input shows that
        // reading stopped at the fault and that an unfinished message's "a" was dropped with it.
        const callers::WebTaken taken = take(c.frames + client_frame(0x2, "after"));
        EXPECT_TRUE(taken.hang_up);
        EXPECT_EQ(taken.input, "");
        EXPECT_TRUE(callers::web_closed());
        const std::vector<Frame> frames = server_frames(out);
        // One frame only, the close: a refused ping must not be given a pong as well.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].opcode, 0x8);
        EXPECT_EQ(close_code(frames[0]), c.code) << testing::PrintToString(c.frames);
    }
}

TEST_F(WebConnection, ThePagesCloseIsAnsweredAndEndsTheCall) {
    open();
    const callers::WebTaken taken =
        take(client_frame(0x2, "k") + client_frame(0x8, close_payload(1001)));
    EXPECT_EQ(taken.input, "k");
    EXPECT_TRUE(taken.hang_up);
    EXPECT_TRUE(callers::web_closed());
    const std::vector<Frame> frames = server_frames(out);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 0x8);
    // Nothing goes out after the close.
    out.clear();
    callers::web_put("late", out);
    EXPECT_EQ(out, "");
}

TEST_F(WebConnection, QuitClosesWith1000AndWaitsForThePagesAnswer) {
    open();
    // When the server closes first, its close frame goes out at once but the connection stays
    // until the page's own close arrives.
    callers::web_begin_close(out);
    std::vector<Frame> frames = server_frames(out);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 0x8);
    EXPECT_EQ(close_code(frames[0]), 1000);
    EXPECT_FALSE(callers::web_closed()) << "closed before the page answered";

    // After the close, nothing more goes out, and keys still in flight are
    // not taken.
    out.clear();
    callers::web_put("screen", out);
    callers::web_tone(440, 50, out);
    // Asking for the close a second time must not send a second frame.
    callers::web_begin_close(out);
    EXPECT_EQ(out, "");
    const callers::WebTaken keys = take(client_frame(0x2, "x"));
    EXPECT_EQ(keys.input, "");
    EXPECT_FALSE(keys.hang_up);
    EXPECT_FALSE(callers::web_closed());

    // The page's close completes the exchange the server began, so it ends the connection and gets
    // no reply. take() emptied out just before, which lets the check below see that.
    const callers::WebTaken answered = take(client_frame(0x8, close_payload(1000)));
    EXPECT_TRUE(answered.hang_up);
    EXPECT_TRUE(callers::web_closed());
    EXPECT_EQ(out, "") << "the close was answered twice";
}

TEST_F(WebConnection, TheSessionsBytesAndTonesGoOutAsMessages) {
    // Nothing before the socket is open.
    callers::web_put("screen", out);
    EXPECT_EQ(out, "");
    open();
    out.clear();
    // Sizes chosen for the two longer length forms: 300 needs the two-byte field, and 70000, past
    // 65535, the eight-byte one.
    const std::string medium(300, 'm'), big(70000, 'b');
    // The last two bytes are not valid UTF-8, which a text message must be, so the session's
    // output has to travel as binary.
    callers::web_put(std::string("\x1b[2J\xcd\xff", 6), out);
    callers::web_tone(1193, 55, out);
    callers::web_put(medium, out);
    callers::web_put(big, out);
    const std::vector<Frame> frames = server_frames(out);
    // Each call makes one frame of its own, in the order of the calls, and even the 70000 bytes
    // are not split.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(frames[0].fin);
    EXPECT_EQ(frames[0].opcode, 0x2);
    EXPECT_EQ(frames[0].payload, std::string("\x1b[2J\xcd\xff", 6));
    EXPECT_EQ(frames[1].opcode, 0x1);
    EXPECT_EQ(frames[1].payload, R"({"tone":[1193,55]})");
    EXPECT_EQ(frames[2].payload, medium);
    EXPECT_EQ(frames[3].payload, big);
}

TEST_F(WebConnection, QuitBeforeTheSocketEndsTheConnection) {
    // A page has been served but no upgrade has taken place, so there is no WebSocket to send a
    // close frame on and no answer to wait for; the connection counts as closed straight away.
    take(page_request);
    out.clear();
    callers::web_begin_close(out);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(callers::web_closed());
}

// --- The page's files

TEST(WebPage, TheBuiltFolderHoldsEveryFileOfTheTable) {
    const callers::PageRead read = callers::read_page(TARNWELL_WEB_FOLDER);
    ASSERT_EQ(read.error, "");
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(read.page.contents.size(), callers::page_entries().size());
    for (size_t i = 0; i < read.page.contents.size(); ++i) {
        EXPECT_FALSE(read.page.contents[i].empty()) << callers::page_entries()[i].file_name;
    }
    // rfind with position 0 can match only at the very start, so this asks whether the first
    // entry, index.html, begins with its doctype.
    EXPECT_EQ(read.page.contents[0].rfind("<!DOCTYPE html>", 0), 0u);
    // Every file the page asks for is in the table.
    for (const callers::PageEntry& entry : callers::page_entries()) {
        const std::string name = entry.file_name;
        if (name != "index.html") {
            // The name must stand in index.html directly between double quotes, so a path in front
            // of it or single quotes around it would fail here.
            EXPECT_NE(read.page.contents[0].find('"' + name + '"'), std::string::npos)
                << "the page does not load " << name;
        }
    }

    // The path is joined by placing two literals side by side, so TARNWELL_WEB_FOLDER has to be
    // defined as a quoted string.
    const callers::PageRead missing = callers::read_page(TARNWELL_WEB_FOLDER "/no-such-folder");
    EXPECT_NE(missing.error.find("index.html"), std::string::npos);
    // A failed read hands back no contents at all, so a page with some of its files cannot be
    // mistaken for a usable one.
    EXPECT_TRUE(missing.page.contents.empty());
}

}  // namespace
