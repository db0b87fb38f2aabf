// A caller from a web browser: the page's few files over HTTP/1.1, then the
// session over a WebSocket (RFC 6455) on the same connection. No I/O: the
// host reads and writes the socket and hands the bytes through here, as it
// does for telnet.
//
// The connection starts in HTTP. Each request is read whole (its request
// line and headers, at most longest_head bytes and most_headers headers),
// however the bytes are cut, and answered from the page's fixed table: a
// request's path only ever selects an entry of that table. GET and HEAD are
// served; the connection stays open for the next request unless the client
// asked it closed (HTTP/1.0 without keep-alive, Connection: close) or the
// request was one we cannot read past (malformed, too large, with a body).
// Requests sent ahead of their answers are answered most_answers_a_read from
// one read; with more in it the connection closes after those (a client asks
// again for what was not answered).
//
// A GET of socket_path that asks for a WebSocket (HTTP/1.1, Upgrade:
// websocket, Connection naming upgrade, Sec-WebSocket-Version 13, a
// Sec-WebSocket-Key of 16 bytes in base64) and comes from our own page (an
// Origin whose host is the request's Host, or the configured origin; none at
// all from a client that is no browser) is switched to the WebSocket; from
// then on the connection is the caller's session:
// - every binary message from the page is the caller's bytes (keys, the
//   mouse), in order;
// - a text message is one of the page's control messages, strictly
//   `{"cols":C,"rows":R}` (no spaces, whole numbers 1 to 999) for the
//   terminal's size; any other text is left unread;
// - the session's bytes go to the page as binary messages, and each tone as
//   a text message `{"tone":[HZ,MS]}` (whole numbers: the frequency and the
//   length; 0 Hz silences the tone sounding), which the page plays as it
//   arrives;
// - pings are answered, fragmented messages put together, and a message
//   longer than longest_message closes the connection with 1009; a broken
//   frame closes it with 1002 (a control frame too long or in fragments
//   with no status: the frame reader refuses it before it is read);
// - the page's close is answered and ends the call; our own (Quit) is begun
//   with web_begin_close (1000) and is over when the page has answered it,
//   or when the host stops waiting for that.
//
// One connection a process: the state is the module's, and init_web starts
// it afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/callers/protocol.h"

namespace callers {

// The limits of what a client may send before we stop reading it.
constexpr size_t longest_head = 8192;      // a request's line and headers, each line's end included
constexpr size_t most_headers = 64;        // header lines in one request
constexpr size_t longest_message = 65536;  // one WebSocket message, put together
constexpr size_t most_answers_a_read = 4;  // requests answered from one read; more close
constexpr const char* socket_path = "/session";

// --- The page's files

// One entry of the page's table: what a browser asks for, the file it is
// read from (in the page's folder), and how it is served. A pinned file's
// name carries its version, so a browser may keep it for a year; the page
// and its script are checked on every visit.
struct PageEntry {
    const char* path;       // the request's path ("/", "/xterm-6.0.0.js")
    const char* file_name;  // the file in the page's folder
    const char* content_type;
    bool pinned;
};

// The table, in a fixed order.
std::span<const PageEntry> page_entries();

// The files' contents, one for each entry in the table's order.
struct Page {
    std::vector<std::string> contents;
};

// Reads each entry's file from `folder` by its fixed name. Empty `error`
// when all are read; else the one line that says which could not be.
struct PageRead {
    Page page;
    std::string error;
};
PageRead read_page(const std::string& folder);

// --- HTTP requests

struct Request {
    std::string method;
    std::string target;                                        // as sent
    int minor_version = 1;                                     // HTTP/1.x
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
};

// The first value of a header, by its name in any case; nullopt when absent.
std::optional<std::string_view> header_of(const Request& request, std::string_view name);

// Where reading a request stands.
enum class Reading : uint8_t {
    more,             // not yet whole: hand in more bytes
    whole,            // the request is read
    malformed,        // 400
    line_too_long,    // the request line alone is past longest_head: 414
    head_too_large,   // the headers are past longest_head or most_headers: 431
    unknown_version,  // not HTTP/1.0 or 1.1: 505
};

// Reads one request incrementally. Hand each read's bytes to
// read_request; it takes bytes up to the request's end and says how many
// it took, so what follows (the next request, or the WebSocket's first
// frames) stays with the caller. Past an answer other than `more`, reset it
// with `RequestReader{}` for the next request.
struct RequestReader {
    Reading state = Reading::more;
    Request request;
    std::string line;        // the line being read
    size_t head_length = 0;  // bytes of the head read so far
    bool in_headers = false;
};
size_t read_request(RequestReader& reader, std::string_view bytes);

// --- Answers

struct WebSettings {
    std::string origin;  // the one origin taken ("https://bbs.example"); empty: the Host's own
};

// What a request is answered with.
struct Answer {
    std::string bytes;     // the response, to be sent
    bool upgrade = false;  // a 101: the WebSocket begins after these bytes
    bool close = false;    // close the connection once they are sent
};

// The answer to a request that was read whole, from the page's table.
Answer answer_request(const Request& request, const Page& page, const WebSettings& settings);

// The answer to a request that could not be read (a state past `more` but
// not `whole`).
Answer refuse_request(Reading state);

// The Sec-WebSocket-Accept for a key: base64 of the SHA-1 of the key and
// RFC 6455's GUID.
std::string websocket_accept(std::string_view key);

// Whether a browser's Origin header names the origin taken: the
// configured one if given (compared whole, in any case), else one whose
// host and port are the request's Host (an absent port the scheme's own).
bool origin_allowed(std::string_view origin, std::string_view host, const WebSettings& settings);

// The terminal's size from a control message, or nullopt if the text is
// not one (exactly `{"cols":C,"rows":R}`, C and R from 1 to 999, no
// leading zeros).
std::optional<WindowSize> read_size_message(std::string_view text);

// The text message that plays a tone.
std::string tone_message(int frequency_hz, int length_ms);

// --- The connection

// Starts a new connection: the state is reset. The page is kept until the
// WebSocket opens, then let go.
void init_web(Page page, const WebSettings& settings);

// What one read from the browser gave.
struct WebTaken {
    std::string input;       // the caller's bytes, in order
    bool upgraded = false;   // the WebSocket opened in this read: the session starts
    bool size_told = false;  // a size message came
    WindowSize size;         // the last size told
    bool hang_up = false;    // the connection is over: send `out`, then end the call
};

// Takes bytes as they came from the browser (any cut of the stream).
// Responses, answers to pings and closes are appended to `out`, to be sent.
WebTaken web_take(std::string_view bytes, std::string& out);

// Appends the frame that carries the session's bytes to `out`; nothing
// before the WebSocket is open or once its close has begun.
void web_put(std::string_view session, std::string& out);

// Appends the message that plays a tone to `out`; as web_put.
void web_tone(int frequency_hz, int length_ms, std::string& out);

// Begins our close (Quit): the close frame with 1000 is appended to `out`;
// nothing more is put on the connection after it. Before the WebSocket is
// open there is nothing to say: the connection is simply over.
void web_begin_close(std::string& out);

// Whether the connection is over: both closes have crossed, a broken
// connection was closed, or the HTTP side is done.
bool web_closed();

// Whether the WebSocket is open (the session is on it).
bool web_open();

}  // namespace callers
