// Code page 437, the PC's character set, as UTF-8: the glyph the adapter shows
// for each character code, including the symbols of codes 1 to 31 and 127.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The glyph of a character code; code 0 shows as a blank.
std::string_view cp437_glyph(uint8_t code);
// The Unicode code point of that glyph.
char32_t cp437_code_point(uint8_t code);
// The character code whose glyph is this code point; false when code page 437
// has no such character.
bool cp437_from_code_point(char32_t code_point, uint8_t& code);
// A whole text of character codes as UTF-8.
std::string cp437_to_utf8(std::string_view codes);

}  // namespace console
