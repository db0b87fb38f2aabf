#include "host/pixels/sixel.h"

#include <cstddef>
#include <vector>

namespace pixels {

namespace {

constexpr int band_rows = 6;
// A run this long or longer is written `!n` and the sixel.
constexpr int shortest_repeat = 4;

void append_number(std::string& out, int n) {
    out += std::to_string(n);
}

void append_run(std::string& out, char sixel, int count) {
    if (count >= shortest_repeat) {
        out += '!';
        append_number(out, count);
        out += sixel;
    } else {
        out.append(static_cast<size_t>(count), sixel);
    }
}

// One colour's sixels across a band, run-length coded, its empty end left out.
void append_colour_line(std::string& out, const std::vector<uint8_t>& bits) {
    size_t end = bits.size();
    while (end > 0 && bits[end - 1] == 0) {
        --end;
    }
    size_t at = 0;
    while (at < end) {
        size_t run = at + 1;
        while (run < end && bits[run] == bits[at]) {
            ++run;
        }
        append_run(out, static_cast<char>('?' + bits[at]), static_cast<int>(run - at));
        at = run;
    }
}

}  // namespace

int channel_percent(int channel) {
    return (channel * 100 + 127) / 255;
}

int percent_channel(int percent) {
    return (percent * 255 + 50) / 100;
}

std::string encode_sixel(const Picture& picture) {
    std::string out = "\x1bP0;1;0q\"1;1;";
    append_number(out, picture.width);
    out += ';';
    append_number(out, picture.height);
    for (size_t i = 0; i < picture.palette.size(); ++i) {
        const uint32_t rgb = picture.palette[i];
        out += '#';
        append_number(out, static_cast<int>(i));
        out += ";2;";
        append_number(out, channel_percent(static_cast<int>((rgb >> 16) & 0xFF)));
        out += ';';
        append_number(out, channel_percent(static_cast<int>((rgb >> 8) & 0xFF)));
        out += ';';
        append_number(out, channel_percent(static_cast<int>(rgb & 0xFF)));
    }
    const auto width = static_cast<size_t>(picture.width);
    // Per colour, the band's sixels: bit n is the band's row n.
    std::vector<std::vector<uint8_t>> lines(picture.palette.size(), std::vector<uint8_t>(width));
    std::vector<bool> used(picture.palette.size());
    for (int top = 0; top < picture.height; top += band_rows) {
        for (auto& line : lines) {
            std::fill(line.begin(), line.end(), 0);
        }
        std::fill(used.begin(), used.end(), false);
        for (int r = 0; r < band_rows && top + r < picture.height; ++r) {
            const uint8_t* row = &picture.indices[static_cast<size_t>(top + r) * width];
            for (size_t x = 0; x < width; ++x) {
                const size_t colour = row[x];
                if (colour < lines.size()) {
                    lines[colour][x] |= static_cast<uint8_t>(1 << r);
                    used[colour] = true;
                }
            }
        }
        if (top > 0) {
            out += '-';
        }
        bool first = true;
        for (size_t colour = 0; colour < lines.size(); ++colour) {
            if (!used[colour]) {
                continue;
            }
            if (!first) {
                out += '$';
            }
            first = false;
            out += '#';
            append_number(out, static_cast<int>(colour));
            append_colour_line(out, lines[colour]);
        }
    }
    return out + "\x1b\\";
}

}  // namespace pixels
