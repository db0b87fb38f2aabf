// ShortText: a length-prefixed text of code page 437 bytes with a fixed
// maximum. Assigning a longer text keeps its first characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

template <std::size_t Max>
struct ShortText {
    static_assert(Max <= 255, "a ShortText holds at most 255 characters");
    uint8_t length = 0;
    std::array<char, Max> chars{};

    ShortText() = default;
    ShortText(std::string_view text) { assign(text); }  // NOLINT: texts convert freely
    ShortText(const char* text) { assign(text); }       // NOLINT

    void assign(std::string_view text) {
        length = static_cast<uint8_t>(std::min(text.size(), Max));
        std::copy_n(text.data(), length, chars.data());
    }
    std::string_view view() const { return {chars.data(), length}; }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }
    bool empty() const { return length == 0; }
    char operator[](std::size_t i) const { return chars[i]; }  // 0-based
};

}  // namespace console
