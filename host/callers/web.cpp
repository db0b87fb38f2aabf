/*
 * Turns the bytes of one browser connection into answers and a caller's input, first as HTTP
 * requests and then as WebSocket frames. web_take drives both: while no socket exists it feeds
 * read_request and appends what answer_request or refuse_request builds, and once an answer
 * upgrades, the rest of the bytes go through wslay, whose callbacks pull from and push to the
 * module's one State. Frames leave through flush, which lends wslay the caller's output string for
 * the length of a send and decides whether the connection is over. init_web must come first, since
 * it resets that State, and a closed connection stays closed until it is called again.
 */
#include "host/callers/web.h"

#include <sys/types.h>  // wslay.h uses ssize_t without it

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include <nettle/base64.h>
#include <nettle/sha1.h>
#include <wslay/wslay.h>

namespace callers {
namespace {

// A pinned file is the same file for as long as its name is: a year, and
// the browser need not even ask again.
constexpr const char* pinned_caching = "public, max-age=31536000, immutable";
// The page and its script change with the program: asked again each visit.
constexpr const char* page_caching = "no-cache";

// The position in this table is also the index into Page::contents, so a reordered or added entry
// changes what the contents must hold. "/" and "/index.html" name the same file but each has its
// own slot.
constexpr std::array<PageEntry, 6> entries = {{
    {"/", "index.html", "text/html; charset=utf-8", false},
    {"/index.html", "index.html", "text/html; charset=utf-8", false},
    {"/tarnwell.js", "tarnwell.js", "text/javascript; charset=utf-8", false},
    {"/xterm-6.0.0.js", "xterm-6.0.0.js", "text/javascript; charset=utf-8", true},
    {"/xterm-6.0.0.css", "xterm-6.0.0.css", "text/css; charset=utf-8", true},
    {"/addon-image-0.9.0.js", "addon-image-0.9.0.js", "text/javascript; charset=utf-8", true},
}};

// ASCII letters only and independent of the locale; other bytes compare as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_text(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for `b` and would read past
    // a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// Gives a view into the same characters, so it is good only as long as they are. A string of
// nothing but spaces and tabs comes back empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// HTTP's token characters (RFC 9110, 5.6.2): a method's, a header name's.
bool token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), token_char);
}

// --- Reading a request

void read_request_line(RequestReader& reader, std::string_view line) {
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces are wanted. In "GET / HTTP/1.1" they stand at 3 and 5, so the target is
    // the one character at 4; a third space makes the line malformed.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        reader.state = Reading::malformed;
        return;
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    const bool target_good =
        !target.empty() && std::all_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) > ' ' && c != '\x7f';
        });
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length is tested before version[5] to version[7] are looked at, so a short version never
    // indexes past its end.
    if (!is_token(method) || !target_good || version.size() != 8 ||
        version.substr(0, 5) != "HTTP/" || !digit(version[5]) || version[6] != '.' ||
        !digit(version[7])) {
        reader.state = Reading::malformed;
        return;
    }
    // "HTTP/2.0" has the right form but the wrong major number, so it gets 505 where "HTTP/x.1"
    // gets 400.
    if (version[5] != '1') {
        reader.state = Reading::unknown_version;
        return;
    }
    reader.request.method = method;
    reader.request.target = target;
    // A later 1.x is answered as 1.1, the highest we speak.
    reader.request.minor_version = version[7] == '0' ? 0 : 1;
    // From here read_request hands its lines to read_header_line, and an overlong head counts as
    // 431 instead of 414.
    reader.in_headers = true;
}

void read_header_line(RequestReader& reader, std::string_view line) {
    // The empty line ends the head. It is also handled first so that line.front() below has a
    // character to look at.
    if (line.empty()) {
        reader.state = Reading::whole;
        return;
    }
    // A line folded onto the one before it is no longer taken (RFC 9112, 5.2).
    const size_t colon = line.find(':');
    if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos ||
        !is_token(line.substr(0, colon))) {
        reader.state = Reading::malformed;
        return;
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    const bool value_good = std::all_of(value.begin(), value.end(), [](char c) {
        return c == '\t' || (static_cast<unsigned char>(c) >= ' ' && c != '\x7f');
    });
    // A CR left inside the value fails here too, since read_request strips just the one before the
    // LF.
    if (!value_good) {
        reader.state = Reading::malformed;
        return;
    }
    // Tested before adding, so 64 headers pass and the 65th is refused; the empty line that ends
    // the head does not count.
    if (reader.request.headers.size() == most_headers) {
        reader.state = Reading::head_too_large;
        return;
    }
    // Both parts are copied into the request, because `line` is a view of reader.line, which
    // read_request clears right after this.
    reader.request.headers.emplace_back(line.substr(0, colon), value);
}

// --- Answering

// Whether any of the headers called `name` lists `token` (comma-separated,
// in any case).
bool lists_token(const Request& request, std::string_view name, std::string_view token) {
    for (const auto& [header, value] : request.headers) {
        if (!same_text(header, name)) {
            continue;
        }
        std::string_view rest = value;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            // With "keep-alive, Upgrade" the first round compares "keep-alive" and the second
            // "Upgrade" without its space. At the last item `comma` is npos and substr takes all
            // that is left.
            if (same_text(trimmed(rest.substr(0, comma)), token)) {
                return true;
            }
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

// header_of gives just the first value, so this is what tells a repeated Host or Sec-WebSocket-Key
// from a single one.
size_t count_of(const Request& request, std::string_view name) {
    return static_cast<size_t>(
        std::count_if(request.headers.begin(), request.headers.end(),
                      [&](const auto& h) { return same_text(h.first, name); }));
}

const char* reason_of(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 414:
            return "URI Too Long";
        case 426:
            return "Upgrade Required";
        case 431:
            return "Request Header Fields Too Large";
        // 505 falls here with no case of its own, so a new status needs a case or it would be sent
        // with 505's words.
        default:
            return "HTTP Version Not Supported";
    }
}

std::string status_line(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
}

// An answer that is not a file: its status said in a line of text.
// `extra` holds further header lines, each ended by CR LF.
Answer error_answer(int status, bool close, bool head, const std::string& extra = {}) {
    const std::string body = std::to_string(status) + " " + reason_of(status) + "\n";
    Answer answer;
    answer.close = close;
    answer.bytes = status_line(status) + "Content-Type: text/plain; charset=utf-8\r\n" +
                   "Content-Length: " + std::to_string(body.size()) + "\r\n" +
                   "Cache-Control: no-store\r\n" + extra + (close ? "Connection: close\r\n" : "") +
                   "\r\n";
    // A HEAD answer keeps the Content-Length of the body it leaves out, as for GET: "404 Not
    // Found" and its newline make 14.
    if (!head) {
        answer.bytes += body;
    }
    return answer;
}

// A Sec-WebSocket-Key: 16 bytes in base64, which is 24 characters ending
// in two pads.
bool key_good(std::string_view key) {
    if (key.size() != 24 || key.substr(22) != "==") {
        return false;
    }
    // Nettle's decoder passes over white space, so the 22 characters are held to the alphabet
    // before it sees them; a pad among them is refused here as well.
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (key.substr(0, 22).find_first_not_of(alphabet) != std::string_view::npos) {
        return false;
    }
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    std::array<uint8_t, BASE64_DECODE_LENGTH(24)> decoded{};
    // After the update this holds the number of bytes decoded, which has to be exactly 16; the
    // buffer is a little larger because the macro rounds up.
    size_t length = decoded.size();
    return base64_decode_update(&ctx, &length, decoded.data(), key.size(), key.data()) == 1 &&
           base64_decode_final(&ctx) == 1 && length == 16;
}

// The order of the checks picks the status: method (405), no WebSocket asked for (426), a faulty
// handshake (400), another version (426), a foreign origin (403). The first two may keep the
// connection for another request; the later refusals close it.
Answer answer_upgrade(const Request& request, const WebSettings& settings, bool keep_alive) {
    if (request.method != "GET") {
        return error_answer(405, !keep_alive, request.method == "HEAD", "Allow: GET\r\n");
    }
    if (!lists_token(request, "Upgrade", "websocket")) {
        return error_answer(426, !keep_alive, false,
                            "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n");
    }
    const auto version = header_of(request, "Sec-WebSocket-Version");
    const auto key = header_of(request, "Sec-WebSocket-Key");
    // `version` and `key` are dereferenced without a further test below, which rests on this
    // condition: !version returns, and a count of 1 means header_of found a key before key_good
    // looks at it.
    if (request.minor_version != 1 || !lists_token(request, "Connection", "upgrade") || !version ||
        count_of(request, "Sec-WebSocket-Key") != 1 || !key_good(*key)) {
        return error_answer(400, true, false);
    }
    if (*version != "13") {
        return error_answer(426, true, false, "Sec-WebSocket-Version: 13\r\n");
    }
    const auto origin = header_of(request, "Origin");
    // A request with no Origin header skips this check; one that is present but empty does not,
    // and is refused.
    if (origin && !origin_allowed(*origin, header_of(request, "Host").value_or(""), settings)) {
        return error_answer(403, true, false);
    }
    Answer answer;
    answer.upgrade = true;
    answer.bytes = status_line(101) + "Upgrade: websocket\r\nConnection: Upgrade\r\n" +
                   "Sec-WebSocket-Accept: " + websocket_accept(*key) + "\r\n\r\n";
    return answer;
}

// A host and port out of an authority ("bbs.example:8080", "[::1]:8080");
// the port is `default_port` where none is given.
bool split_authority(std::string_view authority, std::string_view& host, int& port,
                     int default_port) {
    // The last colon is a port's only if it comes after the last bracket. In "[::1]:8080" they
    // stand at 5 and 4, so the port is read; in "[::1]" the colon at 2 belongs to the address and
    // the default port stays.
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    host = authority;
    port = default_port;
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        const std::string_view digits = authority.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // The digits must be used up to the end: "a:80x" stops short at the x, and "a:" has no
        // number at all, so both fail.
        if (error != std::errc() || end != digits.data() + digits.size() || port < 1 ||
            port > 65535) {
            return false;
        }
    }
    // A slash, query, fragment or user part means this is more than a host and port.
    return !host.empty() && host.find_first_of("/?#@ ") == std::string_view::npos;
}

// --- The connection

struct State {
    Page page;  // until the WebSocket opens: nothing is served after it
    WebSettings settings;
    // Kept between calls of web_take, so a request cut across several reads carries on where it
    // stopped.
    RequestReader reader;
    wslay_event_context_ptr socket = nullptr;  // the WebSocket, once open
    bool closing = false;                      // our close is sent or queued
    // Nothing but init_web sets this back to false.
    bool closed = false;
    std::string_view pending;    // the browser's bytes not yet taken by the framing
    std::string* out = nullptr;  // where frames go, during a call
    WebTaken* taken = nullptr;   // where the caller's input goes, during a take
};

// The wslay callbacks reach this directly, which is why the context is made with a null user_data.
State state;

ssize_t on_recv(wslay_event_context_ptr socket, uint8_t* buf, size_t len, int /*flags*/,
                void* /*user_data*/) {
    if (state.pending.empty()) {
        // Running out of bytes is not a fault: this code makes wslay_event_recv return and keep a
        // half-read frame for the next call, where -1 alone would count as a failed read.
        wslay_event_set_error(socket, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    // wslay may ask for less than is pending; the rest stays in the view for its next call.
    const size_t n = std::min(len, state.pending.size());
    std::copy_n(state.pending.data(), n, buf);
    state.pending.remove_prefix(n);
    return static_cast<ssize_t>(n);
}

ssize_t on_send(wslay_event_context_ptr socket, const uint8_t* data, size_t len, int /*flags*/,
                void* /*user_data*/) {
    // Outside flush there is nowhere to write, so the frames stay queued in wslay until the next
    // flush.
    if (state.out == nullptr) {
        wslay_event_set_error(socket, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    state.out->append(reinterpret_cast<const char*>(data), len);
    return static_cast<ssize_t>(len);
}

void on_message(wslay_event_context_ptr /*socket*/, const wslay_event_on_msg_recv_arg* arg,
                void* /*user_data*/) {
    // Once our close has begun, what the page still sends is dropped. wslay reports pings, pongs
    // and closes here as well; they match neither opcode below, and wslay queues the replies
    // itself.
    if (state.taken == nullptr || state.closing) {
        return;
    }
    const std::string_view message(reinterpret_cast<const char*>(arg->msg), arg->msg_length);
    if (arg->opcode == WSLAY_BINARY_FRAME) {
        // Several messages in one read are joined in order, so the borders between them are lost.
        state.taken->input += message;
    } else if (arg->opcode == WSLAY_TEXT_FRAME) {
        if (const auto size = read_size_message(message)) {
            // A later size in the same read replaces an earlier one.
            state.taken->size_told = true;
            state.taken->size = *size;
        }
    }
}

void open_socket() {
    // The slots are positional: receive, send, mask, three for frames, then whole messages. A
    // server's frames go unmasked, so the mask slot can be null.
    const wslay_event_callbacks callbacks = {on_recv, on_send, nullptr,   nullptr,
                                             nullptr, nullptr, on_message};
    if (wslay_event_context_server_init(&state.socket, &callbacks, nullptr) != 0) {
        state.socket = nullptr;
        // Marking the connection closed is what stops web_take's loop when there is no socket to
        // go on with.
        state.closed = true;
        return;
    }
    wslay_event_config_set_max_recv_msg_length(state.socket, longest_message);
}

// Sends what the framing has queued into `out`, and notes whether the
// connection is over: both closes crossed, or ours sent after a fault that
// stopped the reading.
void flush(std::string& out) {
    if (state.socket == nullptr) {
        return;
    }
    state.out = &out;
    const int sent = wslay_event_send(state.socket);
    // Taken back at once, so no pointer to the caller's string outlives the call.
    state.out = nullptr;
    const bool done_reading = wslay_event_get_close_received(state.socket) != 0 ||
                              wslay_event_get_read_enabled(state.socket) == 0;
    // After web_begin_close our close is sent but reading is still enabled and no close has come,
    // so the connection stays up until the page answers. A failed send ends it straight away.
    if (sent != 0 || (wslay_event_get_close_sent(state.socket) != 0 && done_reading &&
                      wslay_event_want_write(state.socket) == 0)) {
        state.closed = true;
    }
}

void queue_message(uint8_t opcode, std::string_view bytes, std::string& out) {
    // Testing `closing` keeps data frames from following our close frame.
    if (state.socket == nullptr || state.closing || state.closed) {
        return;
    }
    const wslay_event_msg message = {opcode, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     bytes.size()};
    if (wslay_event_queue_msg(state.socket, &message) == 0) {
        flush(out);
    }
}

}  // namespace

std::span<const PageEntry> page_entries() {
    return entries;
}

// The view points into `request` and must not outlive it.
std::optional<std::string_view> header_of(const Request& request, std::string_view name) {
    for (const auto& [header, value] : request.headers) {
        if (same_text(header, name)) {
            return value;
        }
    }
    return std::nullopt;
}

size_t read_request(RequestReader& reader, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A reader that has already finished takes nothing more, so the caller must reset it
        // before the next request.
        if (reader.state != Reading::more) {
            return i;
        }
        // Every byte counts, line ends and skipped empty lines included: 8192 pass, and the next
        // one is refused before it is stored.
        if (++reader.head_length > longest_head) {
            reader.state = reader.in_headers ? Reading::head_too_large : Reading::line_too_long;
            return i + 1;
        }
        const char c = bytes[i];
        if (c != '\n') {
            reader.line += c;
            continue;
        }
        // Lines end in CR LF; a bare LF is taken as well (RFC 9112, 2.2).
        std::string_view line = reader.line;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (reader.in_headers) {
            read_header_line(reader, line);
        } else if (!line.empty()) {  // empty lines before the request are passed over
            read_request_line(reader, line);
        }
        reader.line.clear();
        // The count ends just after the LF that finished the request, which leaves the following
        // bytes, perhaps the first frames, to the caller.
        if (reader.state != Reading::more) {
            return i + 1;
        }
    }
    return bytes.size();
}

Answer answer_request(const Request& request, const Page& page, const WebSettings& settings) {
    const bool head = request.method == "HEAD";
    // HTTP/1.1 names its host exactly once (RFC 9112, 3.2).
    const size_t hosts = count_of(request, "Host");
    // HTTP/1.0 may leave Host out, but two of them are refused in either version.
    if ((request.minor_version == 1 && hosts != 1) || hosts > 1) {
        return error_answer(400, true, head);
    }
    // A body is not read: the connection cannot be read past it.
    const auto length = header_of(request, "Content-Length");
    // Any Transfer-Encoding counts as a body, and so does any Content-Length not written exactly
    // "0", even "00".
    const bool body =
        header_of(request, "Transfer-Encoding").has_value() || (length && *length != "0");
    // A body rules out keeping the connection, because its bytes would be taken for the next
    // request. Otherwise 1.1 stays open unless told to close, and 1.0 closes unless told to stay.
    const bool keep_alive =
        !body && (request.minor_version == 1 ? !lists_token(request, "Connection", "close")
                                             : lists_token(request, "Connection", "keep-alive"));
    const std::string_view target = request.target;
    if (target.empty() || target.front() != '/') {
        return error_answer(400, true, head);
    }
    // The query is cut off and the path is compared as sent, with no decoding and with case:
    // "/Index.html" is not found.
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == socket_path) {
        return answer_upgrade(request, settings, keep_alive);
    }
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const PageEntry& e) { return path == e.path; });
    // Looked at before the method, so a POST to an unknown path gets 404 and not 405.
    if (entry == entries.end()) {
        return error_answer(404, !keep_alive, head);
    }
    if (request.method != "GET" && !head) {
        return error_answer(405, !keep_alive, false, "Allow: GET, HEAD\r\n");
    }
    const auto index = static_cast<size_t>(entry - entries.begin());
    const std::string empty;
    // Should the page hold fewer contents than the table has entries, the answer is an empty file
    // instead of a read past the vector's end.
    const std::string& content = index < page.contents.size() ? page.contents[index] : empty;
    Answer answer;
    answer.close = !keep_alive;
    answer.bytes = status_line(200) + "Content-Type: " + entry->content_type + "\r\n" +
                   "Content-Length: " + std::to_string(content.size()) + "\r\n" +
                   "Cache-Control: " + (entry->pinned ? pinned_caching : page_caching) + "\r\n" +
                   "X-Content-Type-Options: nosniff\r\n" +
                   (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
    if (!head) {
        answer.bytes += content;
    }
    return answer;
}

// Each of these closes the connection, since where the next request would start is not known. The
// body is sent without regard to HEAD, as the method may not have been read.
Answer refuse_request(Reading state) {
    switch (state) {
        case Reading::line_too_long:
            return error_answer(414, true, false);
        case Reading::head_too_large:
            return error_answer(431, true, false);
        case Reading::unknown_version:
            return error_answer(505, true, false);
        default:
            return error_answer(400, true, false);
    }
}

std::string websocket_accept(std::string_view key) {
    constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    sha1_ctx ctx;
    sha1_init(&ctx);
    // The key is hashed as the text that was sent, not as the 16 bytes it stands for.
    sha1_update(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    sha1_update(&ctx, guid.size(), reinterpret_cast<const uint8_t*>(guid.data()));
    std::array<uint8_t, SHA1_DIGEST_SIZE> digest{};
    sha1_digest(&ctx, digest.size(), digest.data());
    // 20 bytes of digest make 28 characters; the raw encoder writes no terminating zero, so the
    // string's length is exact.
    std::string accept(BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE), '\0');
    base64_encode_raw(accept.data(), digest.size(), digest.data());
    return accept;
}

bool origin_allowed(std::string_view origin, std::string_view host, const WebSettings& settings) {
    // With an origin configured, the Host header plays no part in the decision.
    if (!settings.origin.empty()) {
        return same_text(origin, settings.origin);
    }
    int default_port = 0;
    // Asking for more than 7 characters means something must follow the scheme.
    if (origin.size() > 7 && same_text(origin.substr(0, 7), "http://")) {
        default_port = 80;
        origin.remove_prefix(7);
    } else if (origin.size() > 8 && same_text(origin.substr(0, 8), "https://")) {
        default_port = 443;
        origin.remove_prefix(8);
    } else {
        return false;  // "null" among them: a page of no site's
    }
    std::string_view origin_host, request_host;
    int origin_port = 0, request_port = 0;
    return split_authority(origin, origin_host, origin_port, default_port) &&
           split_authority(trimmed(host), request_host, request_port, default_port) &&
           same_text(origin_host, request_host) && origin_port == request_port;
}

std::optional<WindowSize> read_size_message(std::string_view text) {
    // A number from 1 to 999, no leading zero; the rest of `text` after it.
    const auto number = [](std::string_view& rest) -> std::optional<int> {
        size_t n = 0;
        // Up to four digits are counted so that "1000" gives 4 and is refused, instead of being
        // read as 100 with a 0 left over.
        while (n < rest.size() && n < 4 && rest[n] >= '0' && rest[n] <= '9') {
            ++n;
        }
        if (n == 0 || n > 3 || rest[0] == '0') {
            return std::nullopt;
        }
        int value = 0;
        std::from_chars(rest.data(), rest.data() + n, value);
        rest.remove_prefix(n);
        return value;
    };
    // Takes `word` off the front of `rest` if it is there, else leaves `rest` alone. From
    // {"cols":80,"rows":24} the steps leave 80,"rows":24} then ,"rows":24} then 24} and at last
    // the single brace.
    const auto literal = [](std::string_view& rest, std::string_view word) {
        if (rest.substr(0, word.size()) != word) {
            return false;
        }
        rest.remove_prefix(word.size());
        return true;
    };
    std::string_view rest = text;
    if (!literal(rest, "{\"cols\":")) {
        return std::nullopt;
    }
    const auto columns = number(rest);
    if (!columns || !literal(rest, ",\"rows\":")) {
        return std::nullopt;
    }
    const auto rows = number(rest);
    // What is left must be the brace alone, so anything after it, even a newline, refuses the
    // message.
    if (!rows || rest != "}") {
        return std::nullopt;
    }
    return WindowSize{*columns, *rows};
}

std::string tone_message(int frequency_hz, int length_ms) {
    // Negative numbers become 0: a frequency of -5 for 100 ms gives {"tone":[0,100]}.
    return "{\"tone\":[" + std::to_string(std::max(frequency_hz, 0)) + "," +
           std::to_string(std::max(length_ms, 0)) + "]}";
}

void init_web(Page page, const WebSettings& settings) {
    if (state.socket != nullptr) {
        // State has no destructor to free the context, so it must go before the reset below loses
        // the pointer.
        wslay_event_context_free(state.socket);
    }
    state = State{};
    state.page = std::move(page);
    state.settings = settings;
}

WebTaken web_take(std::string_view bytes, std::string& out) {
    WebTaken taken;
    const bool was_closed = state.closed;
    size_t answered = 0;
    while (!bytes.empty() && !state.closed) {
        if (state.socket != nullptr) {
            state.pending = bytes;
            // on_message writes into this local, so the pointer is set for the one call and
            // cleared after it; `pending` likewise views bytes that belong to the caller.
            state.taken = &taken;
            wslay_event_recv(state.socket);
            state.taken = nullptr;
            state.pending = {};
            bytes = {};
            // Receiving just queues the replies to pings and closes; this puts them into `out` in
            // the same call.
            flush(out);
            break;
        }
        // Requests sent ahead of their answers are answered a few a read:
        // a read full of them must not become hundreds of megabytes of
        // answers. Past those the connection closes; the client asks again.
        if (answered == most_answers_a_read) {
            state.closed = true;
            break;
        }
        bytes.remove_prefix(read_request(state.reader, bytes));
        // The read ended inside a request; the reader holds the part so far.
        if (state.reader.state == Reading::more) {
            break;
        }
        const Answer answer = state.reader.state == Reading::whole
                                  ? answer_request(state.reader.request, state.page, state.settings)
                                  : refuse_request(state.reader.state);
        // Without this reset read_request would take no more bytes. The answer is already built
        // and holds its own copy of the text.
        state.reader = RequestReader{};
        out += answer.bytes;
        ++answered;
        if (answer.upgrade) {
            taken.upgraded = true;
            // The loop goes on after this, so frames that came in the same read as the upgrade
            // request are handed to wslay in the next round.
            open_socket();
            // The page's files (xterm.js the most of them) are let go: the
            // session's process serves nothing more.
            state.page = Page{};
        } else if (answer.close) {
            state.closed = true;
        }
    }
    // Told once, by the call in which the connection ended. An end that comes in web_put, web_tone
    // or web_begin_close is seen through web_closed instead.
    taken.hang_up = state.closed && !was_closed;
    return taken;
}

void web_put(std::string_view session, std::string& out) {
    queue_message(WSLAY_BINARY_FRAME, session, out);
}

void web_tone(int frequency_hz, int length_ms, std::string& out) {
    // The text opcode is what lets the page tell a tone from the session's binary bytes.
    queue_message(WSLAY_TEXT_FRAME, tone_message(frequency_hz, length_ms), out);
}

void web_begin_close(std::string& out) {
    if (state.socket == nullptr) {
        state.closed = true;
        return;
    }
    if (state.closing || state.closed) {
        return;
    }
    // Set before the flush and kept, so a second call does nothing and neither data nor input
    // passes from here on.
    state.closing = true;
    wslay_event_queue_close(state.socket, WSLAY_CODE_NORMAL_CLOSURE, nullptr, 0);
    flush(out);
}

bool web_closed() {
    return state.closed;
}

bool web_open() {
    // Still true after web_begin_close while the page's answer is awaited, though web_put no
    // longer sends anything then.
    return state.socket != nullptr && !state.closed;
}

}  // namespace callers
