// The input decoder, fed byte strings: every form of every key the PC has,
// read whole, split anywhere and a byte at a time; the lone Esc on a clock
// the test holds; broken sequences dropped whole; the relative mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/terminal/decoder.h"
#include "host/terminal/mouse.h"

namespace {

using terminal::InputEvent;
using terminal::MouseReport;

// Events as short words: "k65" a plain key, "x72" an extended key's scan
// code, "B" the break key, "Z" Ctrl-Z's suspend, "press0@10,5" a mouse report,
// "A<62;4>" device attributes, "S<1$r2 q>" a DCS reply, "G<Gi=31;OK>" an APC
// reply, "C<16;9>" the cell size, "P<2;3>" a cursor position, "M<1000;2>" a
// mode's state, "T<7>" a CTerm state report.
std::string describe(const std::vector<InputEvent>& events) {
    static const char* actions[] = {"motion", "press", "release", "wheelup", "wheeldown"};
    std::string out;
    for (const InputEvent& e : events) {
        if (!out.empty()) {
            out += ' ';
        }
        switch (e.kind) {
            case InputEvent::Kind::key:
                out += e.character ? "k" + std::to_string(e.character)
                                   : "x" + std::to_string(e.scan_code);
                break;
            case InputEvent::Kind::break_key:
                out += 'B';
                break;
            case InputEvent::Kind::suspend:
                out += 'Z';
                break;
            case InputEvent::Kind::device_attributes:
                out += "A<" + e.text + ">";
                break;
            case InputEvent::Kind::application_string:
                out += "G<" + e.text + ">";
                break;
            case InputEvent::Kind::cell_size:
                out += "C<" + e.text + ">";
                break;
            case InputEvent::Kind::status_string:
                out += "S<" + e.text + ">";
                break;
            case InputEvent::Kind::cursor_position:
                out += "P<" + e.text + ">";
                break;
            case InputEvent::Kind::cterm_report:
                out += "T<" + e.text + ">";
                break;
            case InputEvent::Kind::mode_report:
                out += "M<" + e.text + ">";
                break;
            case InputEvent::Kind::mouse:
                out += actions[static_cast<int>(e.mouse.action)] + std::to_string(e.mouse.button) +
                       "@" + std::to_string(e.mouse.column) + "," + std::to_string(e.mouse.row);
                break;
        }
    }
    return out;
}

std::string decode_chunks(const std::vector<std::string>& chunks) {
    terminal::Decoder d;
    std::vector<InputEvent> events;
    for (const std::string& c : chunks) {
        terminal::decode(d, c, 0, events);
    }
    return describe(events);
}

struct Case {
    std::string bytes;
    const char* events;
};

const Case cases[] = {
    // Plain keys, the terminal's Backspace, Ctrl-letters, the break key.
    {"a", "k97"},
    {"Z", "k90"},
    {"\r", "k13"},
    {"\t", "k9"},
    {"\x7f", "k8"},
    {"\x08", "k8"},
    {"\x01", "k1"},
    {"\x1a", "Z"},  // Ctrl-Z: suspend, no PC key
    {"\x03", "B"},
    {std::string("\0", 1), ""},
    // UTF-8 mapped to code page 437; characters it lacks and broken bytes dropped.
    {"\xc3\xa9", "k130"},
    {"\xe2\x96\xba", "k16"},
    {"\xe2\x96\x91", "k176"},
    {"\xc2\xa0", "k255"},
    {"\xe2\x82\xac", ""},
    {"\xff"
     "a",
     "k97"},
    {"\xc3(", "k40"},
    {"\xe0\x80\xaf", ""},
    // xterm: CSI and SS3, with modifiers.
    {"\x1b[A", "x72"},
    {"\x1b[B", "x80"},
    {"\x1b[C", "x77"},
    {"\x1b[D", "x75"},
    {"\x1b[H", "x71"},
    {"\x1b[F", "x79"},
    {"\x1bOA", "x72"},
    {"\x1bOH", "x71"},
    {"\x1bOF", "x79"},
    {"\x1b[2~", "x82"},
    {"\x1b[3~", "x83"},
    {"\x1b[5~", "x73"},
    {"\x1b[6~", "x81"},
    {"\x1bOP", "x59"},
    {"\x1bOS", "x62"},
    {"\x1b[15~", "x63"},
    {"\x1b[21~", "x68"},
    {"\x1b[23~", "x133"},
    {"\x1b[24~", "x134"},
    {"\x1b[1;2P", "x84"},
    {"\x1b[1;5P", "x94"},
    {"\x1b[1;3P", "x104"},
    {"\x1b[15;2~", "x88"},
    {"\x1b[21;5~", "x103"},
    {"\x1b[21;3~", "x113"},
    {"\x1b[23;2~", "x135"},
    {"\x1b[24;2~", "x136"},
    {"\x1b[23;5~", "x137"},
    {"\x1b[24;5~", "x138"},
    {"\x1b[23;3~", "x139"},
    {"\x1b[24;3~", "x140"},
    {"\x1b[Z", "x15"},
    {"\x1b[1;5D", "x115"},
    {"\x1b[1;5C", "x116"},
    {"\x1b[1;5F", "x117"},
    {"\x1b[6;5~", "x118"},
    {"\x1b[1;5H", "x119"},
    {"\x1b[5;5~", "x132"},
    {"\x1b[1;2A", "x72"},
    {"\x1b[1;2R", "x86"},
    {"\x1bO5P", "x94"},
    // SyncTERM's own: End, PgUp, PgDn (and its F1, Enter as above).
    {"\x1b[K", "x79"},
    {"\x1b[V", "x73"},
    {"\x1b[U", "x81"},
    // The editing keys with Ctrl and Alt: Ctrl-Ins, Ctrl-Del, Alt-Del.
    {"\x1b[2;5~", "x146"},
    {"\x1b[3;5~", "x147"},
    {"\x1b[3;3~", "x163"},
    // The application keypad: Enter, the digits and the operators, as the
    // PC's keypad types them.
    {"\x1bOM", "k13"},
    {"\x1bOp", "k48"},
    {"\x1bOq", "k49"},
    {"\x1bOu", "k53"},
    {"\x1bOy", "k57"},
    {"\x1bOj", "k42"},
    {"\x1bOk", "k43"},
    {"\x1bOm", "k45"},
    {"\x1bOn", "k46"},
    {"\x1bOo", "k47"},
    // Alt with letters, digits, minus and equals (Esc prefix).
    {"\x1bq", "x16"},
    {"\x1bp", "x25"},
    {"\x1b"
     "a",
     "x30"},
    {"\x1bl", "x38"},
    {"\x1bz", "x44"},
    {"\x1bm", "x50"},
    {"\x1b"
     "1",
     "x120"},
    {"\x1b"
     "8",
     "x127"},
    {"\x1b"
     "9",
     "x128"},
    {"\x1b"
     "0",
     "x129"},
    {"\x1b-", "x130"},
    {"\x1b=", "x131"},
    {"\x1b\x1b[A", "k27 x72"},
    {"\x1b\x1b", "k27"},
    // Esc, then at once a key whose Alt form the PC lacks: Esc and that key.
    {"\x1b\r", "k27 k13"},
    {"\x1b\t", "k27 k9"},
    {"\x1b\x7f", "k27 k8"},
    {"\x1b\x08", "k27 k8"},
    {"\x1b\x01", "k27 k1"},
    {"\x1b\x1a", "k27 Z"},
    // rxvt.
    {"\x1b[7~", "x71"},
    {"\x1b[8~", "x79"},
    {"\x1b[11~", "x59"},
    {"\x1b[14~", "x62"},
    {"\x1b[25~", "x86"},
    {"\x1b[26~", "x87"},
    {"\x1b[28~", "x88"},  // Shift-F5
    {"\x1b[29~", "x89"},
    {"\x1b[31~", "x90"},
    {"\x1b[34~", "x93"},
    {"\x1b[2$", "x82"},
    {"\x1b[11^", "x94"},
    {"\x1b[5^", "x132"},
    {"\x1b[7^", "x119"},
    {"\x1b[8^", "x117"},
    {"\x1bOd", "x115"},
    {"\x1bOc", "x116"},
    {"\x1b[a", "x72"},
    // The Linux console.
    {"\x1b[[A", "x59"},
    {"\x1b[[E", "x63"},
    {"\x1b[1~", "x71"},
    {"\x1b[4~", "x79"},
    // kitty's CSI u and xterm's modifyOtherKeys.
    {"\x1b[97;3u", "x30"},
    {"\x1b[99;5u", "B"},
    {"\x1b[97;5u", "k1"},
    {"\x1b[122;5u", "Z"},  // Ctrl-Z
    {"\x1b[13u", "k13"},
    {"\x1b[27u", "k27"},
    {"\x1b[9;2u", "x15"},
    {"\x1b[127u", "k8"},
    {"\x1b[127;3u", "x14"},  // Alt-Backspace
    {"\x1b[127;5u", "k127"},
    {"\x1b[27;3;127~", "x14"},
    {"\x1b[97;2u", "k65"},
    {"\x1b[97:65;2u", "k65"},
    {"\x1b[27;3;120~", "x45"},
    {"\x1b[27;5;99~", "B"},
    // Mouse: SGR and X10.
    {"\x1b[<0;10;5M", "press0@10,5"},
    {"\x1b[<0;10;5m", "release0@10,5"},
    {"\x1b[<2;1;1M", "press2@1,1"},
    {"\x1b[<35;11;6M", "motion-1@11,6"},
    {"\x1b[<32;11;6M", "motion0@11,6"},
    {"\x1b[<64;10;5M", "wheelup0@10,5"},
    {"\x1b[<65;10;5M", "wheeldown0@10,5"},
    {"\x1b[<66;10;5M", ""},
    {"\x1b[<64;10;5m", ""},  // no wheel is released
    {"\x1b[M !\"", "press0@1,2"},
    {"\x1b[M#!!", "release-1@1,1"},
    // An X10 report cut off: its bytes are never below 20h.
    {"\x1b[M\x03", "B"},
    {"\x1b[M !\x03", "B"},
    {"\x1b[M\x1b[A", "x72"},
    {"\x1b[M \rq", "k13 k113"},
    {"\x1b[MC!!", "motion-1@1,1"},  // X10 motion with no button held
    {"\x1b[M@+&", "motion0@11,6"},
    {"\x1b[M`!!", "wheelup0@1,1"},
    {"\x1b[Ma!!", "wheeldown0@1,1"},
    {"\x1b[<;;M", ""},
    {"\x1b[<0;;5Mq", "k113"},
    {"\x1b[<0;0;5M", ""},
    // Replies and unknown or broken sequences go whole, keys around them stay.
    {"a\x1b[?1;2cb", "k97 A<1;2> k98"},
    {"\x1b[?64;1;2;6;22ca", "A<64;1;2;6;22> k97"},
    {"\x1b[?63;1;2;3;4;6;9;15;16;22;29c", "A<63;1;2;3;4;6;9;15;16;22;29>"},
    {"\x1b[6;16;9tx", "C<16;9> k120"},
    {"\x1b[4;400;720t\x1b[6;16tx", "k120"},
    {"\x1b[>41;390;0cb", "k98"},
    // The answers a caller's terminal gives the probe: its cursor off the
    // first row, the mouse's mode, CTerm's device attributes.
    {"\x1b[24;80R", "P<24;80>"},
    {"\x1b[2;3Rx", "P<2;3> k120"},
    {"\x1b[?1000;2$yx", "M<1000;2> k120"},
    {"\x1b[=7nx", "T<7> k120"},
    {"\x1b[=7;2;1n", "T<7;2;1>"},
    {"\x1b[?1000;2$\x1b[A", "x72"},
    {"\x1b[=67;84;101;114;109;1;316cx", "A<=67;84;101;114;109;1;316> k120"},
    {"\x1b[200~x", "k120"},
    {"\x1b[99;99q", ""},
    {"\x1b[1;5\x01z", "k122"},
    {"\x1b[12\x1b[A", "x72"},
    {"\x1b[1 A", ""},
    {"\x1b[[Zq", "k113"},
    {"\x1bO\x7fq", "k113"},
    {"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1A", ""},
    // Overlong, skipped to its final byte: rxvt's "$" ends no sequence that long.
    {"\x1b[" + std::string(50, '&') + "$[x", "k120"},
    // Control strings (a terminal's replies), skipped whole to their ST or BEL;
    // a DCS handed on as a reply.
    {"\x1bP1$r0m\x1b\\r", "S<1$r0m> k114"},
    {"\x1bP1$r2 q\x07r", "S<1$r2 q> k114"},
    {"\x1bP1+r524742=382F382F38\x1b\\", "S<1+r524742=382F382F38>"},
    {"\x1bP0+r\x1b\\", "S<0+r>"},
    {"\x1bP1$r2 q\x18r", "k114"},
    {"\x1bP1$r2 q\x1b[A", "x72"},
    {"\x1bP" + std::string(300, '1') + "\x1b\\r", "k114"},
    {"\x1b]11;rgb:0000/0000/aaaa\x07q", "k113"},
    {"\x1b]11;rgb:0000/0000/aaaa\x1b\\q", "k113"},
    {"\x1b_Gi=31;OK\x1b\\a", "G<Gi=31;OK> k97"},
    {"\x1b_Gi=31;OK\x07"
     "a",
     "G<Gi=31;OK> k97"},
    {"\x1b_" + std::string(300, 'G') + "\x1b\\a", "k97"},
    {"\x1b^note\x1b\\a", "k97"},
    {"\x1bXstring\x1b\\a", "k97"},
    {"\x1b]2;title\x1b[A", "x72"},
    {"\x1b]2;title\x18"
     "a",
     "k97"},
    {"\x1b]2;title\x1a"
     "a",
     "k97"},
    {"\x1bP1$r2 q\x1ar", "k114"},
    // However long: none of a long one's bytes is a key (an OSC of q's would
    // quit the program), and an Esc inside it still begins what follows.
    {"\x1b]" + std::string(5000, 'q') +
         "\x07"
         "a",
     "k97"},
    {"\x1b]" + std::string(5000, 'q') + "\x1b\\a", "k97"},
    {"\x1bP" + std::string(5000, 'q') + "\x1b[A", "x72"},
    // The break key wherever it comes: in a sequence, a string, after Esc.
    {"\x1b[1;\x03", "B"},
    {"\x1b[<0;1\x03", "B"},
    {"\x1bO\x03", "B"},
    {"\x1b\x03", "k27 B"},
    {"\x1bP1$r\x03", "B"},
    {"\x1b[" + std::string(50, '1') + "\x03", "B"},
    // A lone C1 CSI (9Bh): no valid UTF-8, and its sequence no keys.
    {"\x9bq", ""},
    {"\x9b"
     "1;5Aq",
     "k113"},
    {"\x9b\x03", "B"},
};

TEST(Decoder, EveryFormAnySplit) {
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(decode_chunks({bytes}), c.events);
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            EXPECT_EQ(decode_chunks({bytes.substr(0, cut), bytes.substr(cut)}), c.events)
                << "cut at " << cut;
        }
        std::vector<std::string> single;
        for (char b : bytes) {
            single.emplace_back(1, b);
        }
        EXPECT_EQ(decode_chunks(single), c.events);
    }
}

TEST(Decoder, ManyInOneRead) {
    std::string all, expected;
    for (const Case& c : cases) {
        // Cases that leave an Esc pending would join the next one.
        if (!*c.events || std::string(c.events).find(' ') != std::string::npos ||
            c.bytes.starts_with("\x1b\x1b")) {
            continue;
        }
        all += c.bytes;
        expected += (expected.empty() ? "" : " ") + std::string(c.events);
    }
    EXPECT_EQ(decode_chunks({all}), expected);
}

TEST(Decoder, LoneEscAfterTimeout) {
    using terminal::lone_escape_us;
    terminal::Decoder d;
    std::vector<InputEvent> out;
    terminal::decode(d, "\x1b", 1000, out);
    EXPECT_EQ(terminal::decoder_deadline(d), 1000 + lone_escape_us);
    terminal::expire(d, 1000 + lone_escape_us - 1, out);
    EXPECT_EQ(describe(out), "");
    // The rest of a sequence within the timeout completes it.
    terminal::decode(d, "[B", 2000, out);
    EXPECT_EQ(describe(out), "x80");
    EXPECT_EQ(terminal::decoder_deadline(d), terminal::no_deadline);

    out.clear();
    terminal::decode(d, "\x1b", 5000, out);
    terminal::expire(d, 5000 + lone_escape_us, out);
    terminal::decode(d, "x", 40000, out);  // typed after the Esc, not with it
    EXPECT_EQ(describe(out), "k27 k120");
}

TEST(Decoder, EscAndStringByteAlone) {
    using terminal::lone_escape_us;
    struct Case {
        const char* bytes;
        const char* events;
    };
    // Alt-Shift-X and Alt-Shift-P: the Alt keys of X and P; Alt-] has none.
    for (const Case& c : {Case{"\x1bX", "x45"}, Case{"\x1bP", "x25"}, Case{"\x1b]", ""}}) {
        terminal::Decoder d;
        std::vector<InputEvent> out;
        terminal::decode(d, c.bytes, 1000, out);
        EXPECT_EQ(terminal::decoder_deadline(d), 1000 + lone_escape_us) << c.bytes;
        terminal::expire(d, 1000 + lone_escape_us, out);
        terminal::decode(d, "a", 50'000, out);
        EXPECT_EQ(describe(out), std::string(c.events) + (*c.events ? " " : "") + "k97") << c.bytes;
    }
    // A control string cut short (even right after an Esc that could have
    // begun its ST) times out like a broken sequence, and the key typed after
    // it is a key.
    for (const char* cut_short : {"\x1bP1$r0m", "\x1b]11;rgb\x1b"}) {
        terminal::Decoder d;
        std::vector<InputEvent> out;
        terminal::decode(d, cut_short, 1000, out);
        EXPECT_EQ(terminal::decoder_deadline(d), 1000 + terminal::incomplete_sequence_us);
        terminal::expire(d, 1000 + terminal::incomplete_sequence_us, out);
        terminal::decode(d, "q", 2'000'000, out);
        EXPECT_EQ(describe(out), "k113") << testing::PrintToString(cut_short);
    }
}

TEST(Decoder, IncompleteWaitsThenGoes) {
    using terminal::incomplete_sequence_us;
    terminal::Decoder d;
    std::vector<InputEvent> out;
    terminal::decode(d, "a\x1b[1;", 100, out);
    terminal::decode(d, "5", 200, out);  // more of the same sequence: its clock runs on
    EXPECT_EQ(terminal::decoder_deadline(d), 100 + incomplete_sequence_us);
    terminal::expire(d, 100 + terminal::lone_escape_us * 2, out);
    EXPECT_EQ(describe(out), "k97");
    terminal::expire(d, 100 + incomplete_sequence_us, out);
    terminal::decode(d, "C", 600'000, out);
    EXPECT_EQ(describe(out), "k97 k67");
    // A half-read UTF-8 character times out the same way, and never as a key.
    out.clear();
    terminal::decode(d, "\xe2\x96", 1'000'000, out);
    terminal::expire(d, 1'000'000 + incomplete_sequence_us, out);
    EXPECT_EQ(describe(out), "");
    EXPECT_TRUE(d.pending.empty());
}

// A megabyte's APC, read as a terminal hands it over (4096 bytes a read, its
// ST split between two reads): dropped whole, and nothing of it kept meanwhile.
TEST(Decoder, HugeStringDroppedUnkept) {
    const std::string apc = "\x1b_G" + std::string(1 << 20, 'q') + "\x1b\\a";
    const size_t st_at = apc.size() - 3;
    terminal::Decoder d;
    std::vector<InputEvent> out;
    size_t largest_kept = 0;
    for (size_t at = 0; at < apc.size();) {
        const size_t size = at < st_at && st_at - at < 4096 ? st_at - at + 1 : 4096;
        terminal::decode(d, apc.substr(at, size), static_cast<int64_t>(at), out);
        largest_kept = std::max({largest_kept, d.pending.size(), d.string_text.size()});
        at += size;
    }
    EXPECT_EQ(describe(out), "k97");
    EXPECT_LE(largest_kept, 256u);
}

TEST(Decoder, OverlongTimesOut) {
    // Skipping the rest of it stops at its timeout: a key typed later is a key.
    terminal::Decoder d;
    std::vector<InputEvent> out;
    terminal::decode(d, "\x1b[" + std::string(60, '1'), 1000, out);
    terminal::decode(d, "2;3", 2000, out);
    EXPECT_EQ(terminal::decoder_deadline(d), 2000 + terminal::incomplete_sequence_us);
    terminal::expire(d, 2000 + terminal::incomplete_sequence_us, out);
    EXPECT_EQ(terminal::decoder_deadline(d), terminal::no_deadline);
    terminal::decode(d, "a", 900'000, out);
    EXPECT_EQ(describe(out), "k97");
}

MouseReport report(MouseReport::Action action, int button, int column, int row) {
    MouseReport r;
    r.action = action;
    r.button = button;
    r.column = column;
    r.row = row;
    return r;
}

TEST(Mouse, MovesByDifferences) {
    using A = MouseReport::Action;
    struct Step {
        MouseReport report;
        int dx, dy;
        bool changed, left, right;
    };
    const Step steps[] = {
        {report(A::motion, -1, 50, 20), 0, 0, false, false,
         false},  // first report: nothing to compare
        {report(A::motion, -1, 50, 23), 0, 24, false, false, false},
        {report(A::motion, -1, 48, 22), -16, -8, false, false, false},
        {report(A::press, 0, 48, 22), 0, 0, true, true, false},
        {report(A::motion, 0, 49, 22), 8, 0, false, true, false},
        {report(A::press, 2, 49, 22), 0, 0, true, true, true},
        {report(A::release, 0, 49, 22), 0, 0, true, false, true},
        {report(A::wheel_up, 0, 49, 22), 0, -24, false, false, true},
        {report(A::wheel_down, 0, 49, 23), 0, 32, false, false, true},
        {report(A::motion, -1, 49, 23), 0, 0, true, false, false},  // the missed release
        {report(A::press, 0, 49, 23), 0, 0, true, true, false},
        {report(A::release, -1, 49, 23), 0, 0, true, false, false},  // X10: no button named
        {report(A::press, 0, 49, 23), 0, 0, true, true, false},
        {report(A::press, 1, 49, 23), 0, 0, false, true, false},  // the middle button: none
        {report(A::release, 1, 49, 23), 0, 0, false, true, false},
    };
    terminal::MouseTracker t;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        terminal::MouseChange m = terminal::track_mouse(t, steps[i].report);
        EXPECT_EQ(m.dx_pixels, steps[i].dx);
        EXPECT_EQ(m.dy_pixels, steps[i].dy);
        EXPECT_EQ(m.buttons_changed, steps[i].changed);
        EXPECT_EQ(m.left, steps[i].left);
        EXPECT_EQ(m.right, steps[i].right);
    }
}

}  // namespace

namespace {

// A terminal in a locale of one byte a character sends its characters so:
// ISO 8859-1 here (the C locale's own, for bytes its ASCII lacks).
TEST(Decoder, OneByteLocale) {
    terminal::Decoder d;
    d.high_bytes = terminal::locale_high_bytes();  // the tests run in the C locale
    ASSERT_EQ(d.high_bytes.size(), 0x80u);
    const struct {
        std::string bytes;
        std::string events;
    } cases[] = {
        {"\xe9", "k130"},  // e acute: code page 437 82h
        {"\xa3", "k156"},  // the pound sign: 9Ch
        {"\xfc", "k129"},  // u umlaut: 81h
        {"\xbe", ""},      // three quarters: code page 437 has none
        {"\x85", ""},      // a C1 control, no character
        {"a\xe9\x1b[A", "k97 k130 x72"},
    };
    for (const auto& c : cases) {
        std::vector<InputEvent> events;
        terminal::decode(d, c.bytes, 0, events);
        EXPECT_EQ(describe(events), c.events) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
