// A browser's connection, fed what a browser (or anything at all) may send:
// requests of any bytes, then WebSocket frames, the stream cut anywhere into
// reads.
//
// The first byte picks the form, the second the pattern of the cuts:
// - 0: the rest as it comes, from the connection's start (HTTP);
// - 1: the rest as frames, after an upgrade that is taken;
// - 2: the rest as a list of items turned into well-made masked frames from
//   the page (binary messages whole or in fragments, pings between them,
//   size messages, other text), whose caller's bytes are known.
// Checked, in every form:
// - the stream taken whole and taken in cuts gives the same caller's bytes,
//   the same bytes back (but for the pongs, and the status a close gives)
//   and the same end; or the two part only where one of them ends (a read
//   holding more requests than one read's answers, a broken close frame
//   failed before it is whole), the other having said all it did;
// - every request the reader finished reads the same however it is cut, and
//   its answer is a whole response (a status line, headers, the body its
//   Content-Length gives);
// - once the WebSocket is open, what goes back is whole frames, unmasked,
//   and after a close frame nothing more;
// - in the built form, the caller's bytes are exactly the binary messages'.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/reader.h"
#include "host/callers/web.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "web_fuzz: %s\n", what);
    std::abort();
}

const std::string upgrade =
    "GET /session HTTP/1.1\r\nHost: bbs.example\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\nOrigin: http://bbs.example\r\n\r\n";

std::string masked_frame(Reader& r, uint8_t opcode, bool fin, const std::string& payload) {
    std::string frame;
    frame += static_cast<char>((fin ? 0x80 : 0) | opcode);
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xff);
    }
    char mask[4];
    for (char& m : mask) {
        m = static_cast<char>(r.next());
        frame += m;
    }
    for (size_t i = 0; i < payload.size(); ++i) {
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    return frame;
}

// The page's frames built from the items, and the caller's bytes in them.
void build(Reader& r, std::string& stream, std::string& expected) {
    while (r.more()) {
        switch (r.next() % 4) {
            case 0: {  // a binary message, in one to three fragments
                const int fragments = 1 + r.next() % 3;
                for (int f = 0; f < fragments; ++f) {
                    std::string payload;
                    const int length = r.next() % 200;
                    for (int i = 0; i < length; ++i) {
                        payload += static_cast<char>(r.next());
                    }
                    expected += payload;
                    stream += masked_frame(r, f == 0 ? 0x2 : 0x0, f == fragments - 1, payload);
                    if (r.next() % 4 == 0 && f < fragments - 1) {
                        stream += masked_frame(r, 0x9, true, "ping");
                    }
                }
                break;
            }
            case 1:
                stream += masked_frame(r, 0x9, true, std::string(r.next() % 126, 'p'));
                break;
            case 2:
                stream += masked_frame(
                    r, 0x1, true, "{\"cols\":" + std::to_string(1 + r.next()) + ",\"rows\":25}");
                break;
            default:
                stream += masked_frame(r, 0x1, true, "{\"other\":1}");
                break;
        }
    }
}

// Whether bytes are a whole HTTP response.
bool whole_response(std::string_view bytes) {
    const size_t end = bytes.find("\r\n\r\n");
    if (bytes.substr(0, 9) != "HTTP/1.1 " || end == std::string_view::npos) {
        return false;
    }
    const std::string_view head = bytes.substr(0, end);
    const size_t at = head.find("\r\nContent-Length: ");
    if (at == std::string_view::npos) {
        return head.substr(9, 3) == "101" && bytes.size() == end + 4;
    }
    const size_t length = std::strtoul(std::string(head.substr(at + 18)).c_str(), nullptr, 10);
    const bool head_request = bytes.size() == end + 4;
    return head_request || bytes.size() == end + 4 + length;
}

// Whether a server's bytes are whole unmasked frames, nothing after a close.
bool whole_frames(std::string_view bytes) {
    size_t at = 0;
    bool closed = false;
    while (at < bytes.size()) {
        if (closed || at + 2 > bytes.size()) {
            return false;
        }
        const auto b0 = static_cast<uint8_t>(bytes[at]), b1 = static_cast<uint8_t>(bytes[at + 1]);
        if ((b1 & 0x80) != 0) {
            return false;
        }
        uint64_t length = b1 & 0x7f;
        at += 2;
        const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (at + extra > bytes.size()) {
            return false;
        }
        if (extra > 0) {
            length = 0;
            for (int i = 0; i < extra; ++i) {
                length = length << 8 | static_cast<uint8_t>(bytes[at++]);
            }
        }
        if (length > bytes.size() - at) {
            return false;
        }
        at += length;
        closed = (b0 & 0x0f) == 0x8;
    }
    return true;
}

// The bytes back as compared between runs. The pongs are left out: a ping
// answered in the read that also breaks the connection may go unanswered
// (the close goes first and ends the sending), where reads cut between them
// answer it first. A close is kept without its status: for a frame broken
// more ways than one (a close with a bad code and a reason not in UTF-8, say)
// the frame reader names whichever fault the reads reach first, and it
// checks a close's reason only when the reason comes in one read with it.
// The bytes are whole frames after `upgrade_end`.
std::string comparable(std::string_view out, size_t upgrade_end) {
    if (upgrade_end == std::string_view::npos) {
        return std::string(out);
    }
    std::string kept(out.substr(0, upgrade_end));
    size_t at = upgrade_end;
    while (at < out.size()) {
        const size_t start = at;
        uint64_t length = static_cast<uint8_t>(out[at + 1]) & 0x7f;
        at += 2;
        const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (extra > 0) {
            length = 0;
            for (int i = 0; i < extra; ++i) {
                length = length << 8 | static_cast<uint8_t>(out[at++]);
            }
        }
        at += length;
        const int opcode = static_cast<uint8_t>(out[start]) & 0x0f;
        if (opcode == 0x8) {
            kept += "(close)";
        } else if (opcode != 0xa) {
            kept += out.substr(start, at - start);
        }
    }
    return kept;
}

struct Run {
    std::string input, out;
    bool closed = false;
    size_t upgrade_end = std::string::npos;  // where the 101 ends in `out`
};

Run run(const callers::Page& page, std::string_view stream, const std::vector<size_t>& cuts) {
    callers::init_web(page, {});
    Run result;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (const size_t end : ends) {
        if (end < from) {
            continue;
        }
        const callers::WebTaken taken =
            callers::web_take(stream.substr(from, end - from), result.out);
        result.input += taken.input;
        if (taken.upgraded) {
            result.upgrade_end = result.out.find("\r\n\r\n", result.out.rfind("HTTP/1.1 101")) + 4;
        }
        from = end;
    }
    result.closed = callers::web_closed();
    return result;
}

// Each request in the stream read whole and in cuts: the same; its answer whole.
void check_requests(const callers::Page& page, std::string_view stream, uint8_t pattern) {
    while (!stream.empty()) {
        callers::RequestReader whole;
        const size_t taken = callers::read_request(whole, stream);
        callers::RequestReader cut;
        size_t cut_taken = 0;
        for (size_t i = 0; cut.state == callers::Reading::more && i < stream.size();) {
            const size_t n = 1 + (pattern >> (i % 8) & 7);
            cut_taken +=
                callers::read_request(cut, stream.substr(i, std::min(n, stream.size() - i)));
            i += n;
        }
        if (whole.state != cut.state ||
            (whole.state != callers::Reading::more && taken != cut_taken) ||
            whole.request.headers != cut.request.headers ||
            whole.request.target != cut.request.target) {
            fail("a request reads differently when cut");
        }
        if (whole.state == callers::Reading::more) {
            return;
        }
        const callers::Answer answer = whole.state == callers::Reading::whole
                                           ? callers::answer_request(whole.request, page, {})
                                           : callers::refuse_request(whole.state);
        if (!whole_response(answer.bytes)) {
            fail("an answer is not a whole response");
        }
        if (answer.close || answer.upgrade) {
            return;
        }
        stream.remove_prefix(taken);
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    static const callers::Page page = [] {
        callers::Page p;
        for (const callers::PageEntry& entry : callers::page_entries()) {
            p.contents.emplace_back(entry.file_name);
        }
        return p;
    }();
    const int form = data[0] % 3;
    const uint8_t pattern = data[1];
    Reader r{data + 2, size - 2};
    std::string stream, expected;
    if (form == 0) {
        stream.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
        check_requests(page, stream, pattern);
    } else if (form == 1) {
        stream = upgrade;
        stream.append(reinterpret_cast<const char*>(data) + 2, size - 2);
    } else {
        stream = upgrade;
        build(r, stream, expected);
    }

    std::vector<size_t> cuts;
    for (size_t i = 0; i < stream.size(); ++i) {
        if ((pattern >> (i % 8) & 1) != 0) {
            cuts.push_back(i);
        }
    }
    const Run whole = run(page, stream, {});
    const Run cut = run(page, stream, cuts);
    if (form != 0 && whole.upgrade_end == std::string::npos) {
        fail("the upgrade was not taken");
    }
    for (const Run* r : {&whole, &cut}) {
        const std::string_view back = r->out;
        if (r->upgrade_end != std::string::npos && !whole_frames(back.substr(r->upgrade_end))) {
            fail("what goes back on the socket is not whole frames");
        }
    }
    // The runs may part where one of them ends, the one that goes on having
    // said all the other did: requests sent ahead are answered a few a read,
    // so a read that holds more closes where reads of fewer go on; and a
    // close frame whose reason is not UTF-8 is failed as soon as its bytes so
    // far show it when they come in one read, else once it is whole.
    const std::string whole_back = comparable(whole.out, whole.upgrade_end);
    const std::string cut_back = comparable(cut.out, cut.upgrade_end);
    const bool whole_shorter = whole_back.size() <= cut_back.size();
    const Run& shorter = whole_shorter ? whole : cut;
    const std::string& shorter_back = whole_shorter ? whole_back : cut_back;
    const Run& longer = whole_shorter ? cut : whole;
    const std::string& longer_back = whole_shorter ? cut_back : whole_back;
    const bool same =
        whole.input == cut.input && whole_back == cut_back && whole.closed == cut.closed;
    if (!same && !((shorter.closed || longer.closed) && longer_back.starts_with(shorter_back) &&
                   longer.input.starts_with(shorter.input))) {
        fail("the connection goes differently when its stream is cut");
    }
    if (form == 2 && (whole.input != expected || whole.closed)) {
        fail("the caller's bytes are not the binary messages'");
    }
    return 0;
}
