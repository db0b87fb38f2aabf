// rlogin's handshake and data stream, fed what a client (or anything at all)
// may send. The first byte picks where the rest is cut into reads. Checked:
// the reads give the same login, error, data and window sizes as the whole
// does; the handshake takes no byte past its own; no name is longer than
// its bound; data with no FF in it comes through as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/callers/rlogin.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "rlogin_fuzz: %s\n", what);
    std::abort();
}

struct Outcome {
    callers::RloginError error = callers::RloginError::none;
    bool done = false;
    std::string client, server, terminal;
    int speed = 0;
    size_t handshake_bytes = 0;
    std::string data;
    std::vector<size_t> resizes;  // where each fell in the data, and its four words
};

Outcome run(std::string_view bytes, uint8_t pattern) {
    Outcome o;
    callers::RloginHandshake handshake;
    callers::RloginStream stream;
    stream.window_asked = true;
    size_t at = 0;
    size_t step = 0;
    while (at < bytes.size()) {
        const size_t length = pattern == 0 ? bytes.size() : 1 + ((pattern >> (step++ % 8)) & 7);
        std::string_view piece = bytes.substr(at, length);
        at += piece.size();
        if (!handshake.done && handshake.error == callers::RloginError::none) {
            const size_t taken = callers::rlogin_handshake_feed(handshake, piece);
            if (taken > piece.size()) {
                fail("the handshake took more than it was given");
            }
            o.handshake_bytes += taken;
            piece.remove_prefix(taken);
        }
        if (handshake.error != callers::RloginError::none) {
            break;
        }
        if (!handshake.done) {
            continue;
        }
        const callers::RloginRead read = callers::rlogin_stream_feed(stream, piece);
        for (const callers::RloginResize& r : read.resizes) {
            if (r.at > read.data.size()) {
                fail("a resize after the read's data");
            }
            o.resizes.insert(o.resizes.end(), {o.data.size() + r.at, r.size.rows, r.size.columns,
                                               r.size.x_pixels, r.size.y_pixels});
        }
        o.data += read.data;
    }
    callers::rlogin_handshake_end(handshake);
    o.data += callers::rlogin_stream_end(stream);
    o.error = handshake.error;
    o.done = handshake.done;
    o.client = handshake.login.client_user;
    o.server = handshake.login.server_user;
    o.terminal = handshake.login.terminal;
    o.speed = handshake.login.speed;
    return o;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.error == b.error && a.done == b.done && a.client == b.client && a.server == b.server &&
           a.terminal == b.terminal && a.speed == b.speed &&
           a.handshake_bytes == b.handshake_bytes && a.data == b.data && a.resizes == b.resizes;
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = run(bytes, 0);
    if (!same(whole, run(bytes, data[0] == 0 ? 1 : data[0]))) {
        fail("reads cut otherwise read otherwise");
    }
    if (whole.done == (whole.error != callers::RloginError::none)) {
        fail("done and failed at once, or neither at the end");
    }
    for (const std::string* name : {&whole.client, &whole.server, &whole.terminal}) {
        if (name->size() > callers::rlogin_field_bytes) {
            fail("a name past its bound");
        }
    }
    if (whole.done) {
        const std::string_view rest = bytes.substr(whole.handshake_bytes);
        if (rest.find('\xff') == std::string_view::npos && whole.data != rest) {
            fail("data without FF did not come through as it is");
        }
        if (whole.terminal.empty()) {
            fail("a login without a terminal");
        }
    }
    return 0;
}
