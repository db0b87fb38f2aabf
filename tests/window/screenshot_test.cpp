// Screenshots of the whole program on the virtual clock: the key notation,
// the moments, and the PNG files read back by libpng.
#include "host/window/shots.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "console/machine.h"
#include "host/virtual/virtual_host.h"
#include "host/window/png.h"
#include "tests/window/reference.h"
#include "windows/popup.h"

namespace {

using Kind = window_host::KeyStep::Kind;

void program() {
    windows::reset_window_stack();
    app::run_program();
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A request with the default PC and phosphor.
window_host::ShotRequest request(const std::string& path, const std::string& keys,
                                 const std::vector<std::string>& moments = {}) {
    window_host::ShotRequest shot;
    shot.path = path;
    shot.keys = keys;
    shot.moments = moments;
    return shot;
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
    static bool whole_screen_picture(const window_host::ShotRequest& shot, Picture& p) {
        return window_host::take_screenshots(shot, program) == 0 && read_png(shot.path, p) &&
               p.width == 720 && p.height == 400;
    }
    std::string dir;
};

TEST_F(Screenshots, MenuAt720By400) {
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

TEST_F(Screenshots, MomentsEachInAFile) {
    const std::string path = file("shot.png");
    ASSERT_EQ(window_host::take_screenshots(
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

// However many waits the keys have, the program runs once: here a thousand
// moves of the highlight, each waited for, end where six moves do.
TEST_F(Screenshots, ThousandsOfWaitsInOneRun) {
    std::string keys = "wait-menu";
    for (int i = 0; i < 1000; ++i) {
        keys += " down wait wait-5";
    }
    int runs = 0;
    const auto counted = [&] {
        ++runs;
        program();
    };
    ASSERT_EQ(window_host::take_screenshots(request(file("long.png"), keys, {"menu"}), counted), 0);
    EXPECT_EQ(runs, 1);
    keys += " wait-at-end";
    ASSERT_EQ(window_host::take_screenshots(request(file("long.png"), keys, {"at-end"}), counted),
              0);
    ASSERT_EQ(
        window_host::take_screenshots(
            request(file("short.png"), "wait-menu down down down down down down wait-5"), counted),
        0);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(contents(dir + "/long-at-end.png") == contents(dir + "/short.png"))
        << "the same picture";
    EXPECT_FALSE(contents(dir + "/short.png").empty());
    file("long-menu.png");
    file("long-at-end.png");
}

// The example --help gives, run as written: the pictures it names.
TEST_F(Screenshots, HelpsExampleAsWritten) {
    const std::string usage = app::usage_text();
    const std::size_t from = usage.find("  tarnwell --screenshot ");
    ASSERT_NE(from, std::string::npos);
    const std::string line = usage.substr(from, usage.find('\n', from) - from);
    // Its words as a shell splits them: blanks apart, "..." one word.
    std::vector<std::string> words;
    for (std::size_t at = 0; at < line.size();) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        const bool quoted = line[at] == '"';
        const std::size_t end = quoted ? line.find('"', at + 1) : line.find(' ', at);
        words.push_back(
            line.substr(at + (quoted ? 1 : 0), std::min(end, line.size()) - at - (quoted ? 1 : 0)));
        at = end == std::string::npos ? line.size() : end + 1;
    }
    ASSERT_EQ(words.front(), "tarnwell");
    const std::vector<std::string_view> arguments(words.begin() + 1, words.end());
    const app::ParsedOptions parsed = app::parse_options(arguments);
    ASSERT_EQ(parsed.error, "") << line;
    window_host::ShotRequest shot =
        request(dir + "/" + parsed.options.screenshot, parsed.options.keys);
    for (std::size_t at = 0; at <= parsed.options.at.size();) {
        const std::size_t comma =
            std::min(parsed.options.at.find(',', at), parsed.options.at.size());
        shot.moments.push_back(parsed.options.at.substr(at, comma - at));
        file(window_host::moment_path(parsed.options.screenshot, shot.moments.back()));
        at = comma + 1;
    }
    ASSERT_EQ(window_host::take_screenshots(shot, program), 0) << line;
    EXPECT_EQ(shot.moments, (std::vector<std::string>{"menu", "page"}));
    for (const std::string& moment : shot.moments) {
        Picture p;
        EXPECT_TRUE(read_png(window_host::moment_path(shot.path, moment), p)) << moment;
    }
}

// The PC the options choose: a monochrome adapter's screen of 720 x 350 in
// its phosphor, the menu readable.
TEST_F(Screenshots, MonochromePhosphor) {
    window_host::ShotRequest shot = request(file("mono.png"), "wait-menu");
    shot.machine.adapter = console::Adapter::monochrome;
    shot.phosphor = console::Phosphor::amber;
    Picture p;
    p.cell_height = 14;
    ASSERT_EQ(window_host::take_screenshots(shot, program), 0);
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
TEST_F(Screenshots, EveryAdapterAndRowCount) {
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
        window_host::ShotRequest shot{file("page-" + std::to_string(static_cast<int>(c.adapter)) +
                                           "-" + std::to_string(c.rows) + ".png"),
                                      "wait-menu a wait-page",
                                      {}};
        shot.machine.adapter = c.adapter;
        shot.machine.rows = static_cast<uint8_t>(c.rows);
        ASSERT_EQ(window_host::take_screenshots(shot, program), 0);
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
        ASSERT_NE(virtual_host::screen_text(1, c.rows).find("A C C E S S"), std::string::npos)
            << "the page is there";
        picture::Font font;
        std::string error;
        ASSERT_TRUE(picture::find_console_font(c.mode.cell_height, font, error)) << error;
        // The 70.086 Hz frame counter: characters blink off for 16 frames of 32.
        const bool characters_on = virtual_host::now_us() * 70'086 / 1'000'000'000 % 32 < 16;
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

TEST_F(Screenshots, UnknownRefused) {
    EXPECT_EQ(
        window_host::take_screenshots(request(file("a.png"), "wait-menu frobnicate"), program), 2);
    EXPECT_EQ(window_host::take_screenshots(request(file("b.png"), "wait-menu", {"page"}), program),
              2);
    EXPECT_EQ(window_host::take_screenshots(request(file("c.png"), "wait-menu", {""}), program), 2);
}

TEST_F(Screenshots, AnUnwritableFileFails) {
    EXPECT_EQ(window_host::take_screenshots(request("/nonexistent/dir/x.png", "wait"), program), 1);
}

// ---- A picture that cannot be written destroys nothing ------------------------------

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = d != nullptr ? readdir(d) : nullptr) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
            names.emplace_back(e->d_name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Noise compresses badly: a picture far larger than the limits below.
std::vector<uint32_t> noise(int width, int height) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width * height));
    uint32_t x = 12345;
    for (uint32_t& p : pixels) {
        x = x * 1103515245 + 12345;
        p = x >> 8;
    }
    return pixels;
}

constexpr int noise_side = 256;  // some 200 KB, past a pipe's buffer

// write_png in a child whose files may not grow past a few KiB, as on a
// disk that fills up part way through; its exit code says whether it wrote.
int write_on_a_full_disk(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        std::string error;
        _exit(window_host::write_png(path, noise(noise_side, noise_side), noise_side, noise_side,
                                     error)
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PictureFile : public Screenshots {
protected:
    void TearDown() override {
        for (const std::string& name : names_in(dir)) {
            unlink((dir + "/" + name).c_str());
        }
        Screenshots::TearDown();
    }
    bool write(const std::string& path, std::string& error) {
        return window_host::write_png(path, noise(noise_side, noise_side), noise_side, noise_side,
                                      error);
    }
};

// A full disk leaves the file and the link as they were.
TEST_F(PictureFile, FullDiskChangesNothing) {
    const std::string shot = dir + "/shot.png";
    const std::string link = dir + "/link.png";
    put(shot, "the picture of yesterday");
    ASSERT_EQ(symlink("shot.png", link.c_str()), 0);
    for (const std::string& path : {shot, link, dir + "/new.png"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(write_on_a_full_disk(path), 1) << "the write fails";
        EXPECT_TRUE(contents(shot) == "the picture of yesterday") << "its old contents";
        char target[64] = {};
        EXPECT_EQ(readlink(link.c_str(), target, sizeof target - 1), 8) << "the link is kept";
        EXPECT_STREQ(target, "shot.png");
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"link.png", "shot.png"}))
            << "nothing half written left behind";
    }
}

// Through a link, the file it names is replaced and keeps its permissions.
TEST_F(PictureFile, LinkKeepsPermissions) {
    const std::string shot = dir + "/shot.png";
    const std::string link = dir + "/link.png";
    put(shot, "old");
    chmod(shot.c_str(), 0640);
    ASSERT_EQ(symlink("shot.png", link.c_str()), 0);
    std::string error;
    ASSERT_TRUE(write(link, error)) << error;
    struct stat seen {};
    ASSERT_EQ(lstat(link.c_str(), &seen), 0);
    EXPECT_TRUE(S_ISLNK(seen.st_mode));
    ASSERT_EQ(stat(shot.c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mode & 07777, 0640u);
    Picture p;
    ASSERT_TRUE(read_png(shot, p));
    EXPECT_EQ(p.width, noise_side);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"link.png", "shot.png"}));
}

// A device is written as it is: the full one fails the write and is still
// there. As root the test makes a device of its own, so that a fault here
// cannot take the system's /dev/full away.
TEST_F(PictureFile, DeviceNeverRemoved) {
    std::string device = dir + "/full";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        device = "/dev/full";
    }
    EXPECT_EQ(window_host::take_screenshots(request(device, "wait-menu"), program), 1);
    struct stat seen {};
    ASSERT_EQ(lstat(device.c_str(), &seen), 0) << "still there";
    EXPECT_TRUE(S_ISCHR(seen.st_mode));
    EXPECT_EQ(seen.st_rdev, makedev(1, 7));
}

// A named pipe: written into, whether its reader takes the picture or goes.
TEST_F(PictureFile, PipeWrittenNeverRemoved) {
    signal(SIGPIPE, SIG_IGN);
    const std::string pipe = dir + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "a reader that takes it all" : "a reader that goes part way");
        std::string taken;
        std::thread reader([&] {
            const int fd = open(pipe.c_str(), O_RDONLY);
            char buf[4096];
            for (ssize_t n = 0; (n = read(fd, buf, reads ? sizeof buf : 8)) > 0;) {
                taken.append(buf, static_cast<std::size_t>(n));
                if (!reads) {
                    break;
                }
            }
            close(fd);
        });
        std::string error;
        EXPECT_EQ(write(pipe, error), reads) << error;
        reader.join();
        EXPECT_TRUE(taken.starts_with("\x89PNG")) << taken.size() << " bytes";
        struct stat seen {};
        ASSERT_EQ(lstat(pipe.c_str(), &seen), 0) << "still there";
        EXPECT_TRUE(S_ISFIFO(seen.st_mode));
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"pipe"});
    }
}

TEST(KeyNotation, WordsToSteps) {
    std::vector<window_host::KeyStep> steps;
    std::string error;
    ASSERT_TRUE(window_host::parse_keys(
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
        EXPECT_FALSE(window_host::parse_keys(bad, steps, error)) << bad;
    }
}

TEST(KeyNotation, MomentFiles) {
    EXPECT_EQ(window_host::moment_path("docs/shot.png", "menu"), "docs/shot-menu.png");
    EXPECT_EQ(window_host::moment_path("a.b/shot", "quit-10"), "a.b/shot-quit-10");
}

}  // namespace
