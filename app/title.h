// The title screen: the framed band with the typed two-line banner, the shade
// field, today's date and the credit line; drawn once and kept in title_slot.
#pragma once

#include <array>
#include <cstdint>

#include "console/short_text.h"

namespace app {

constexpr uint8_t start_up_slot = 1;  // the screen found at start-up
constexpr uint8_t title_slot = 3;     // the title screen

extern const std::array<console::ShortText<9>, 7> day_names;     // 0 = Sunday
extern const std::array<console::ShortText<9>, 13> month_names;  // 1 = January

extern const char* const banner_line_1;  // row 2, columns 33 to 49
extern const char* const banner_line_2;  // row 3, columns 33 to 49
extern const char* const credit_line;

// Today as "Saturday May 1, 1993".
console::ShortText<80> long_date_text();

// Draws the title (hiding the cursor for the rest of the run) and saves it
// into title_slot.
void draw_title_screen();

}  // namespace app
