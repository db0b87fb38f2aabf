// Reading PSF console fonts: both versions, their Unicode tables, compressed
// files, what is not a font of 8-pixel glyphs; the choice of a font for each
// cell height and the glyphs made from another height.
#include "host/picture/font.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A PSF 1 font of 256 glyphs whose glyph g has every row g (of 512: every
// row g & 0xFF but the last, g >> 8), and a Unicode table given per glyph (each a list of
// 16-bit entries, 0xFFFE for a sequence's start).
std::string psf1(const std::vector<std::pair<int, std::vector<uint16_t>>>& table,
                 uint8_t height = 16, bool with_table = true, int glyphs = 256) {
    std::string bytes = {
        0x36, 0x04, static_cast<char>((with_table ? 0x02 : 0x00) | (glyphs == 512 ? 0x01 : 0x00)),
        static_cast<char>(height)};
    for (int g = 0; g < glyphs && height > 0; ++g) {
        bytes.append(height - 1u, static_cast<char>(g & 0xFF));
        bytes += static_cast<char>(glyphs == 512 ? g >> 8 : g);
    }
    for (int g = 0; g < glyphs && with_table; ++g) {
        for (const auto& [glyph, entries] : table) {
            if (glyph == g) {
                for (const uint16_t e : entries) {
                    bytes += static_cast<char>(e & 0xFF);
                    bytes += static_cast<char>(e >> 8);
                }
            }
        }
        bytes += '\xFF';
        bytes += '\xFF';
    }
    return bytes;
}

void put_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// A PSF 2 font of 300 glyphs (glyph g has every row g & 0xFF) with a UTF-8
// table given per glyph as raw bytes.
std::string psf2(const std::vector<std::pair<int, std::string>>& table, uint32_t width = 8) {
    std::string bytes;
    put_u32(bytes, 0x864AB572);
    put_u32(bytes, 0);
    put_u32(bytes, 32);
    put_u32(bytes, 1);  // has a Unicode table
    put_u32(bytes, 300);
    put_u32(bytes, 16);
    put_u32(bytes, 16);
    put_u32(bytes, width);
    for (int g = 0; g < 300; ++g) {
        bytes.append(16, static_cast<char>(g & 0xFF));
    }
    for (int g = 0; g < 300; ++g) {
        for (const auto& [glyph, entry] : table) {
            if (glyph == g) {
                bytes += entry;
            }
        }
        bytes += '\xFF';
    }
    return bytes;
}

TEST(ConsoleFont, Psf1ToCodePage437) {
    picture::Font font;
    std::string error;
    // Glyph 5 is the light shade, glyph 7 'A' (and a sequence of A and an
    // accent), glyph 8 only a sequence of B and an accent, glyph 9 the
    // replacement character.
    ASSERT_TRUE(picture::parse_psf(psf1({{5, {0x2591}},
                                         {7, {0x0041, 0xFFFE, 0x0041, 0x0301}},
                                         {8, {0xFFFE, 0x0042, 0x0301}},
                                         {9, {0xFFFD}},
                                         {12, {0x263A, 0x0020}}}),
                                   font, error))
        << error;
    EXPECT_EQ(font.glyphs[0xB0][0], 5);
    EXPECT_EQ(font.glyphs[0xB0][15], 5);
    EXPECT_EQ(font.glyphs['A'][3], 7);
    EXPECT_EQ(font.glyphs[1][0], 12) << "code 1 is the smiling face";
    EXPECT_EQ(font.glyphs[' '][0], 12);
    EXPECT_EQ(font.glyphs[0][0], 12) << "code 0 shows as a blank";
    EXPECT_EQ(font.glyphs['B'][0], 9) << "a sequence is not the character; none: U+FFFD's glyph";
    EXPECT_EQ(font.missing, 256 - 5) << "found: codes 0, 1, 32, 41h and B0h";
}

// A PSF 1 font of 512 glyphs: its table starts after all of them, and the
// glyphs past 255 are reached.
TEST(ConsoleFont, Psf1Of512Glyphs) {
    picture::Font font;
    std::string error;
    ASSERT_TRUE(picture::parse_psf(
        psf1({{5, {0x2591}}, {300, {0x2550}}, {511, {0x0041}}}, 16, true, 512), font, error))
        << error;
    EXPECT_EQ(font.glyphs[0xB0][0], 5);
    EXPECT_EQ(font.glyphs[0xB0][15], 0);
    EXPECT_EQ(font.glyphs[0xCD][0], 300 & 0xFF) << "the double line, glyph 300";
    EXPECT_EQ(font.glyphs[0xCD][15], 1);
    EXPECT_EQ(font.glyphs['A'][0], 511 & 0xFF);
    EXPECT_EQ(font.glyphs['A'][15], 1);
    EXPECT_EQ(font.missing, 256 - 3);
}

TEST(ConsoleFont, Psf2WithUtf8Table) {
    picture::Font font;
    std::string error;
    ASSERT_TRUE(picture::parse_psf(psf2({{3, "\xE2\x96\x91"},  // U+2591 light shade
                                         {4,
                                          "A\xFE"
                                          "A\xCC\x81"},            // A, then a sequence
                                         {290, "\xE2\x95\x90"}}),  // U+2550 double line
                                   font, error))
        << error;
    EXPECT_EQ(font.glyphs[0xB0][0], 3);
    EXPECT_EQ(font.glyphs['A'][0], 4);
    EXPECT_EQ(font.glyphs[0xCD][0], 290 & 0xFF) << "glyphs past 255 are reached";
    EXPECT_EQ(font.glyphs['B'][0], 0) << "no glyph and no replacement: blank";
}

// What is not a font of eight-pixel glyphs with a table.
TEST(ConsoleFont, WhatIsNotAFont) {
    struct Case {
        std::string bytes;
        const char* error;
    };
    const std::string full = psf1({{5, {0x2591}}});
    const Case cases[] = {
        {psf1({{5, {0x2591}}}, 17), "not a font of 8 x 1 to 16 glyphs"},
        {psf1({{5, {0x2591}}}, 0), "not a font of 8 x 1 to 16 glyphs"},
        {psf1({}, 16, false), "the font has no Unicode table"},
        {full.substr(0, 1000), "the font is cut short"},
        {psf2({}, 9), "not a font of 8 x 1 to 16 glyphs"},
        {psf2({{3, "\xE2\x96"}}), "the font's Unicode table is broken"},
        {"BM not a font at all", "not a PSF font"},
    };
    for (const Case& c : cases) {
        picture::Font font;
        std::string error;
        EXPECT_FALSE(picture::parse_psf(c.bytes, font, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ConsoleFont, ReadsACompressedFile) {
    char path[] = "/tmp/tarnwell-font-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string bytes = psf1({{5, {0x2591}}});
    gzFile out = gzopen(path, "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
    picture::Font font;
    std::string error;
    EXPECT_TRUE(picture::load_font(path, font, error)) << error;
    EXPECT_EQ(font.glyphs[0xB0][0], 5);
    EXPECT_EQ(font.path, path);
    unlink(path);
}

// The installed fonts have all of code page 437 at each height.
TEST(ConsoleFont, InstalledCoverAll437) {
    struct Case {
        int height;
        const char* path;
    };
    const Case cases[] = {
        {16, "/usr/share/consolefonts/default8x16.psf.gz"},
        {14, "/usr/share/consolefonts/Uni2-VGA14.psf.gz"},
        {8, "/usr/share/consolefonts/Uni2-VGA8.psf.gz"},
    };
    for (const Case& c : cases) {
        picture::Font font;
        std::string error;
        ASSERT_TRUE(picture::find_console_font(c.height, font, error)) << error;
        EXPECT_EQ(font.height, c.height);
        EXPECT_EQ(font.path, c.path);
        EXPECT_EQ(font.missing, 0) << c.height << " lines";
    }
}

// The triangles of 10h (the menu's pointer) and 11h in the PC's own design at
// each height, symmetric about their middle row, not squeezed from 16 lines.
TEST(ConsoleFont, InstalledTrianglesArePcDesign) {
    using Rows = std::array<uint8_t, 16>;
    struct Case {
        int height;
        Rows right, left;
    };
    const Case cases[] = {
        {16,
         {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFE, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00, 0x00, 0x00,
          0x00},
         {0x00, 0x02, 0x06, 0x0E, 0x1E, 0x3E, 0xFE, 0x3E, 0x1E, 0x0E, 0x06, 0x02, 0x00, 0x00, 0x00,
          0x00}},
        {14,
         {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFE, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00, 0x00},
         {0x00, 0x02, 0x06, 0x0E, 0x1E, 0x3E, 0xFE, 0x3E, 0x1E, 0x0E, 0x06, 0x02, 0x00, 0x00}},
        {8,
         {0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0x00},
         {0x02, 0x0E, 0x3E, 0xFE, 0x3E, 0x0E, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        picture::Font font;
        std::string error;
        ASSERT_TRUE(picture::find_console_font(c.height, font, error)) << error;
        EXPECT_EQ(font.glyphs[0x10], c.right) << c.height << " lines";
        EXPECT_EQ(font.glyphs[0x11], c.left) << c.height << " lines";
    }
}

// A folder of fonts of its own, removed after the test.
class FontFolder : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tarnwell-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override {
        for (const std::string& file : files) {
            unlink(file.c_str());
        }
        rmdir(folder.c_str());
    }
    void write(const std::string& name, const std::string& bytes) {
        const std::string path = folder + "/" + name;
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        files.push_back(path);
    }
    std::string folder;
    std::vector<std::string> files;
};

// The font of a height that covers the most of code page 437.
TEST_F(FontFolder, MostOfCodePage437Wins) {
    // Three 8-line fonts of the PC's design (by name) and one of another: the
    // one with the most of code page 437 wins whatever its name's order.
    write("A-VGA8.psf.gz", psf1({{1, {'A'}}}, 8));
    write("B-VGA8.psf.gz", psf1({{1, {'A'}}, {2, {'B'}}, {3, {0x2591}}}, 8));
    write("C-VGA8.psf.gz", psf1({{1, {'A'}}, {2, {'B'}}}, 8));
    write("D-TerminusBoldVGA8.psf.gz", psf1({{1, {'A'}}, {2, {'B'}}, {3, {'C'}}, {4, {'D'}}}, 8));
    write("E-VGA14.psf.gz", psf1({{1, {'A'}}, {2, {'B'}}, {3, {'C'}}, {4, {'D'}}}, 14));
    EXPECT_EQ(picture::console_font_paths(8, folder).size(), 3u);
    picture::Font font;
    std::string error;
    ASSERT_TRUE(picture::best_font(picture::console_font_paths(8, folder), 8, font, error));
    EXPECT_EQ(font.path, folder + "/B-VGA8.psf.gz");
    EXPECT_EQ(font.glyphs[0xB0][0], 3);
}

// A glyph the font lacks is made from another height.
TEST_F(FontFolder, GlyphFromOtherHeight) {
    // The 8-line font lacks the light shade; the 16-line one has it, as
    // glyph 9 whose lines are below: each of the 8 lines is lit where either
    // of the two lines it covers is.
    std::string sixteen = psf1({{1, {'A'}}, {9, {0x2591}}}, 16);
    const uint8_t lines[16] = {0x80, 0x00, 0x00, 0x40, 0x20, 0x20, 0x00, 0x00,
                               0x11, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x02};
    for (int line = 0; line < 16; ++line) {
        sixteen[static_cast<std::size_t>(4 + 9 * 16 + line)] = static_cast<char>(lines[line]);
    }
    write("default8x16.psf.gz", sixteen);
    write("X-VGA8.psf.gz", psf1({{1, {'A'}}, {2, {'B'}}}, 8));
    picture::Font font;
    std::string error;
    ASSERT_TRUE(picture::find_console_font(8, font, error, folder)) << error;
    EXPECT_EQ(font.path, folder + "/X-VGA8.psf.gz");
    const std::array<uint8_t, 16> made = {0x80, 0x40, 0x20, 0x00, 0x11, 0x00, 0xFF, 0x02};
    EXPECT_EQ(font.glyphs[0xB0], made);
    EXPECT_EQ(font.glyphs['A'][0], 1) << "its own glyphs stay";
    EXPECT_EQ(font.glyphs['B'][7], 2);
    // With no 14-line font at all, every glyph comes from the others.
    picture::Font fourteen;
    ASSERT_TRUE(picture::find_console_font(14, fourteen, error, folder)) << error;
    EXPECT_EQ(fourteen.height, 14);
    EXPECT_EQ(fourteen.glyphs['B'][13], 2) << "from the 8-line font, which alone has B";
    EXPECT_EQ(fourteen.glyphs[0xB0][0], 0x80) << "from the 16-line font first";
}

// A glyph the best font lacks comes whole from a font of its design and
// height, the most alike first; a font of another design gives nothing, and
// only what none of them has is made from another height.
TEST_F(FontFolder, GlyphFromSameDesign) {
    constexpr uint16_t right = 0x25BA, left = 0x25C4, smile = 0x263A;
    const std::vector<std::pair<int, std::vector<uint16_t>>> letters = {
        {1, {'A'}}, {2, {'B'}}, {3, {'C'}}, {4, {'D'}}};
    auto with = [&](std::vector<std::pair<int, std::vector<uint16_t>>> more) {
        more.insert(more.begin(), letters.begin(), letters.end());
        return more;
    };
    write("X-VGA8.psf.gz", psf1(letters, 8));
    // All four letters alike: the first to give.
    write("iso05.f08.psf.gz", psf1(with({{20, {right}}}), 8));
    // Three of four alike: gives what the first lacks.
    write("iso01.f08.psf.gz",
          psf1({{1, {'A'}}, {2, {'B'}}, {3, {'C'}}, {9, {'D'}}, {21, {right}}, {22, {left}}}, 8));
    // Another design (half alike is not enough) has the smiling face.
    write("iso02.f08.psf.gz",
          psf1({{1, {'A'}}, {2, {'B'}}, {7, {'C'}}, {8, {'D'}}, {23, {smile}}}, 8));
    // Of another height, not a same-design font of 8 lines.
    write("iso06.f14.psf.gz", psf1(with({{24, {0x2591}}}), 14));
    // The 16-line font has all of them, to be squeezed.
    write("default8x16.psf.gz",
          psf1(with({{30, {right}}, {31, {left}}, {32, {smile}}, {33, {0x2591}}}), 16));
    EXPECT_EQ(picture::same_design_paths(8, folder),
              (std::vector<std::string>{folder + "/iso01.f08.psf.gz", folder + "/iso02.f08.psf.gz",
                                        folder + "/iso05.f08.psf.gz"}));
    picture::Font font;
    std::string error;
    ASSERT_TRUE(picture::find_console_font(8, font, error, folder)) << error;
    EXPECT_EQ(font.path, folder + "/X-VGA8.psf.gz");
    EXPECT_EQ(font.glyphs[0x10][7], 20) << "whole, from the most alike";
    EXPECT_EQ(font.glyphs[0x11][7], 22) << "whole, from the next most alike";
    EXPECT_EQ(font.glyphs[0x01][7], 32) << "not from another design: from 16 lines";
    EXPECT_EQ(font.glyphs[0xB0][7], 33) << "none of 8 lines has it: from 16 lines";
    EXPECT_EQ(font.glyphs['D'][7], 4) << "its own glyphs stay";
}

// No font: the one line names the packages to install.
TEST_F(FontFolder, NoFontNamesPackages) {
    picture::Font font;
    std::string error;
    EXPECT_FALSE(picture::find_console_font(16, font, error, folder));
    EXPECT_EQ(error, "tarnwell: no console font found in " + folder +
                         "; install one with: apt-get install console-data console-setup-linux");
    // Told without reading a font, the same: a font of another design is none.
    write("D-TerminusBold16.psf.gz", psf1({{1, {'A'}}}, 16));
    std::string told;
    EXPECT_FALSE(picture::console_font_present(told, folder));
    EXPECT_EQ(told, error);
    write("E-VGA14.psf.gz", psf1({{1, {'A'}}}, 14));
    EXPECT_TRUE(picture::console_font_present(told, folder));
}

}  // namespace
