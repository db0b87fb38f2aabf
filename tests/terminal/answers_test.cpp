// A caller's terminal's answers to the probe, read by the decoder among the
// keys typed meanwhile: found however the bytes are cut, CTerm told from
// other terminals by its device attributes, the mouse's mode known or not,
// the keys kept in order and none read as an answer; and a flood of keys
// before the answers held to what the decoder keeps of a sequence; the
// profile the answers choose, and the name the client gave where they say
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/answers.h"
#include "host/terminal/decoder.h"
#include "host/terminal/profile.h"

namespace {

using terminal::InputEvent;

struct Read {
    terminal::Answers answers;
    std::vector<InputEvent> keys;  // every event that is no answer
    size_t most_pending = 0;       // the most the decoder held between reads
};

// The bytes in reads of `cut` bytes, as the host takes them.
Read read_in(const std::string& bytes, size_t cut) {
    Read r;
    terminal::Decoder decoder;
    std::vector<InputEvent> events;
    const std::string_view all = bytes;
    for (size_t at = 0; at < all.size(); at += cut) {
        terminal::decode(decoder, all.substr(at, cut), 0, events);
        r.most_pending = std::max(r.most_pending, decoder.pending.size());
        for (const InputEvent& e : events) {
            switch (e.kind) {
                case InputEvent::Kind::device_attributes:
                case InputEvent::Kind::cursor_position:
                case InputEvent::Kind::mode_report:
                    terminal::note_answer(e, r.answers);
                    break;
                default:
                    r.keys.push_back(e);
            }
        }
        events.clear();
    }
    return r;
}

// The keys of bytes that hold no answer, as the decoder reads them.
std::string keys_of(const std::vector<InputEvent>& events) {
    std::string out;
    for (const InputEvent& e : events) {
        out += std::to_string(e.character) + ":" + std::to_string(e.scan_code) + " ";
    }
    return out;
}

TEST(ProbeAnswers, FoundAmongTheKeysAnyCut) {
    struct Case {
        std::string bytes;
        int column;
        bool complete, cterm, mouse;
        std::string keys;  // the same keys, typed alone
    };
    const Case cases[] = {
        // The mouse's state: reset or set is known, 0 is not; another mode is no answer.
        {"\x1b[2;2R\x1b[?1000;2$y\x1b[?1;2c", 2, true, false, true, ""},
        {"\x1b[?1000;1$y", 0, false, false, true, ""},
        {"\x1b[?1000;0$y\x1b[?1;2c", 0, true, false, false, ""},
        {"\x1b[?1006;1$y", 0, false, false, false, ""},
        // SyncTERM in code page 437: the two bytes were two glyphs.
        {"\x1b[2;3R\x1b[=67;84;101;114;109;1;316c", 3, true, true, false, ""},
        // xterm in UTF-8; tmux; no version after CTerm's name.
        {"\x1b[2;2R\x1b[?64;1;2;6;22c", 2, true, false, false, ""},
        {"\x1b[=67;84;101;114;109c", 0, true, true, false, ""},
        // Not CTerm: another name, the name cut short, the VT form of it.
        {"\x1b[=67;84;101;114;110;1c", 0, true, false, false, ""},
        {"\x1b[=67;84;101;114c", 0, true, false, false, ""},
        {"\x1b[?67;84;101;114;109c", 0, true, false, false, ""},
        // Keys typed meanwhile are kept, in order; Shift-F3 (on the first
        // row) is a key, not where the cursor is.
        {"a\x1b[A\x1b[1;2Rb\x1b[2;2R\x1b[?1;2c\r", 2, true, false, false, "a\x1b[A\x1b[1;2Rb\r"},
        {"\x1b[1;5A", 0, false, false, false, "\x1b[1;5A"},
        // Not complete: nothing yet.
        {"\x1b[1;2", 0, false, false, false, ""},
        {"\x1b[2;2R\x1b[=67;8", 2, false, false, false, ""},
        {"\x1b[?1000;2$", 0, false, false, false, ""},
    };
    for (const Case& c : cases) {
        for (const size_t cut : {c.bytes.size() + 1, size_t{1}, size_t{3}}) {
            const Read r = read_in(c.bytes, cut);
            const std::string what =
                testing::PrintToString(c.bytes) + " cut " + std::to_string(cut);
            EXPECT_EQ(r.answers.cursor_column, c.column) << what;
            EXPECT_EQ(r.answers.complete, c.complete) << what;
            EXPECT_EQ(r.answers.cterm, c.cterm) << what;
            EXPECT_EQ(r.answers.mouse, c.mouse) << what;
            EXPECT_EQ(keys_of(r.keys), keys_of(read_in(c.keys, c.keys.size() + 1).keys)) << what;
        }
    }
}

// A caller who types from the first byte and answers late: every key comes
// out as it is read, the answers after them are found, and the decoder
// never holds more than a sequence's start, however long the flood.
TEST(ProbeAnswers, AfterAFloodOfKeys) {
    std::string flood;
    for (int i = 0; i < 200'000; ++i) {
        flood += i % 2 == 0 ? "x" : "\x1b[B";
    }
    const Read r = read_in(flood + "\x1b[2;3R\x1b[?1000;1$y\x1b[=67;84;101;114;109;1;316c", 1024);
    EXPECT_EQ(r.keys.size(), 200'000u);
    EXPECT_EQ(r.answers.cursor_column, 3);
    EXPECT_TRUE(r.answers.cterm);
    EXPECT_TRUE(r.answers.mouse);
    EXPECT_TRUE(r.answers.complete);
    EXPECT_LE(r.most_pending, 64u);
}

// The profile a caller's answers choose: its character set, its mouse and
// where its tones go.
TEST(ProbeAnswers, ChooseTheCallersProfile) {
    using terminal::Charset;
    using terminal::ProfileKind;
    using terminal::ToneSink;
    struct Case {
        std::string answers;
        ProfileKind kind;
        ToneSink tones;
        Charset charset;
        bool mouse;
    };
    const Case cases[] = {
        {"\x1b[2;3R\x1b[?1000;2$y\x1b[=67;84;101;114;109;1;316c", ProfileKind::cterm,
         ToneSink::ansi_music, Charset::cp437, true},
        {"\x1b[2;2R\x1b[?1000;0$y\x1b[?64;1;2;6;22c", ProfileKind::bbs_ansi, ToneSink::none,
         Charset::utf8, false},
        {"", ProfileKind::bbs_ansi, ToneSink::none, Charset::cp437, false},  // no answer at all
    };
    for (const Case& c : cases) {
        const terminal::Profile p = terminal::caller_profile(
            read_in(c.answers, c.answers.size() + 1).answers, console::Phosphor::amber);
        const std::string what = testing::PrintToString(c.answers);
        EXPECT_EQ(p.kind, c.kind) << what;
        EXPECT_EQ(p.tones, c.tones) << what;
        EXPECT_EQ(p.output.charset, c.charset) << what;
        EXPECT_EQ(p.mouse, c.mouse) << what;
        EXPECT_FALSE(p.local) << what;
        EXPECT_EQ(p.output.colours, terminal::ColourMode::bold_bright) << what;
        EXPECT_FALSE(p.output.line_feed_moves) << what;
        EXPECT_EQ(p.output.phosphor, console::Phosphor::amber) << what;
    }
}

// What the terminal's type a client names says, case aside, its speed left
// out; a name only where it is the whole name or its family's ("xterm-...").
TEST(TerminalNames, WhatTheTypeSays) {
    using terminal::NamedTerminal;
    struct Case {
        const char* type;
        NamedTerminal says;
    };
    const Case cases[] = {
        {"syncterm", NamedTerminal::cterm},
        {"SyncTERM/115200", NamedTerminal::cterm},
        {"ansi", NamedTerminal::cp437_ansi},
        {"ANSI-BBS/38400", NamedTerminal::cp437_ansi},
        {"pcansi-25", NamedTerminal::cp437_ansi},
        {"ansi.sys", NamedTerminal::cp437_ansi},
        {"cons25", NamedTerminal::cp437_ansi},
        {"XTERM", NamedTerminal::utf8},
        {"xterm-256color", NamedTerminal::utf8},
        {"screen.xterm-256color", NamedTerminal::utf8},
        {"tmux-256color", NamedTerminal::utf8},
        {"linux/38400", NamedTerminal::utf8},
        {"putty", NamedTerminal::utf8},
        {"st-256color", NamedTerminal::utf8},
        {"", NamedTerminal::unknown},
        {"vt100", NamedTerminal::unknown},
        {"VT220/9600", NamedTerminal::unknown},
        {"dumb", NamedTerminal::unknown},
        {"ansi-generic", NamedTerminal::unknown},  // the ANSI standard's alone, not the PC's
        {"ansi77", NamedTerminal::unknown},
        {"xterms", NamedTerminal::unknown},
        {"xterm-", NamedTerminal::unknown},
        {"stv52", NamedTerminal::unknown},
        {"/xterm", NamedTerminal::unknown},
        {"lord", NamedTerminal::unknown},  // a door server's use of the field
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::named_terminal(c.type), c.says) << c.type;
    }
}

// The answers decide what they say: the device attributes whether it is
// CTerm, the cursor's column the character set; the name only what they
// left unsaid, and all of it where none came.
TEST(TerminalNames, DecideOnlyWhatTheAnswersLeaveUnsaid) {
    using terminal::Charset;
    using terminal::NamedTerminal;
    using terminal::ProfileKind;
    using terminal::ToneSink;
    const std::string cterm_attributes = "\x1b[=67;84;101;114;109;1;316c";
    const std::string vt_attributes = "\x1b[?64;1;2;6;22c";
    struct Case {
        std::string answers;
        NamedTerminal named;
        ProfileKind kind;
        Charset charset;
        ToneSink tones;
    };
    const Case cases[] = {
        // None at all.
        {"", NamedTerminal::cterm, ProfileKind::cterm, Charset::cp437, ToneSink::ansi_music},
        {"", NamedTerminal::cp437_ansi, ProfileKind::bbs_ansi, Charset::cp437, ToneSink::none},
        {"", NamedTerminal::utf8, ProfileKind::bbs_ansi, Charset::utf8, ToneSink::none},
        {"", NamedTerminal::unknown, ProfileKind::bbs_ansi, Charset::cp437, ToneSink::none},
        // All of them, over the name.
        {"\x1b[2;3R" + cterm_attributes, NamedTerminal::utf8, ProfileKind::cterm, Charset::cp437,
         ToneSink::ansi_music},
        {"\x1b[2;2R" + vt_attributes, NamedTerminal::cterm, ProfileKind::bbs_ansi, Charset::utf8,
         ToneSink::none},
        {"\x1b[2;3R" + vt_attributes, NamedTerminal::utf8, ProfileKind::bbs_ansi, Charset::cp437,
         ToneSink::none},
        // The attributes without the column: the name says the character set.
        {vt_attributes, NamedTerminal::utf8, ProfileKind::bbs_ansi, Charset::utf8, ToneSink::none},
        {vt_attributes, NamedTerminal::cterm, ProfileKind::bbs_ansi, Charset::cp437,
         ToneSink::none},
        {cterm_attributes, NamedTerminal::utf8, ProfileKind::cterm, Charset::cp437,
         ToneSink::ansi_music},
        // The column without the attributes: the name says whether it is CTerm.
        {"\x1b[2;2R", NamedTerminal::cp437_ansi, ProfileKind::bbs_ansi, Charset::utf8,
         ToneSink::none},
        {"\x1b[2;3R", NamedTerminal::cterm, ProfileKind::cterm, Charset::cp437,
         ToneSink::ansi_music},
    };
    for (const Case& c : cases) {
        const terminal::Profile p = terminal::caller_profile(
            read_in(c.answers, c.answers.size() + 1).answers, console::Phosphor::white, c.named);
        const std::string what = testing::PrintToString(c.answers) + " named " +
                                 std::to_string(static_cast<int>(c.named));
        EXPECT_EQ(p.kind, c.kind) << what;
        EXPECT_EQ(p.output.charset, c.charset) << what;
        EXPECT_EQ(p.output.c0_glyphs, c.kind == ProfileKind::cterm) << what;
        EXPECT_EQ(p.tones, c.tones) << what;
        EXPECT_FALSE(p.mouse) << what;
    }
}

}  // namespace
