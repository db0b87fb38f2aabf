// The pictures the terminal is sent: a palette picture of at most sixteen
// colours (the PC shows sixteen), and its making from the renderer's RGB
// pixels. Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace pixels {

constexpr int max_colours = 16;

// Row by row, one palette index a pixel; the palette as 0xRRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;   // width * height entries
    std::vector<uint32_t> palette;  // at most max_colours entries
};

// A picture of the pixels (0xRRGGBB, `stride` to a row) in the rectangle
// from (x, y), width x height, its palette the colours it holds in the order
// they are first met. False when it holds more than max_colours colours (the
// PC never shows more) or the rectangle leaves the pixels.
bool palette_picture(const std::vector<uint32_t>& rgb, int stride, int x, int y, int width,
                     int height, Picture& picture);

}  // namespace pixels
