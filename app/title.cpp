#include "app/title.h"

#include <string>

#include "console/services.h"
#include "screen/frames.h"
#include "screen/output.h"
#include "windows/popup.h"
#include "windows/store.h"

namespace app {

const std::array<console::ShortText<9>, 7> day_names = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};

const std::array<console::ShortText<9>, 13> month_names = {
    "",     "January", "February",  "March",   "April",    "May",      "June",
    "July", "August",  "September", "October", "November", "December",
};

const char* const banner_line_1 = "The Tarnwell BBS!";
const char* const banner_line_2 = "Data File ..V1.00";
const char* const credit_line = "Written by Zephyr of the Quartzfeathers Crew, 1993";

namespace {

constexpr uint8_t white = 15, blue = 1, light_blue = 9;
constexpr uint8_t light_shade = 176;

}  // namespace

console::ShortText<80> long_date_text() {
    const console::Date d = console::current_date();
    std::string text = day_names[d.day_of_week % 7].str();
    text += ' ';
    text += month_names[(d.month >= 1 && d.month <= 12) ? d.month : 0].str();
    text += ' ';
    text += std::to_string(d.day);
    text += ", ";
    text += std::to_string(d.year);
    return console::ShortText<80>(text);
}

void draw_title_screen() {
    windows::cursor_off();
    screen::draw_filled_frame(1, 1, 80, 4, white, blue, 1);
    windows::fill_region(1, 5, 80, 23, light_blue, blue, light_shade);
    screen::clear_region(1, 24, 80, 25, light_blue, blue);
    screen::write_centered(24, white, blue, long_date_text());
    screen::write_centered(25, white, blue, credit_line);

    // Row 2 types in from the left while row 3 types in from the right.
    const std::string_view top = banner_line_1;
    const std::string_view bottom = banner_line_2;
    for (int k = 1; k <= 17; ++k) {
        screen::write_with_tone(static_cast<uint8_t>(32 + k), 2, light_blue, blue,
                                top.substr(k - 1, 1));
        screen::write_with_tone(static_cast<uint8_t>(50 - k), 3, light_blue, blue,
                                bottom.substr(17 - k, 1));
    }
    windows::save_screen(title_slot);
}

}  // namespace app
