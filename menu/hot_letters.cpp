// Hot letters of the bar menu's topics.
#include "menu/hot_letters.h"

#include <algorithm>

namespace menu {

uint8_t first_capital_position(std::string_view text) {
    // The cap keeps i + 1 within uint8_t: index 255 would wrap to 0, the value for no capital.
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') {
            return static_cast<uint8_t>(i + 1);
        }
    }
    return 0;
}

char first_capital(std::string_view text) {
    const uint8_t position = first_capital_position(text);
    // Zero is tested first, as it would index before the text; "my File" gives 4, so text[3].
    return position == 0 ? '\0' : text[position - 1];
}

}  // namespace menu
