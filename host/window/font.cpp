#include "host/window/font.h"

#include <zlib.h>

#include <map>

#include "host/terminal/cp437.h"

namespace window_host {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

uint32_t read_u32(std::string_view bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// One UTF-8 character of the PSF 2 table; false on a broken one.
bool next_utf8(std::string_view bytes, std::size_t& at, char32_t& out) {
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
    auto rows_of = [&](std::size_t glyph) {
        std::array<uint8_t, glyph_height> rows{};
        for (int row = 0; row < glyph_height; ++row) {
            rows[static_cast<std::size_t>(row)] = static_cast<uint8_t>(
                glyph_bytes[glyph * bytes_per_glyph + static_cast<std::size_t>(row)]);
        }
        return rows;
    };
    const auto replacement = glyph_of.find(replacement_character);
    font.missing = 0;
    for (int code = 0; code < 256; ++code) {
        const auto found = glyph_of.find(terminal::cp437_code_point(static_cast<uint8_t>(code)));
        auto& glyph = font.glyphs[static_cast<std::size_t>(code)];
        if (found != glyph_of.end()) {
            glyph = rows_of(found->second);
        } else {
            ++font.missing;
            glyph = replacement != glyph_of.end() ? rows_of(replacement->second)
                                                  : std::array<uint8_t, glyph_height>{};
        }
    }
}

bool parse_psf1(std::string_view bytes, Font& font, std::string& error) {
    const auto mode = static_cast<uint8_t>(bytes[2]);
    const auto height = static_cast<uint8_t>(bytes[3]);
    const std::size_t count = (mode & 0x01) != 0 ? 512 : 256;
    if (height != glyph_height) {
        error = "not an 8 x 16 font";
        return false;
    }
    if ((mode & 0x02) == 0) {
        error = "the font has no Unicode table";
        return false;
    }
    const std::size_t table = 4 + count * glyph_height;
    if (bytes.size() < table) {
        error = "the font is cut short";
        return false;
    }
    std::map<char32_t, std::size_t> glyph_of;
    std::size_t glyph = 0;
    bool in_sequence = false;
    for (std::size_t at = table; glyph < count && at + 1 < bytes.size(); at += 2) {
        const auto value = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
        if (value == 0xFFFF) {
            ++glyph;
            in_sequence = false;
        } else if (value == 0xFFFE) {
            in_sequence = true;  // combining sequences name no single character
        } else if (!in_sequence) {
            glyph_of.emplace(value, glyph);
        }
    }
    arrange(glyph_of, bytes.substr(4, count * glyph_height), glyph_height, font);
    return true;
}

bool parse_psf2(std::string_view bytes, Font& font, std::string& error) {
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
    if (width != glyph_width || height != glyph_height || glyph_size != glyph_height) {
        error = "not an 8 x 16 font";
        return false;
    }
    if ((flags & 0x01) == 0) {
        error = "the font has no Unicode table";
        return false;
    }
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
        if (b == 0xFF) {
            ++glyph;
            in_sequence = false;
            ++at;
        } else if (b == 0xFE) {
            in_sequence = true;
            ++at;
        } else {
            char32_t code_point = 0;
            if (!next_utf8(bytes, at, code_point)) {
                error = "the font's Unicode table is broken";
                return false;
            }
            if (!in_sequence) {
                glyph_of.emplace(code_point, glyph);
            }
        }
    }
    arrange(glyph_of, bytes.substr(header_size, std::size_t{count} * glyph_size), glyph_height,
            font);
    return true;
}

}  // namespace

const std::vector<std::string>& console_font_paths() {
    static const std::vector<std::string> paths = {
        "/usr/share/consolefonts/default8x16.psf.gz",
        "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
        "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
    };
    return paths;
}

bool parse_psf(std::string_view bytes, Font& font, std::string& error) {
    if (bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0x36 &&
        static_cast<uint8_t>(bytes[1]) == 0x04) {
        return parse_psf1(bytes, font, error);
    }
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

bool find_console_font(const std::vector<std::string>& paths, Font& font, std::string& error) {
    for (const std::string& path : paths) {
        std::string ignored;
        if (load_font(path, font, ignored)) {
            return true;
        }
    }
    error = std::string("tarnwell: no VGA console font found (") +
            (paths.empty() ? std::string("none given") : paths.front()) +
            "); install it with: apt-get install " + console_font_package;
    return false;
}

}  // namespace window_host
