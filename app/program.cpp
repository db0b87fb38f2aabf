#include "app/program.h"

#include "app/pages.h"
#include "app/title.h"
#include "console/services.h"
#include "input/keys.h"
#include "menu/select.h"
#include "screen/output.h"
#include "windows/store.h"
#include "windows/wipe.h"

namespace app {

menu::MenuDefinition topic_menu;
int16_t menu_choice = 1;

namespace {

constexpr const char* topic_texts[] = {
    "  Help",
    "  Registering",
    "  Available access",
    "  Information about Tarnwell",
    "  Contacting the Sysop",
    "  About Quartzfeathers",
    "  Quit",
};

}  // namespace

void set_up_topic_menu() {
    menu::init_menu_definition(topic_menu);
    for (int n = 0; n < 7; ++n) {
        topic_menu.topics[n] = topic_texts[n];
    }
    topic_menu.topic_count = 7;
    topic_menu.columns = 1;
    topic_menu.pick_style = menu::pick_capitals;
    topic_menu.left_column = 21;
    topic_menu.top_row = 10;
    topic_menu.frame_style = 2;
    topic_menu.accent_fg = 15;
    topic_menu.bar_bg = 1;
    topic_menu.body_fg = 0;
    topic_menu.body_bg = 2;
    topic_menu.frame_fg = 15;
    topic_menu.margin = 4;
    topic_menu.escape_allowed = false;
}

void menu_pass() {
    set_up_topic_menu();
    int16_t exit_code = 0;
    menu::run_menu(topic_menu, true, menu_choice, exit_code);
    switch (menu_choice) {
        case 1:
            show_help_page();
            break;
        case 2:
            show_registration_page();
            break;
        case 3:
            show_access_page();
            break;
        case 4:
            show_information_page();
            break;
        case 5:
            show_sysop_page();
            break;
        case 6:
            show_about_page();
            break;
        case 7:
            quit_effect();
        default:
            break;
    }
}

void quit_effect() {
    // Top left from the top, top right from the bottom, bottom right from the
    // top, bottom left from the bottom: 50 steps of 50 ms.
    windows::wipe_restore(start_up_slot, 1, 1, 1, 40, 13);
    windows::wipe_restore(start_up_slot, 0, 41, 1, 80, 13);
    windows::wipe_restore(start_up_slot, 1, 41, 14, 80, 25);
    windows::wipe_restore(start_up_slot, 0, 1, 14, 40, 25);
    console::reset_text_attribute();
    windows::cursor_on();
    console::end_program(0);
}

void run_program() {
    console::start_console();
    screen::init_screen_output();
    input::init_input();
    windows::init_screen_store();
    windows::save_screen(start_up_slot);
    draw_title_screen();
    menu_choice = 1;
    for (;;) {
        menu_pass();
    }
}

}  // namespace app
