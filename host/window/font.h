// The console font: the 8 x 16 glyphs of a PSF console font that a Debian
// package installs, read at run time and put in code page 437 order through
// the font's own Unicode table. No glyph is built into the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace window_host {

constexpr int glyph_width = 8;
constexpr int glyph_height = 16;

struct Font {
    // Per character code, 16 rows of 8 pixels, the leftmost in bit 7.
    std::array<std::array<uint8_t, glyph_height>, 256> glyphs{};
    int missing = 0;  // codes the font has no glyph for (drawn as its U+FFFD, else blank)
    std::string path;
};

// The fonts tried, best first: the VGA font of console-data, then the VGA
// fonts of console-setup-linux (which lack some of the symbols of codes 1 to
// 31).
const std::vector<std::string>& console_font_paths();

// The package that installs the first of them, for the error line.
constexpr const char* console_font_package = "console-data";

// A PSF 1 or PSF 2 font of 8 x 16 glyphs with a Unicode table, as bytes (not
// compressed). False with a reason when it is not one.
bool parse_psf(std::string_view bytes, Font& font, std::string& error);

// Reads a font file, compressed with gzip or not.
bool load_font(const std::string& path, Font& font, std::string& error);

// The first of `paths` that loads. False, with the one line to show, when none
// does: it names the package to install.
bool find_console_font(const std::vector<std::string>& paths, Font& font, std::string& error);

}  // namespace window_host
