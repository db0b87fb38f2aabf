// Pictures of the screen as PNG files, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace window_host {

// Writes pixels (0xRRGGBB, row by row) as an 8-bit RGB PNG, by
// write_file_safely. False, with the reason, when the file cannot be written.
bool write_png(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
               std::string& error);

// Puts bytes at path so that a failed write destroys nothing: a regular file
// (or none) is replaced by a new one written beside it and renamed into
// place only when whole; a link is kept and the file it names is the one
// written; a device, a pipe or any other special file is written as it is,
// never created, truncated or removed. False, with the reason, on failure.
bool write_file_safely(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error);

}  // namespace window_host
