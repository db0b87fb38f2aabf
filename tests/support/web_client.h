// A browser's side of a web caller, for the tests and the benchmarks: the
// HTTP answers read whole (a head, then a body as its Content-Length says),
// then the WebSocket's frames (RFC 6455) as the server sends them, and
// frames to send masked as a browser's are. No I/O but the reads and
// writes of the descriptor it is handed.
//
// What a browser would refuse of the server's frames (a masked frame, a
// message in fragments) is kept as a fault, and the reading goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// A client's frame: final or not, masked with a fixed key (the server must
// unmask whatever the key is).
std::string websocket_frame(int opcode, std::string_view payload, bool fin = true);

// A Sec-WebSocket-Key as a browser makes one: 16 random bytes in base64.
std::string websocket_key();

// The upgrade request for /session, with the headers in extra (each ending
// in CRLF) before the blank line.
std::string websocket_upgrade(std::string_view host, std::string_view key,
                              std::string_view extra = "");

struct WebFrame {
    int opcode = 0;
    std::string payload;
};

struct WebClient {
    int fd = -1;
    std::string pending;
    std::string head;                 // the last HTTP response's head, once whole
    std::vector<std::string> bodies;  // the bodies of the answers before the upgrade
    bool upgraded = false;
    bool closed = false;           // the connection ended
    std::vector<WebFrame> frames;  // every frame, unless keep_frames is off
    bool keep_frames = true;
    std::vector<std::string> texts;  // the text messages, in order
    std::optional<int> close_code;   // from the server's close frame
    uint64_t session_bytes = 0;      // the binary messages' payloads, all together
    std::function<void(std::string_view)> on_session;  // each binary message's payload
    std::string fault;                                 // the first thing a browser would refuse

    void send(std::string_view bytes) const;
    void send_keys(std::string_view keys) const { send(websocket_frame(2, keys)); }
    // Takes what the pending bytes hold whole.
    void parse();
    // One read, waiting up to timeout_ms for it; parsed.
    void pump(int timeout_ms);
};

}  // namespace support
