// The six information pages: fixed text in a window that grows from its
// centre over the title screen, taken down again after one key or mouse action.
#pragma once

#include <cstdint>
#include <span>

namespace app {

struct PageLine {
    uint8_t row;
    const char* text;  // written centred on its row
};

// The page window, white on light grey, double line: its inside is columns
// 20 to 61, rows 7 to 21.
constexpr int16_t page_left = 19, page_top = 6, page_right = 62, page_bottom = 22;

extern const char* const postal_address[3];
extern const char* const telephone_number;

// The lines of page 1 (help) to 6 (about the group), top to bottom.
std::span<const PageLine> page_lines(int page);

void show_help_page();
void show_registration_page();
void show_access_page();
void show_information_page();
void show_sysop_page();
void show_about_page();

}  // namespace app
