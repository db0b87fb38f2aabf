// Pictures of the screen as PNG files, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace window_host {

// Writes pixels (0xRRGGBB, row by row) as an 8-bit RGB PNG. False, with
// libpng's reason, when the file cannot be written.
bool write_png(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
               std::string& error);

}  // namespace window_host
