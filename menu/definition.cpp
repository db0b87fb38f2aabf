// The bar menu's definition and its defaults.
#include "menu/definition.h"

#include "screen/output.h"

namespace menu {

MenuKeyHook menu_key_hook = nullptr;

void init_menu_definition(MenuDefinition& definition) {
    const bool colour = screen::screen_base == console::colour_segment;
    definition.heading_1 = "";
    definition.heading_2 = "";
    definition.topics[0] = "";
    definition.topic_count = 0;
    definition.columns = 1;
    definition.pick_style = pick_numbers;
    definition.left_column = 0;
    definition.top_row = 0;
    definition.frame_style = 5;
    definition.accent_fg = 15;
    // On a monochrome screen only black and the greys read: the bar is told
    // apart by its white text and the marker.
    definition.bar_bg = colour ? 4 : 0;
    definition.body_fg = 7;
    definition.body_bg = colour ? 1 : 0;
    definition.frame_fg = colour ? 12 : 15;
    definition.margin = 5;
    definition.escape_allowed = true;
    menu_key_hook = nullptr;
}

}  // namespace menu
