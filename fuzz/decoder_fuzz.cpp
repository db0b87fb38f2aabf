// The terminal input decoder on whatever a terminal (or a line noise, or a
// paste) may send, in chunks that arrive at random times, and its events on
// into the emulated keyboard and mouse as the terminal host hands them over.
//
// Each input is a list of chunks: a length byte, a delay byte (its top bit
// picks milliseconds over microseconds, so lone-Esc and broken-sequence
// timeouts both come up), then the chunk's bytes. Checked:
// - the pending bytes never outgrow the longest sequence;
// - every event was paid for by at least one byte; a reply's text is short,
//   and what the host makes of it is a cursor style it can send back;
// - the deadline is never past the incomplete-sequence timeout;
// - once time has passed every deadline, no byte is left pending and the
//   next key is read as itself;
// - the same bytes split anywhere and arriving at one instant give the same
//   events as in one piece.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/machine.h"
#include "host/terminal/answers.h"
#include "host/terminal/decoder.h"
#include "host/terminal/mouse.h"

namespace {

using terminal::InputEvent;

// A sequence is dropped beyond 48 bytes; a UTF-8 character takes 4.
constexpr size_t pending_limit = 64;

void fail(const char* what) {
    std::fprintf(stderr, "decoder_fuzz: %s\n", what);
    std::abort();
}

bool same(const InputEvent& a, const InputEvent& b) {
    return a.kind == b.kind && a.character == b.character && a.scan_code == b.scan_code &&
           a.mouse.action == b.mouse.action && a.mouse.button == b.mouse.button &&
           a.mouse.column == b.mouse.column && a.mouse.row == b.mouse.row && a.text == b.text;
}

bool same(const std::vector<InputEvent>& a, const std::vector<InputEvent>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// As the terminal host does: keys into the keyboard buffer (emptied when full,
// as the program would read it), the mouse through the relative tracker.
void hand_over(const std::vector<InputEvent>& events, terminal::MouseTracker& tracker) {
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::key:
                if (e.character == 0 && e.scan_code == 0) {
                    fail("a key with neither character nor scan code");
                }
                if (!console::keyboard_put_key(e.character, e.scan_code)) {
                    console::keyboard_clear();
                }
                break;
            case InputEvent::Kind::suspend:
                break;
            case InputEvent::Kind::device_attributes:
            case InputEvent::Kind::status_string:
            case InputEvent::Kind::application_string:
            case InputEvent::Kind::cell_size:
            case InputEvent::Kind::cursor_position:
            case InputEvent::Kind::mode_report: {
                if (e.text.size() > 256) {
                    fail("a reply longer than any answer");
                }
                terminal::Answers answers;
                terminal::note_answer(e, answers);
                if (answers.cursor_style < -1 || answers.cursor_style > 6) {
                    fail("a cursor style DECSCUSR does not have");
                }
                if (answers.cell_width < 0 || answers.cell_height < 0) {
                    fail("a cell of negative size");
                }
                if (answers.cursor_column < 0) {
                    fail("a cursor left of the first column");
                }
                break;
            }
            case InputEvent::Kind::break_key:
                console::press_break();
                break;
            case InputEvent::Kind::mouse: {
                terminal::MouseChange m = terminal::track_mouse(tracker, e.mouse);
                console::mouse_move(m.dx_pixels, m.dy_pixels);
                if (m.buttons_changed) {
                    console::mouse_set_buttons(m.left, m.right);
                }
                break;
            }
        }
    }
}

}  // namespace

// libFuzzer's entry point, by the name libFuzzer calls.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    struct Chunk {
        std::string bytes;
        int64_t delay_us;
    };
    std::vector<Chunk> chunks;
    for (size_t at = 0; at + 2 <= size;) {
        size_t length = data[at];
        uint8_t delay = data[at + 1];
        at += 2;
        length = std::min(length, size - at);
        int64_t delay_us = (delay & 0x80) ? int64_t(delay & 0x7F) * 10'000 : int64_t(delay) * 500;
        chunks.push_back({std::string(reinterpret_cast<const char*>(data + at), length), delay_us});
        at += length;
    }

    console::reset_machine();
    terminal::Decoder decoder;
    terminal::MouseTracker tracker;
    std::vector<InputEvent> events;
    int64_t now_us = 1'000'000;
    size_t bytes_fed = 0, events_made = 0;
    for (const Chunk& c : chunks) {
        now_us += c.delay_us;
        // The host acts on a deadline before it reads what came after it.
        if (now_us >= terminal::decoder_deadline(decoder)) {
            terminal::expire(decoder, now_us, events);
        }
        terminal::decode(decoder, c.bytes, now_us, events);
        bytes_fed += c.bytes.size();
        events_made += events.size();
        if (decoder.pending.size() > pending_limit) {
            fail("pending bytes outgrew the longest sequence");
        }
        if (events_made > bytes_fed) {
            fail("more events than bytes");
        }
        int64_t deadline = terminal::decoder_deadline(decoder);
        bool waiting = !decoder.pending.empty() || decoder.discarding || decoder.in_string;
        if (waiting != (deadline != terminal::no_deadline)) {
            fail("a deadline without bytes to wait for, or none with");
        }
        if (deadline != terminal::no_deadline &&
            deadline > now_us + terminal::incomplete_sequence_us) {
            fail("deadline beyond the incomplete-sequence timeout");
        }
        hand_over(events, tracker);
        events.clear();
    }
    now_us += terminal::incomplete_sequence_us;
    terminal::expire(decoder, now_us, events);
    if (!decoder.pending.empty() || terminal::decoder_deadline(decoder) != terminal::no_deadline) {
        fail("bytes left pending after every deadline");
    }
    // And the next key typed is read afresh, not taken for the rest of a
    // sequence that ended long ago.
    events.clear();
    terminal::decode(decoder, "a", now_us, events);
    if (events.size() != 1 || events[0].character != 'a') {
        fail("a key after every deadline was lost");
    }

    // The same bytes at one instant, whole and in the chunks' pieces.
    std::string all;
    for (const Chunk& c : chunks) {
        all += c.bytes;
    }
    terminal::Decoder whole_decoder, split_decoder;
    std::vector<InputEvent> whole, split;
    terminal::decode(whole_decoder, all, now_us, whole);
    for (const Chunk& c : chunks) {
        terminal::decode(split_decoder, c.bytes, now_us, split);
    }
    if (!same(whole, split)) {
        fail("a split changed the events");
    }
    if (whole_decoder.pending != split_decoder.pending) {
        fail("a split changed the pending bytes");
    }
    return 0;
}
