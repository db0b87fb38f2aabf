// The console fonts: the glyphs of PSF console fonts that Debian's packages
// install, read at run time and put in code page 437 order through each
// font's own Unicode table. No glyph is built into the program.
//
// Each adapter draws with the font of its cell's height: 16 lines on the
// VGA, 14 on the EGA and the monochrome adapter, 8 on the CGA and in the
// modes of 43 and 50 rows. Of the fonts of the PC's own design at a height
// (console-data's default8xN, console-setup-linux's *-VGAN) the one whose
// table covers the most of code page 437 is taken. A glyph it lacks is taken
// whole from a font of the same design and height that has it (console-data's
// isoNN.fHH, which keep the PC's symbols: the 8- and 14-line triangles of 10h
// and 11h), and only what none has is made from the font of another height.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace picture {

constexpr int glyph_width = 8;
constexpr int max_glyph_height = 16;
// The cell heights that the adapters' fonts come in.
constexpr std::array<int, 3> font_heights = {16, 14, 8};

struct Font {
    int height = 16;  // 1 to max_glyph_height lines
    // Per character code, `height` rows of 8 pixels, the leftmost in bit 7.
    std::array<std::array<uint8_t, max_glyph_height>, 256> glyphs{};
    // The codes whose character the font's table has; the others show its
    // U+FFFD (else a blank) until made from another font.
    std::array<bool, 256> found{};
    int missing = 0;  // codes not found
    std::string path;
};

// A PSF 1 or PSF 2 font of 8-pixel-wide glyphs, 1 to 16 lines high, with a
// Unicode table, as bytes (not compressed). False with a reason when it is
// not one.
bool parse_psf(std::string_view bytes, Font& font, std::string& error);

// Reads a font file, compressed with gzip or not.
bool load_font(const std::string& path, Font& font, std::string& error);

// The installed fonts of the PC's design of that height, in the folder
// (Debian's /usr/share/consolefonts by default), by name.
std::vector<std::string> console_font_paths(int height,
                                            const std::string& folder = "/usr/share/consolefonts");

// Of `paths`, the font of that height that covers the most of code page 437
// (the first of them on a tie). False with the reason when none loads.
bool best_font(const std::vector<std::string>& paths, int height, Font& font, std::string& error);

// console-data's fonts of the PC's design of that height that keep its
// symbols at 00h to 1Fh (isoNN.fHH: iso01.f08, iso03.f14), in the folder, by
// name.
std::vector<std::string> same_design_paths(int height,
                                           const std::string& folder = "/usr/share/consolefonts");

// How many codes both fonts have with the same glyph.
int glyphs_alike(const Font& a, const Font& b);

// Each glyph `font` lacks that a font of `paths` of its height has, taken
// whole. Only a font of the same design gives: one that has more than half of
// the glyphs both have the same as `font`; the most alike gives first.
void take_same_design_glyphs(Font& font, const std::vector<std::string>& paths);

// Each glyph `font` lacks that `other` (of another height) has, made from
// it: its lines spread over the font's height, a line of the font lit where
// any line of `other` it covers is lit.
void take_missing_glyphs(Font& font, const Font& other);

// The console font of a cell height: the best of its height, with what it
// lacks from the fonts of its design and height, then from the best of the
// other heights (16 lines first). With no font of
// that height at all, the glyphs are made whole from another height. False,
// with the one line to show, when there is no console font at all: it names
// the packages to install.
bool find_console_font(int height, Font& font, std::string& error,
                       const std::string& folder = "/usr/share/consolefonts");

// Whether find_console_font would find a font, told without reading one:
// console-data's VGA font looked for by name first (the folder holds
// hundreds of others). False, with find_console_font's line, when not.
bool console_font_present(std::string& error,
                          const std::string& folder = "/usr/share/consolefonts");

// The packages that install the fonts, for the error line.
constexpr const char* console_font_packages = "console-data console-setup-linux";

}  // namespace picture
