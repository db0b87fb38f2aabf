// Hot letters of the bar menu's topics: the first capital A to Z of a text.
// Lower-case letters and every other character are passed over.
#pragma once

#include <cstdint>
#include <string_view>

namespace menu {

// The 1-based position of the first character from 'A' to 'Z', 0 when there
// is none. Only the first 255 characters are looked at, as in a ShortText.
uint8_t first_capital_position(std::string_view text);
// That character, or character 0 when there is none.
char first_capital(std::string_view text);

}  // namespace menu
