// A caller's terminal's answers to the probe, read by the decoder among the
// keys typed meanwhile: found however the bytes are cut, CTerm told from
// other terminals by its device attributes, the mouse's mode known or not,
// the keys kept in order and none read as an answer; and a flood of keys
// before the answers held to what the decoder keeps of a sequence; the
// profile the answers choose.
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

}  // namespace
