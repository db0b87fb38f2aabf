// The PROXY protocol's header, fed anything a connection may start with.
// The first byte picks where the rest is cut into reads. Checked: the reads
// give the same error, source and data as the whole does; a header is
// taken only to its end (version 1 within 107 bytes); a source named is an
// address in its text form, and none is named where the header failed.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/callers/proxy.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "proxy_fuzz: %s\n", what);
    std::abort();
}

struct Outcome {
    callers::ProxyError error = callers::ProxyError::none;
    bool done = false;
    callers::ProxySource source;
    size_t header_bytes = 0;
    std::string data;
};

Outcome run(std::string_view bytes, uint8_t pattern) {
    Outcome o;
    callers::ProxyHeader header;
    size_t at = 0;
    size_t step = 0;
    while (at < bytes.size()) {
        const size_t length = pattern == 0 ? bytes.size() : 1 + ((pattern >> (step++ % 8)) & 7);
        std::string_view piece = bytes.substr(at, length);
        at += piece.size();
        if (!header.done && header.error == callers::ProxyError::none) {
            const size_t taken = callers::proxy_header_feed(header, piece);
            if (taken > piece.size()) {
                fail("the header took more than it was given");
            }
            o.header_bytes += taken;
            piece.remove_prefix(taken);
        }
        if (header.error != callers::ProxyError::none) {
            break;
        }
        if (header.done) {
            o.data += piece;
        }
    }
    callers::proxy_header_end(header);
    o.error = header.error;
    o.done = header.done;
    o.source = header.source;
    return o;
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = run(bytes, 0);
    const Outcome cut = run(bytes, data[0] == 0 ? 1 : data[0]);
    if (cut.error != whole.error || cut.done != whole.done || cut.data != whole.data ||
        cut.header_bytes != whole.header_bytes || cut.source.known != whole.source.known ||
        cut.source.address != whole.source.address || cut.source.port != whole.source.port) {
        fail("reads cut otherwise read otherwise");
    }
    if (whole.done == (whole.error != callers::ProxyError::none)) {
        fail("done and failed at once, or neither at the end");
    }
    if (whole.done && whole.source.version == 1 && whole.header_bytes > 107) {
        fail("a version 1 line past 107 bytes");
    }
    if (whole.done && whole.data != bytes.substr(whole.header_bytes)) {
        fail("the caller's bytes after the header are not as they came");
    }
    if (!whole.done && whole.source.known) {
        fail("a source named by a header that failed");
    }
    if (whole.source.known) {
        unsigned char address[16];
        if (inet_pton(AF_INET, whole.source.address.c_str(), address) != 1 &&
            inet_pton(AF_INET6, whole.source.address.c_str(), address) != 1) {
            fail("a source that is no address");
        }
    }
    return 0;
}
