#include "tests/support/web_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace support {

std::string websocket_frame(int opcode, std::string_view payload, bool fin) {
    std::string f;
    f += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const size_t n = payload.size();
    if (n < 126) {
        f += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n & 0xFF);
    } else {
        f += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            f += static_cast<char>((n >> shift) & 0xFF);
        }
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    f.append(mask, 4);
    for (size_t i = 0; i < n; ++i) {
        f += static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    return f;
}

std::string websocket_key() {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::random_device random;
    uint8_t bytes[18] = {};  // 16, and two of zeros to make whole groups of three
    for (int i = 0; i < 16; ++i) {
        bytes[i] = static_cast<uint8_t>(random());
    }
    std::string key;
    for (int i = 0; i < 18; i += 3) {
        const uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            key += digits[(group >> shift) & 0x3F];
        }
    }
    key.resize(22);
    return key + "==";
}

std::string websocket_upgrade(std::string_view host, std::string_view key, std::string_view extra) {
    std::string request = "GET /session HTTP/1.1\r\nHost: ";
    request += host;
    request +=
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: ";
    request += key;
    request += "\r\n";
    request += extra;
    return request + "\r\n";
}

void WebClient::send(std::string_view bytes) const {
    size_t at = 0;
    while (at < bytes.size()) {
        // No SIGPIPE where the server has closed first (a frame too long
        // is refused before it is read): what it said is read on.
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        at += static_cast<size_t>(n);
    }
}

void WebClient::parse() {
    while (!upgraded && !pending.empty()) {
        const size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
            return;
        }
        head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        if (head.starts_with("HTTP/1.1 101")) {
            upgraded = true;
            break;
        }
        const size_t length_at = head.find("Content-Length: ");
        const size_t length =
            length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 16));
        if (pending.size() < length) {
            pending.insert(0, head);
            head.clear();
            return;
        }
        bodies.push_back(pending.substr(0, length));
        pending.erase(0, length);
    }
    while (upgraded && pending.size() >= 2) {
        const auto b = [&](size_t i) { return static_cast<uint8_t>(pending[i]); };
        if ((b(1) & 0x80) != 0 && fault.empty()) {
            fault = "a masked frame from the server";
        }
        size_t length = b(1) & 0x7F, at = 2;
        if (length == 126) {
            if (pending.size() < 4) {
                return;
            }
            length = b(2) << 8 | b(3);
            at = 4;
        } else if (length == 127) {
            if (pending.size() < 10) {
                return;
            }
            length = 0;
            for (size_t i = 2; i < 10; ++i) {
                length = length << 8 | b(i);
            }
            at = 10;
        }
        at += (b(1) & 0x80) != 0 ? 4 : 0;
        if (pending.size() < at + length) {
            return;
        }
        if ((b(0) & 0x80) == 0 && fault.empty()) {
            fault = "a message in fragments from the server";
        }
        WebFrame frame{b(0) & 0x0F, pending.substr(at, length)};
        pending.erase(0, at + length);
        if (frame.opcode == 2) {
            session_bytes += frame.payload.size();
            if (on_session) {
                on_session(frame.payload);
            }
        } else if (frame.opcode == 1) {
            texts.push_back(frame.payload);
        } else if (frame.opcode == 8 && frame.payload.size() >= 2) {
            close_code = static_cast<uint8_t>(frame.payload[0]) << 8 |
                         static_cast<uint8_t>(frame.payload[1]);
        }
        if (keep_frames) {
            frames.push_back(std::move(frame));
        }
    }
}

void WebClient::pump(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) {
        return;
    }
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
        closed = true;
        return;
    }
    pending.append(buf, static_cast<size_t>(n));
    parse();
}

}  // namespace support
