// The terminal host with --pixels over a pseudo-terminal: the PC drawn as
// blocks (host_pty's drawing), sent as pictures to a terminal that says it
// takes them, the changed cells only; whole again after a stop and a resize,
// the size notice in text meanwhile; the pictures cleared on the way out;
// the first frame in text where the answers come late, pictures after them;
// text and one line at the end for a terminal that takes none or says
// nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/host_pty.h"
#include "tests/terminal/probe.h"

namespace {

using support::HostOnPty;

constexpr const char* kitty_picture = "\x1b_Ga=T,f=100,";
constexpr const char* sixel_picture = "\x1bP0;1;0q";
constexpr const char* clear_pictures = "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[2J";

support::Answering taking(const char* pictures, bool late = false) {
    support::Answering a;
    a.ask_pictures = true;
    a.pictures = pictures;
    a.late = late;
    return a;
}

// The height in a kitty picture's PNG header (its first chunk's payload
// from `at`, in base64): characters 24 to 31 are bytes 18 to 23 of the PNG,
// the height its last four.
int png_height(const std::string& bytes, size_t at) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint64_t bits = 0;
    for (size_t i = at + 24; i < at + 32; ++i) {
        bits = bits << 6 | alphabet.find(bytes[i]);
    }
    return static_cast<int>(bits & 0xFFFFFFFF);
}

// The heights in pixels of the pictures sent from `from` on: kitty's PNG
// header, sixel's raster attributes.
std::vector<int> heights(const std::string& bytes, size_t from, const std::string& protocol) {
    const std::string start = protocol == "kitty" ? kitty_picture : sixel_picture;
    std::vector<int> found;
    for (size_t at = bytes.find(start, from); at != std::string::npos;
         at = bytes.find(start, at + 1)) {
        if (protocol == "kitty") {
            found.push_back(png_height(bytes, bytes.find(';', at) + 1));
        } else {
            const size_t size = bytes.find("\"1;1;", at) + 5;
            found.push_back(std::stoi(bytes.substr(bytes.find(';', size) + 1)));
        }
    }
    return found;
}

class Pictures : public testing::TestWithParam<const char*> {};

// The screen comes whole in pictures, once; then a key that shows on the
// probe's screen sends a few cells' pictures, not the screen. key_from is
// where the key's output begins.
void whole_then_a_key(HostOnPty& h, const std::string& protocol, size_t& key_from) {
    const char* picture = protocol == "kitty" ? kitty_picture : sixel_picture;
    ASSERT_TRUE(h.wait_for_bytes(picture)) << "no pictures";
    h.pump(100);
    ASSERT_FALSE(heights(h.bytes, 0, protocol).empty());
    EXPECT_EQ(heights(h.bytes, 0, protocol).front(), 25 * 8) << "the screen at 8 x 8 a cell";
    EXPECT_EQ(std::ranges::count(heights(h.bytes, 0, protocol), 25 * 8), 1)
        << "the whole screen sent again";
    key_from = h.bytes.size();
    h.send("k");
    ASSERT_TRUE(h.wait_for_report("key 107"));
    ASSERT_TRUE(h.wait_until([&] { return h.bytes.find(picture, key_from) != std::string::npos; }));
    h.pump(100);
    for (const int height : heights(h.bytes, key_from, protocol)) {
        EXPECT_LT(height, 25 * 8) << "the whole screen for a line";
    }
    EXPECT_EQ(h.bytes.find("\x1b[2J", key_from), std::string::npos) << "not redrawn whole";
}

// The whole picture first, then only what changed.
TEST_P(Pictures, WholeThenChanged) {
    HostOnPty h{probe::run, 25, 80, taking(GetParam())};
    ASSERT_TRUE(h.wait_for_report("ready"));
    size_t key_from = 0;
    ASSERT_NO_FATAL_FAILURE(whole_then_a_key(h, GetParam(), key_from));
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_NE(h.bytes.rfind(clear_pictures), std::string::npos) << "the pictures left behind";
    EXPECT_EQ(h.bytes.find("the PC was shown in text"), std::string::npos);
}

// After a stop and a resize, the whole picture is sent.
TEST_P(Pictures, StopResizeWhole) {
    const std::string protocol = GetParam();
    const char* picture = protocol == "kitty" ? kitty_picture : sixel_picture;
    HostOnPty h{probe::run, 25, 80, taking(GetParam())};
    ASSERT_TRUE(h.wait_for_report("ready"));
    ASSERT_TRUE(h.wait_for_bytes(picture));
    h.pump(100);

    h.signal(SIGTSTP);
    ASSERT_TRUE(h.wait_for_stop());
    EXPECT_NE(h.bytes.rfind(clear_pictures), std::string::npos) << "pictures left for the shell";
    size_t from = h.bytes.size();
    h.shell('f');
    ASSERT_TRUE(h.wait_until([&] { return h.bytes.find(picture, from) != std::string::npos; }));
    EXPECT_NE(h.bytes.find("\x1b[2J", from), std::string::npos) << "redrawn whole";

    from = h.bytes.size();
    h.resize(20, 60);
    EXPECT_TRUE(h.wait_for_screen("60 x 20")) << h.screen.text();
    EXPECT_EQ(h.bytes.find(picture, from), std::string::npos) << "pictures in a small terminal";
    from = h.bytes.size();
    h.resize(25, 80);
    ASSERT_TRUE(h.wait_until([&] { return h.bytes.find(picture, from) != std::string::npos; }));
    EXPECT_NE(h.bytes.find("\x1b[2J", from), std::string::npos) << "redrawn whole";
    h.send("a");
    EXPECT_TRUE(h.wait_for_report("key 97"));
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

// A cell size no terminal has, said after a resize: text from then on,
// whole, and the line at the end.
TEST_P(Pictures, HugeCellsLaterText) {
    const char* picture = std::string(GetParam()) == "kitty" ? kitty_picture : sixel_picture;
    HostOnPty h{probe::run, 25, 80, taking(GetParam())};
    ASSERT_TRUE(h.wait_for_report("ready"));
    ASSERT_TRUE(h.wait_for_bytes(picture));
    h.answering.cell_width = h.answering.cell_height = 9999;
    const size_t from = h.bytes.size();
    h.resize(26, 81);
    ASSERT_TRUE(h.wait_for_bytes("\x1b[16t", from));
    EXPECT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    const size_t text = h.bytes.find("PROBE READY", from);
    ASSERT_NE(text, std::string::npos);
    EXPECT_EQ(h.bytes.find(picture, text), std::string::npos) << "pictures after the text";
    EXPECT_NE(h.bytes.find("its cells are 9999 x 9999 pixels", h.bytes.rfind("\x1b[?1049l")),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Each, Pictures, testing::Values("kitty", "sixel"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// What a kitty terminal keeps, read from the bytes it was sent: the pictures
// transmitted under an id and not freed since (d=I frees one, d=A all; d=i
// deletes a placement only). A placement by id of a picture it keeps no
// more shows nothing.
struct KittyKeeps {
    std::set<std::string> kept;
    int placed_again = 0;
    std::vector<std::string> placed_but_freed;
};
KittyKeeps kitty_keeps(const std::string& bytes) {
    KittyKeeps k;
    for (size_t at = bytes.find("\x1b_G"); at != std::string::npos;
         at = bytes.find("\x1b_G", at + 3)) {
        const size_t end = bytes.find_first_of(";\x1b", at + 3);
        std::map<std::string, std::string> keys;
        for (size_t key = at + 3; key < end;) {
            const size_t comma = std::min(bytes.find(',', key), end);
            const std::string pair = bytes.substr(key, comma - key);
            keys[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
            key = comma + 1;
        }
        const std::string action = keys["a"], id = keys["i"];
        if (action == "T" || action == "t") {
            k.kept.insert(id);
        } else if (action == "p") {
            ++k.placed_again;
            if (k.kept.count(id) == 0) {
                k.placed_but_freed.push_back(id);
            }
        } else if (action == "d" && keys["d"] == "I") {
            k.kept.erase(id);
        } else if (action == "d" && keys["d"] == "A") {
            k.kept.clear();
        }
    }
    return k;
}

// The bar menu's highlight moved down, up, down and up again: the rows as
// they were are placed again from the pictures kept of them, and each
// placement a new one covers is deleted without freeing the picture that is
// to be placed again.
TEST(PicturesKitty, PlacedAgainWhatIsKept) {
    HostOnPty h{probe::run, 25, 80, taking("kitty")};
    ASSERT_TRUE(h.wait_for_report("ready"));
    ASSERT_TRUE(h.wait_for_bytes(kitty_picture));
    ASSERT_TRUE(h.wait_for_bytes("\x1b[?2026l", h.bytes.find(kitty_picture)));
    for (const char* key : {"d", "u", "d", "u"}) {
        SCOPED_TRACE(key);
        const size_t from = h.bytes.size();
        h.send(key);
        // The frame of the bar's rows, to its end.
        ASSERT_TRUE(h.wait_for_bytes("\x1b[11;1H", from));
        ASSERT_TRUE(h.wait_for_bytes("\x1b[?2026l", h.bytes.find("\x1b[11;1H", from)));
    }
    const KittyKeeps k = kitty_keeps(h.bytes);
    EXPECT_GE(k.placed_again, 2) << "the rows sent again, not placed again";
    EXPECT_EQ(k.placed_but_freed, std::vector<std::string>{});
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
}

class PicturesLate : public testing::TestWithParam<const char*> {};

// The first frame waits for no answer: drawn in text, it is drawn again whole
// in pictures once the terminal says it takes them, then only what changed.
TEST_P(PicturesLate, TextFirst) {
    const std::string protocol = GetParam();
    const char* picture = protocol == "kitty" ? kitty_picture : sixel_picture;
    // Every answer late and together, those that redraw in text too: the
    // screen is sent whole in pictures once, not once an answer.
    support::Answering answering = taking(GetParam(), true);
    answering.direct_colour = true;
    answering.colorterm = nullptr;
    answering.cursor_style = 2;
    HostOnPty h{probe::run, 25, 80, answering};
    ASSERT_TRUE(h.wait_for_report("ready"));
    size_t key_from = 0;
    ASSERT_NO_FATAL_FAILURE(whole_then_a_key(h, protocol, key_from));
    const size_t first = h.bytes.find(picture);
    const size_t text = h.bytes.find("PROBE READY");
    ASSERT_NE(text, std::string::npos);
    EXPECT_LT(text, first) << "the first frame not in text";
    EXPECT_LT(h.bytes.find("\x1b[?2026l"), first) << "the first frame held for the answers";
    EXPECT_NE(h.bytes.find("\x1b[2J", text), std::string::npos) << "the text not covered whole";
    size_t wholes = 0;
    for (size_t at = h.bytes.find("\x1b[2J"); at < key_from; at = h.bytes.find("\x1b[2J", at + 1)) {
        ++wholes;
    }
    EXPECT_EQ(wholes, 2) << "the first frame and the pictures over it, nothing between";
    h.send("q");
    ASSERT_TRUE(h.wait_for_end());
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_NE(h.bytes.rfind(clear_pictures), std::string::npos) << "the pictures left behind";
    EXPECT_EQ(h.bytes.find("the PC was shown in text"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Each, PicturesLate, testing::Values("kitty", "sixel"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// A terminal that takes no pictures, never answers, or says its cells are
// larger than any terminal's: the program runs in text (keys, the end) and
// says why in one line once the terminal is given back.
TEST(PicturesNone, TextAndOneLineAtTheEnd) {
    support::Answering silent = taking(nullptr);
    silent.device_attributes = false;
    support::Answering huge_cells = taking("sixel");
    huge_cells.cell_width = huge_cells.cell_height = 9999;
    const struct {
        const char* terminal;
        support::Answering answering;
        const char* line;
    } cases[] = {
        {"taking neither", taking(nullptr),
         "tarnwell: the terminal takes neither the kitty graphics protocol nor sixel: the PC was "
         "shown in text\r\n"},
        {"silent", silent,
         "tarnwell: the terminal did not answer whether it shows pictures: the PC was shown in "
         "text\r\n"},
        {"cells no terminal has", huge_cells,
         "tarnwell: the terminal said its cells are 9999 x 9999 pixels, larger than a "
         "terminal's (64 x 128 at most): the PC was shown in text\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        HostOnPty h{probe::run, 25, 80, c.answering};
        ASSERT_TRUE(h.wait_for_report("ready"));
        ASSERT_TRUE(h.wait_for_screen("PROBE READY")) << h.screen.text();
        h.send("k");
        ASSERT_TRUE(h.wait_for_report("key 107"));
        h.send("q");
        ASSERT_TRUE(h.wait_for_end());
        EXPECT_EQ(h.exit_code(), 0);
        EXPECT_EQ(h.bytes.find(kitty_picture), std::string::npos);
        EXPECT_EQ(h.bytes.find(sixel_picture), std::string::npos);
        const size_t left = h.bytes.rfind("\x1b[?1049l");
        ASSERT_NE(left, std::string::npos);
        EXPECT_NE(h.bytes.find(c.line, left), std::string::npos)
            << "the line, after the terminal is given back: "
            << testing::PrintToString(h.bytes.substr(left));
    }
}

}  // namespace
