#include "host/pixels/picture.h"

#include <algorithm>
#include <cstddef>

namespace pixels {

bool palette_picture(const std::vector<uint32_t>& rgb, int stride, int x, int y, int width,
                     int height, Picture& picture) {
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > stride ||
        static_cast<size_t>(y + height) * static_cast<size_t>(stride) > rgb.size()) {
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.palette.clear();
    picture.indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Runs of one colour are the rule: the last colour is tried first.
    uint32_t last = 0;
    uint8_t last_index = 0;
    bool have_last = false;
    size_t at = 0;
    for (int row = y; row < y + height; ++row) {
        const uint32_t* line = &rgb[static_cast<size_t>(row) * static_cast<size_t>(stride)];
        for (int column = x; column < x + width; ++column) {
            const uint32_t colour = line[column] & 0xFFFFFF;
            if (!have_last || colour != last) {
                const auto found =
                    std::find(picture.palette.begin(), picture.palette.end(), colour);
                if (found == picture.palette.end()) {
                    if (picture.palette.size() == max_colours) {
                        return false;
                    }
                    picture.palette.push_back(colour);
                }
                last = colour;
                last_index = static_cast<uint8_t>(
                    std::find(picture.palette.begin(), picture.palette.end(), colour) -
                    picture.palette.begin());
                have_last = true;
            }
            picture.indices[at++] = last_index;
        }
    }
    return true;
}

}  // namespace pixels
