/*
 * Finds PSF console fonts in a folder, parses them and builds one Font in code page 437 order.
 * find_console_font drives the work: console_font_paths lists candidates by file name, best_font
 * loads them through load_font and parse_psf and keeps the one with the fewest missing codes, then
 * fonts of the same design and at last fonts of other heights fill the gaps. In a parsed font,
 * missing counts the false entries of found, so a step that fills a glyph must change both.
 */
#include "host/picture/font.h"

#include <dirent.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "console/cp437.h"

namespace picture {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Little-endian: the byte at the highest address goes in first, so 10 00 00 00 (hex) reads as 16.
// The caller makes sure that four bytes are there.
uint32_t read_u32(std::string_view bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// One UTF-8 character of the PSF 2 table; false on a broken one.
bool next_utf8(std::string_view bytes, std::size_t& at, char32_t& out) {
    // The caller makes sure that `at` is inside the bytes. It moves only on success. E2 96 B2
    // gives 2, then 96h, then 25B2h, as each further byte adds six bits.
    const auto lead = static_cast<uint8_t>(bytes[at]);
    int length = 0;
    if (lead < 0x80) {
        out = lead;
        length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        out = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        out = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        out = lead & 0x07;
        length = 4;
    } else {
        return false;
    }
    // Checked before the further bytes are read, so a character cut off by the end of the file
    // counts as broken.
    if (at + static_cast<std::size_t>(length) > bytes.size()) {
        return false;
    }
    for (int i = 1; i < length; ++i) {
        const auto b = static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        out = (out << 6) | (b & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return true;
}

// Puts the font's glyphs in code page 437 order: each code takes the glyph
// that the table gives for its code point.
void arrange(const std::map<char32_t, std::size_t>& glyph_of, std::string_view glyph_bytes,
             std::size_t bytes_per_glyph, Font& font) {
    // Rows past font.height stay zero, which lets glyphs_alike compare whole arrays. font.height
    // must be set, and be at most max_glyph_height, before this runs.
    auto rows_of = [&](std::size_t glyph) {
        std::array<uint8_t, max_glyph_height> rows{};
        for (int row = 0; row < font.height; ++row) {
            rows[static_cast<std::size_t>(row)] = static_cast<uint8_t>(
                glyph_bytes[glyph * bytes_per_glyph + static_cast<std::size_t>(row)]);
        }
        return rows;
    };
    const auto replacement = glyph_of.find(replacement_character);
    font.missing = 0;
    for (int code = 0; code < 256; ++code) {
        const auto found = glyph_of.find(console::cp437_code_point(static_cast<uint8_t>(code)));
        auto& glyph = font.glyphs[static_cast<std::size_t>(code)];
        font.found[static_cast<std::size_t>(code)] = found != glyph_of.end();
        if (found != glyph_of.end()) {
            glyph = rows_of(found->second);
        } else {
            // A code counts as missing even when the font's U+FFFD glyph stands in for it, so the
            // later steps still look for a real one.
            ++font.missing;
            glyph = replacement != glyph_of.end() ? rows_of(replacement->second)
                                                  : std::array<uint8_t, max_glyph_height>{};
        }
    }
}

bool good_height(uint32_t height) {
    return height >= 1 && height <= max_glyph_height;
}

bool parse_psf1(std::string_view bytes, Font& font, std::string& error) {
    const auto mode = static_cast<uint8_t>(bytes[2]);
    const auto height = static_cast<uint8_t>(bytes[3]);
    // Bit 0 of the mode selects 512 glyphs; bit 1, tested below, says that a Unicode table follows
    // them.
    const std::size_t count = (mode & 0x01) != 0 ? 512 : 256;
    if (!good_height(height)) {
        error = "not a font of 8 x 1 to 16 glyphs";
        return false;
    }
    font.height = height;
    if ((mode & 0x02) == 0) {
        error = "the font has no Unicode table";
        return false;
    }
    // The table starts after the 4-byte header and the glyphs: at 4 + 256 * 16 = 4100 for 256
    // glyphs of 16 lines.
    const std::size_t table = 4 + count * height;
    if (bytes.size() < table) {
        error = "the font is cut short";
        return false;
    }
    std::map<char32_t, std::size_t> glyph_of;
    std::size_t glyph = 0;
    bool in_sequence = false;
    // The table is a run of 16-bit little-endian values for each glyph, ended by FFFFh. A table
    // that ends early is accepted: the glyphs left over just get no characters.
    for (std::size_t at = table; glyph < count && at + 1 < bytes.size(); at += 2) {
        const auto value = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
        if (value == 0xFFFF) {
            ++glyph;
            in_sequence = false;
        } else if (value == 0xFFFE) {
            in_sequence = true;  // combining sequences name no single character
        } else if (!in_sequence) {
            // emplace keeps the first glyph listed for a character; a later duplicate changes
            // nothing.
            glyph_of.emplace(value, glyph);
        }
    }
    arrange(glyph_of, bytes.substr(4, count * height), height, font);
    return true;
}

bool parse_psf2(std::string_view bytes, Font& font, std::string& error) {
    // The fields read below reach up to byte 31, so the whole header must be there first.
    if (bytes.size() < 32) {
        error = "the font is cut short";
        return false;
    }
    const uint32_t header_size = read_u32(bytes, 8);
    const uint32_t flags = read_u32(bytes, 12);
    const uint32_t count = read_u32(bytes, 16);
    const uint32_t glyph_size = read_u32(bytes, 20);
    const uint32_t height = read_u32(bytes, 24);
    const uint32_t width = read_u32(bytes, 28);
    // At 8 pixels wide a row is one byte, so a glyph's size in bytes must equal its height.
    if (width != glyph_width || !good_height(height) || glyph_size != height) {
        error = "not a font of 8 x 1 to 16 glyphs";
        return false;
    }
    font.height = static_cast<int>(height);
    if ((flags & 0x01) == 0) {
        error = "the font has no Unicode table";
        return false;
    }
    // With glyph_size at most 16 by now and count at most 65536, the glyphs take 1,048,576 bytes
    // at most, and the sums in std::size_t cannot wrap.
    if (count > 65536 || header_size < 32 ||
        bytes.size() < std::size_t{header_size} + std::size_t{count} * glyph_size) {
        error = "the font is cut short";
        return false;
    }
    const std::size_t table = std::size_t{header_size} + std::size_t{count} * glyph_size;
    std::map<char32_t, std::size_t> glyph_of;
    std::size_t glyph = 0;
    bool in_sequence = false;
    for (std::size_t at = table; glyph < count && at < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[at]);
        // FFh and FEh never occur in UTF-8, so they can be told from characters before any
        // decoding.
        if (b == 0xFF) {
            ++glyph;
            in_sequence = false;
            ++at;
        } else if (b == 0xFE) {
            in_sequence = true;
            ++at;
        } else {
            char32_t code_point = 0;
            // Characters inside a sequence are decoded too, though not entered, because the
            // decoding is what moves `at` on to the next item.
            if (!next_utf8(bytes, at, code_point)) {
                error = "the font's Unicode table is broken";
                return false;
            }
            if (!in_sequence) {
                glyph_of.emplace(code_point, glyph);
            }
        }
    }
    arrange(glyph_of, bytes.substr(header_size, std::size_t{count} * glyph_size), glyph_size, font);
    return true;
}

}  // namespace

std::vector<std::string> console_font_paths(int height, const std::string& folder) {
    // console-data's VGA font, and console-setup-linux's VGA fonts of each
    // character set (not the Terminus and Fixed designs it also has).
    const std::string own = "default8x" + std::to_string(height) + ".psf.gz";
    // The character set's name comes before this ending, so only the ending is compared, and a
    // name that is nothing but the ending is left out.
    const std::string vga = "-VGA" + std::to_string(height) + ".psf.gz";
    std::vector<std::string> paths;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list, the same as one with no such fonts.
    if (dir == nullptr) {
        return paths;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == own || (name.size() > vga.size() && name.ends_with(vga))) {
            paths.push_back(folder + "/" + std::string(name));
        }
    }
    closedir(dir);
    // console-data's own first, then by name, so a tie always goes one way.
    std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
        const bool a_own = a.ends_with("/" + own), b_own = b.ends_with("/" + own);
        return a_own != b_own ? a_own : a < b;
    });
    return paths;
}

// Tells the format by its first bytes. A false return can leave font partly changed, as the
// parsers set the height before their last checks, so callers that try several files parse into a
// fresh Font.
bool parse_psf(std::string_view bytes, Font& font, std::string& error) {
    if (bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0x36 &&
        static_cast<uint8_t>(bytes[1]) == 0x04) {
        return parse_psf1(bytes, font, error);
    }
    // Read as little-endian, this matches a file that starts with 72 B5 4A 86 (hex).
    if (bytes.size() >= 4 && read_u32(bytes, 0) == 0x864AB572) {
        return parse_psf2(bytes, font, error);
    }
    error = "not a PSF font";
    return false;
}

bool load_font(const std::string& path, Font& font, std::string& error) {
    // gzread reads a file that is not compressed as it is.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path;
        return false;
    }
    std::string bytes;
    char buffer[16384];
    int n = 0;
    // A console font is a few kilobytes; anything far larger is not one.
    while ((n = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() < (4u << 20)) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // n is 0 at the end of the file, negative on an error and positive when the size limit stopped
    // the loop. Only an error fails here; otherwise the parser judges the bytes that were read.
    const bool failed = n < 0;
    gzclose(file);
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    if (!parse_psf(bytes, font, error)) {
        error = path + ": " + error;
        return false;
    }
    font.path = path;
    return true;
}

// A file that does not load is passed over and its reason dropped. When none fits, font is left as
// it was.
bool best_font(const std::vector<std::string>& paths, int height, Font& font, std::string& error) {
    bool any = false;
    // A font that lacks nothing cannot be bettered: the rest are not read
    // (each is a file to decompress, on the way to the first picture).
    for (const std::string& path : paths) {
        if (any && font.missing == 0) {
            break;
        }
        Font candidate;
        std::string ignored;
        // The height is checked again on the parsed font, as the file's name does not prove it.
        // The strict comparison keeps the earlier path on a tie.
        if (load_font(path, candidate, ignored) && candidate.height == height &&
            (!any || candidate.missing < font.missing)) {
            font = candidate;
            any = true;
        }
    }
    if (!any) {
        error = "no console font of " + std::to_string(height) + " lines";
    }
    return any;
}

std::vector<std::string> same_design_paths(int height, const std::string& folder) {
    // console-data's isoNN.fHH: the ISO 8859 fonts drawn in the PC's design,
    // which keep the PC's symbols at 00h to 1Fh (the triangles among them).
    std::string size = std::to_string(height);
    // Pads to two digits: 8 becomes 08 and 16 stays. The min keeps the unsigned subtraction from
    // wrapping on a longer number.
    size.insert(0, 2 - std::min<std::size_t>(2, size.size()), '0');
    const std::string tail = ".f" + size + ".psf.gz";
    std::vector<std::string> paths;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return paths;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The length is tested first, which makes name[3] and name[4] valid. The 5 is "iso" and
        // two digits.
        if (name.size() == 5 + tail.size() && name.starts_with("iso") && name.ends_with(tail) &&
            std::isdigit(static_cast<unsigned char>(name[3])) != 0 &&
            std::isdigit(static_cast<unsigned char>(name[4])) != 0) {
            paths.push_back(folder + "/" + std::string(name));
        }
    }
    closedir(dir);
    std::sort(paths.begin(), paths.end());
    return paths;
}

int glyphs_alike(const Font& a, const Font& b) {
    int alike = 0;
    for (std::size_t code = 0; code < 256; ++code) {
        alike += a.found[code] && b.found[code] && a.glyphs[code] == b.glyphs[code] ? 1 : 0;
    }
    return alike;
}

void take_same_design_glyphs(Font& font, const std::vector<std::string>& paths) {
    struct Donor {
        Font font;
        int alike = 0;
    };
    // The donors are all measured before any glyph is copied, so likeness is judged against the
    // font's own glyphs and not against borrowed ones.
    std::vector<Donor> donors;
    for (const std::string& path : paths) {
        Donor d;
        std::string ignored;
        if (!load_font(path, d.font, ignored) || d.font.height != font.height) {
            continue;
        }
        // Codes that both fonts have. Of 200 shared codes, 101 alike pass the test below and 100
        // do not.
        int shared = 0;
        for (std::size_t code = 0; code < 256; ++code) {
            shared += font.found[code] && d.font.found[code] ? 1 : 0;
        }
        d.alike = glyphs_alike(font, d.font);
        // More than half of the glyphs both have are the same: the same design.
        if (shared > 0 && 2 * d.alike > shared) {
            donors.push_back(std::move(d));
        }
    }
    // The most alike first; a tie goes by the paths' order.
    std::stable_sort(donors.begin(), donors.end(),
                     [](const Donor& a, const Donor& b) { return a.alike > b.alike; });
    for (const Donor& d : donors) {
        for (std::size_t code = 0; code < 256; ++code) {
            // A code filled by an earlier donor is now found, so a less alike one cannot replace
            // it.
            if (!font.found[code] && d.font.found[code]) {
                font.glyphs[code] = d.font.glyphs[code];
                font.found[code] = true;
                --font.missing;
            }
        }
    }
}

void take_missing_glyphs(Font& font, const Font& other) {
    // A font without lines has nothing to give. font.height must be at least 1 as well, since it
    // divides below.
    if (other.height < 1) {
        return;
    }
    for (std::size_t code = 0; code < 256; ++code) {
        if (font.found[code] || !other.found[code]) {
            continue;
        }
        auto& glyph = font.glyphs[code];
        glyph = {};
        for (int line = 0; line < font.height; ++line) {
            // The lines of `other` that this line covers: at least one.
            const int from = line * other.height / font.height;
            const int to = std::max(from + 1, (line + 1) * other.height / font.height);
            for (int source = from; source < to; ++source) {
                glyph[static_cast<std::size_t>(line)] |=
                    other.glyphs[code][static_cast<std::size_t>(source)];
            }
        }
        font.found[code] = true;
        --font.missing;
    }
}

namespace {

std::string no_console_font_line(const std::string& folder) {
    return "tarnwell: no console font found in " + folder + "; install one with: apt-get install " +
           console_font_packages;
}

}  // namespace

bool console_font_present(std::string& error, const std::string& folder) {
    // One access call settles the common case; the folder is listed only when that file cannot be
    // read.
    if (access((folder + "/default8x16.psf.gz").c_str(), R_OK) == 0 ||
        std::any_of(font_heights.begin(), font_heights.end(),
                    [&](int height) { return !console_font_paths(height, folder).empty(); })) {
        return true;
    }
    error = no_console_font_line(folder);
    return false;
}

bool find_console_font(int height, Font& font, std::string& error, const std::string& folder) {
    std::string ignored;
    const bool own = best_font(console_font_paths(height, folder), height, font, ignored);
    if (!own) {
        // best_font left the caller's font untouched, so it is reset to one of the wanted height
        // with all 256 codes missing, for the other heights to fill.
        font = Font{};
        font.height = height;
        font.missing = 256;
    } else if (font.missing > 0) {
        take_same_design_glyphs(font, same_design_paths(height, folder));
    }
    // Goes in the table's order, 16, 14, 8, and a code filled by one height is not taken again
    // from the next.
    for (const int other_height : font_heights) {
        if (font.missing == 0) {
            break;
        }
        Font other;
        if (other_height != height &&
            best_font(console_font_paths(other_height, folder), other_height, other, ignored)) {
            take_missing_glyphs(font, other);
            // The path names the first height that gave glyphs. Without a font of the wanted
            // height, an empty path after the loop means that no font loaded at all.
            if (!own && font.path.empty()) {
                font.path = other.path;
            }
        }
    }
    if (!own && font.path.empty()) {
        error = no_console_font_line(folder);
        return false;
    }
    return true;
}

}  // namespace picture
