// Screenshots of the whole program on the virtual clock: the key notation,
// the moments, and the PNG files read back by libpng.
#include "host/window/shots.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "console/machine.h"
#include "host/scripted/host.h"
#include "tests/window/reference.h"
#include "windows/popup.h"

namespace {

using Kind = window::KeyStep::Kind;

void program() {
    windows::reset_window_stack();
    app::run_program();
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int cell_width = 9, cell_height = 16;

    // The colour at pixel (x, y) of cell (column, row), all 1-based cells.
    uint32_t at(int column, int row, int x = 4, int y = 8) const {
        const std::size_t i = (static_cast<std::size_t>((row - 1) * cell_height + y) *
                                   static_cast<std::size_t>(width) +
                               static_cast<std::size_t>((column - 1) * cell_width + x)) *
                              3;
        return static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    }
    uint32_t pixel(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              3;
        return static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    }
};

// Decoded by libpng, not by anything of ours.
bool read_png(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        char made[] = "/tmp/tarnwell-shots-XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        dir = made;
    }
    void TearDown() override {
        for (const std::string& f : written) {
            unlink(f.c_str());
        }
        rmdir(dir.c_str());
    }
    std::string file(const std::string& name) {
        written.push_back(dir + "/" + name);
        return written.back();
    }
    // The picture the request writes: true when it is one of the whole
    // 720 x 400 screen.
    static bool whole_screen_picture(const window::ShotRequest& shot, Picture& p) {
        return window::take_screenshots(shot, program) == 0 && read_png(shot.path, p) &&
               p.width == 720 && p.height == 400;
    }
    std::string dir;
    std::vector<std::string> written;
};

TEST_F(Screenshots, TheMenuAt720By400WithItsColoursAtChosenCells) {
    Picture p;
    ASSERT_TRUE(whole_screen_picture({file("menu.png"), "wait-menu", {}}, p));
    EXPECT_EQ(p.at(3, 2), 0x0000AAu) << "the title band: white on blue";
    EXPECT_EQ(p.at(2, 1, 8, 7), 0xFFFFFFu) << "its frame line joins in the ninth column";
    EXPECT_EQ(p.at(2, 1, 8, 6), 0x0000AAu);
    EXPECT_EQ(p.at(22, 12), 0x00AA00u) << "the menu's body: black on green";
    EXPECT_EQ(p.at(27, 11), 0x0000AAu) << "the highlight bar on Help: white on blue";
    EXPECT_EQ(p.at(29, 11, 0, 8), 0xFFFFFFu) << "the H of Help: its left stroke";
    EXPECT_EQ(p.at(29, 11, 3, 8), 0x0000AAu) << "and the gap inside it";
    EXPECT_EQ(p.at(5, 6, 3, 0), 0x5555FFu) << "the shade field: light blue on blue";
    EXPECT_EQ(p.at(5, 6, 4, 0), 0x0000AAu);
}

TEST_F(Screenshots, MomentsEachInAFileOfItsOwn) {
    const std::string path = file("shot.png");
    file("shot-menu.png");
    file("shot-second.png");
    file("shot-page.png");
    file("shot-quit-1250.png");
    ASSERT_EQ(
        window::take_screenshots({path,
                                  "wait-menu down wait-second r wait-page x wait q wait-quit-1250",
                                  {"menu", "second", "page", "quit-1250"}},
                                 program),
        0);
    Picture menu, second, page, quit;
    ASSERT_TRUE(read_png(dir + "/shot-menu.png", menu));
    ASSERT_TRUE(read_png(dir + "/shot-second.png", second));
    ASSERT_TRUE(read_png(dir + "/shot-page.png", page));
    ASSERT_TRUE(read_png(dir + "/shot-quit-1250.png", quit));
    EXPECT_EQ(menu.at(27, 11), 0x0000AAu);
    EXPECT_EQ(second.at(27, 11), 0x00AA00u) << "the bar has moved down";
    EXPECT_EQ(second.at(27, 12), 0x0000AAu);
    EXPECT_EQ(page.at(20, 7), 0xAAAAAAu) << "the registration page: white on grey";
    // Half way through the wipes the start-up screen (blank, black) is back
    // in the top half; the bottom half still shows the title's shade field.
    EXPECT_EQ(quit.at(40, 5), 0x000000u);
    EXPECT_EQ(quit.at(40, 20, 4, 0), 0x0000AAu);
    EXPECT_EQ(quit.at(40, 20, 3, 0), 0x5555FFu);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "with moments, no picture of the end";
}

// The PC the options choose: a monochrome adapter's screen of 720 x 350 in
// its phosphor, the menu readable.
TEST_F(Screenshots, TheMonochromeAdapterInItsPhosphor) {
    window::ShotRequest shot{file("mono.png"), "wait-menu", {}};
    shot.machine.adapter = console::Adapter::monochrome;
    shot.phosphor = console::Phosphor::amber;
    Picture p;
    p.cell_height = 14;
    ASSERT_EQ(window::take_screenshots(shot, program), 0);
    ASSERT_TRUE(read_png(shot.path, p));
    EXPECT_EQ(p.width, 720);
    EXPECT_EQ(p.height, 350);
    // The colours of one cell's pixels.
    const auto colours = [&p](int column, int row) {
        std::set<uint32_t> found;
        for (int y = 0; y < 14; ++y) {
            for (int x = 0; x < 9; ++x) {
                found.insert(p.at(column, row, x, y));
            }
        }
        return found;
    };
    using Colours = std::set<uint32_t>;
    EXPECT_EQ(colours(3, 2), Colours{0x000000u}) << "the title band: a blank on black";
    EXPECT_EQ(colours(2, 1), (Colours{0x000000u, 0xFFFF55u})) << "its frame, bright amber";
    EXPECT_EQ(colours(29, 11), (Colours{0x000000u, 0xFFFF55u})) << "the H of Help";
    EXPECT_EQ(colours(22, 12), Colours{0x000000u}) << "the menu's body: a blank on black";
    EXPECT_EQ(colours(30, 12), (Colours{0x000000u, 0xAA5500u}))
        << "the e of Registering: black on green is normal text, in normal amber";
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(p.at(5, 6, x, 13), 0xFFFF55u) << "the shade field (19h) is underlined";
    }
}

// The page of available access on every adapter in each of its text modes,
// pixel for pixel beside a reference drawn from the machine's video memory,
// the font of the adapter's cell and the palette.
TEST_F(Screenshots, APageOnEveryAdapterAndRowCount) {
    struct Case {
        console::Adapter adapter;
        int rows;
        reference::Mode mode;
    };
    const Case cases[] = {
        {console::Adapter::vga, 25, {720, 400, 9, 16, 25, false}},
        {console::Adapter::vga, 43, {720, 350, 9, 8, 43, false}},
        {console::Adapter::vga, 50, {720, 400, 9, 8, 50, false}},
        {console::Adapter::ega, 25, {640, 350, 8, 14, 25, false}},
        {console::Adapter::ega, 43, {640, 350, 8, 8, 43, false}},
        {console::Adapter::cga, 25, {640, 200, 8, 8, 25, false}},
        {console::Adapter::monochrome, 25, {720, 350, 9, 14, 25, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "adapter " << static_cast<int>(c.adapter) << ", " << c.rows << " rows");
        window::ShotRequest shot{file("page-" + std::to_string(static_cast<int>(c.adapter)) + "-" +
                                      std::to_string(c.rows) + ".png"),
                                 "wait-menu a wait-page",
                                 {}};
        shot.machine.adapter = c.adapter;
        shot.machine.rows = static_cast<uint8_t>(c.rows);
        ASSERT_EQ(window::take_screenshots(shot, program), 0);
        Picture p;
        ASSERT_TRUE(read_png(shot.path, p));
        ASSERT_EQ(p.width, c.mode.width);
        ASSERT_EQ(p.height, c.mode.height);
        // The machine as the last run left it: the page.
        std::vector<uint16_t> cells(static_cast<std::size_t>(80 * c.rows));
        for (int i = 0; i < 80 * c.rows; ++i) {
            cells[static_cast<std::size_t>(i)] =
                console::read_video_word(console::advanced(console::visible_cell(0, 0), i * 2));
        }
        ASSERT_NE(scripted::screen_text(1, c.rows).find("A C C E S S"), std::string::npos)
            << "the page is there";
        window::Font font;
        std::string error;
        ASSERT_TRUE(window::find_console_font(c.mode.cell_height, font, error)) << error;
        // The 70.086 Hz frame counter: characters blink off for 16 frames of 32.
        const bool characters_on = scripted::now_us() * 70'086 / 1'000'000'000 % 32 < 16;
        const auto want =
            reference::picture(font, cells, c.mode, reference::white, characters_on, {});
        int wrong = 0;
        for (int y = 0; y < p.height && wrong < 5; ++y) {
            for (int x = 0; x < p.width && wrong < 5; ++x) {
                const uint32_t expected = want[static_cast<std::size_t>(y * p.width + x)];
                if (p.pixel(x, y) != expected) {
                    ++wrong;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex
                                  << p.pixel(x, y) << ", not " << expected;
                }
            }
        }
    }
}

TEST_F(Screenshots, UnknownWordsAndMomentsAreRefused) {
    EXPECT_EQ(window::take_screenshots({file("a.png"), "wait-menu frobnicate", {}}, program), 2);
    EXPECT_EQ(window::take_screenshots({file("b.png"), "wait-menu", {"page"}}, program), 2);
    EXPECT_EQ(window::take_screenshots({file("c.png"), "wait-menu", {""}}, program), 2);
}

TEST_F(Screenshots, AnUnwritableFileFails) {
    EXPECT_EQ(window::take_screenshots({"/nonexistent/dir/x.png", "wait", {}}, program), 1);
}

TEST(KeyNotation, WordsToSteps) {
    std::vector<window::KeyStep> steps;
    std::string error;
    ASSERT_TRUE(window::parse_keys(
        "wait-menu r Q enter esc alt-x ctrl-f10 shift-tab ctrl-c break wait-quit-1250 wait-20 "
        "wait",
        steps, error))
        << error;
    ASSERT_EQ(steps.size(), 13u);
    EXPECT_EQ(steps[0].kind, Kind::wait_for_idle);
    EXPECT_EQ(steps[0].moment, "menu");
    const std::pair<int, int> keys[] = {{'r', 0}, {'Q', 0}, {13, 28}, {27, 1},
                                        {0, 45},  {0, 103}, {0, 15}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(steps[1 + i].kind, Kind::key) << i;
        EXPECT_EQ(steps[1 + i].key.character, keys[i].first) << i;
        EXPECT_EQ(steps[1 + i].key.scan_code, keys[i].second) << i;
    }
    EXPECT_EQ(steps[8].kind, Kind::break_key);
    EXPECT_EQ(steps[9].kind, Kind::break_key);
    EXPECT_EQ(steps[10].kind, Kind::wait_ms);
    EXPECT_EQ(steps[10].ms, 1250);
    EXPECT_EQ(steps[10].moment, "quit-1250");
    EXPECT_EQ(steps[11].kind, Kind::wait_ms);
    EXPECT_EQ(steps[11].ms, 20);
    EXPECT_EQ(steps[12].kind, Kind::wait_for_idle);
    EXPECT_EQ(steps[12].moment, "");
    for (const char* bad : {"wake", "alt-", "wait-", "ctrl-nothing", "waitmenu"}) {
        EXPECT_FALSE(window::parse_keys(bad, steps, error)) << bad;
    }
}

TEST(KeyNotation, MomentFiles) {
    EXPECT_EQ(window::moment_path("docs/shot.png", "menu"), "docs/shot-menu.png");
    EXPECT_EQ(window::moment_path("a.b/shot", "quit-10"), "a.b/shot-quit-10");
}

}  // namespace
