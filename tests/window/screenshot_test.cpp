// Screenshots of the whole program on the virtual clock: the key notation,
// the moments, and the PNG files read back by libpng.
#include "host/window/shots.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/program.h"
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

    // The colour at pixel (x, y) of cell (column, row), all 1-based cells.
    uint32_t at(int column, int row, int x = 4, int y = 8) const {
        const std::size_t i =
            (static_cast<std::size_t>((row - 1) * 16 + y) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>((column - 1) * 9 + x)) *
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

// A request with the default PC and phosphor.
window::ShotRequest request(const std::string& path, const std::string& keys,
                            std::vector<std::string> moments = {}) {
    window::ShotRequest shot;
    shot.path = path;
    shot.keys = keys;
    shot.moments = std::move(moments);
    return shot;
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        char made[] = "/tmp/tarnwell-shots-XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        dir = made;
    }
    // Whatever the runs wrote goes, under whatever name.
    void TearDown() override {
        if (!dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // The picture the request writes: true when it is one of the whole
    // 720 x 400 screen.
    static bool whole_screen_picture(const window::ShotRequest& shot, Picture& p) {
        return window::take_screenshots(shot, program) == 0 && read_png(shot.path, p) &&
               p.width == 720 && p.height == 400;
    }
    std::string dir;
};

TEST_F(Screenshots, TheMenuAt720By400WithItsColoursAtChosenCells) {
    Picture p;
    ASSERT_TRUE(whole_screen_picture(request(file("menu.png"), "wait-menu"), p));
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
    ASSERT_EQ(window::take_screenshots(
                  request(path, "wait-menu down wait-second r wait-page x wait q wait-quit-1250",
                          {"menu", "second", "page", "quit-1250"}),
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

// The PC the options choose: a monochrome adapter's screen in its phosphor.
TEST_F(Screenshots, TheMonochromeAdapterInItsPhosphor) {
    window::ShotRequest shot = request(file("mono.png"), "wait-menu");
    shot.machine.adapter = console::Adapter::monochrome;
    shot.phosphor = window::amber_phosphor;
    Picture p;
    ASSERT_TRUE(whole_screen_picture(shot, p));
    EXPECT_EQ(p.at(3, 2), 0x000000u) << "the title band: white on blue shows as bright on black";
    EXPECT_EQ(p.at(2, 1, 8, 7), 0xFFFF55u) << "its frame line, bright amber";
    EXPECT_EQ(p.at(29, 11, 0, 8), 0xFFFF55u) << "the H of Help";
    EXPECT_EQ(p.at(22, 12), 0x000000u) << "black on green: nothing shows";
}

TEST_F(Screenshots, UnknownWordsAndMomentsAreRefused) {
    EXPECT_EQ(window::take_screenshots(request(file("a.png"), "wait-menu frobnicate"), program), 2);
    EXPECT_EQ(window::take_screenshots(request(file("b.png"), "wait-menu", {"page"}), program), 2);
    EXPECT_EQ(window::take_screenshots(request(file("c.png"), "wait-menu", {""}), program), 2);
}

TEST_F(Screenshots, AnUnwritableFileFails) {
    EXPECT_EQ(window::take_screenshots(request("/nonexistent/dir/x.png", "wait"), program), 1);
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
