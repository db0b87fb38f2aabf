// The bar menu's definition: one record that describes a menu entirely
// (headings, up to 30 topics, layout options, colours, the escape flag), its
// defaults, and the menu's one piece of module state, menu_key_hook.
//
// The caller fills a MenuDefinition, as a rule init_menu_definition first and
// then the fields it needs, and hands it to run_menu (menu/select.h) by value:
// the menu labels, pads, cuts and moves its own copy, never the caller's.
#pragma once

#include <array>
#include <cstdint>

#include "console/short_text.h"
#include "input/keys.h"

namespace menu {

using TopicText = console::ShortText<40>;  // longer texts keep their first 40 characters

constexpr int max_topics = 30;

// pick_style values: how topics are labelled and which keys pick them.
constexpr uint8_t pick_none = 0;           // no label; move the highlight and press Enter
constexpr uint8_t pick_numbers = 1;        // "1 ".. ; the digit keys
constexpr uint8_t pick_letters = 2;        // "A ".. ; the letter keys, either case
constexpr uint8_t pick_function_keys = 3;  // "F1 ".. ; F1 to F10 and the digits 1 to 9
constexpr uint8_t pick_capitals = 4;       // no label; each topic's first capital, in accent_fg

// Fields in this order, since callers fill the record field by field.
struct MenuDefinition {
    TopicText heading_1;  // first heading line; empty: no line
    TopicText heading_2;  // second heading line; empty: no line
    // Topic n is topics[n - 1]; topic 1 first.
    std::array<TopicText, max_topics> topics{};
    int16_t topic_count = 0;  // topics in use, 1 to 30
    uint8_t columns = 1;      // topics per row; topic n in row ceil(n / columns)
    uint8_t pick_style = pick_numbers;
    uint8_t left_column = 0;  // window's left edge from 1; 0 centres it
    uint8_t top_row = 0;      // window's top edge from 1; 0 centres it
    // 0 none, 1-4 the frame of that style, 5 a bar and a rule with a shadow,
    // 6-9 the frame of style - 5 with a shadow; above 9 taken as 0.
    uint8_t frame_style = 5;
    uint8_t accent_fg = 15;      // headings, highlighted topic's text, hot letters
    uint8_t bar_bg = 4;          // background of the highlight bar
    uint8_t body_fg = 7;         // window body and plain topics
    uint8_t body_bg = 1;         // window body, frame, headings, plain topics
    uint8_t frame_fg = 12;       // frame, bar and rule of style 5, highlight marker
    uint8_t margin = 5;          // blank columns between the left frame and the first marker column
    bool escape_allowed = true;  // Esc and the right button end the menu (exit code 1)
};

// Called by the selection loop after every key with the key (which it may
// replace), the current choice and the hook's code variable (which it may
// set). A key of 0 from the hook ends the menu with that code as exit code.
using MenuKeyHook = void (*)(input::KeyCode& key, int16_t choice, int16_t& code);

// None at start; removed by every init_menu_definition, so a caller that
// wants one assigns it after its last init_menu_definition.
extern MenuKeyHook menu_key_hook;

// Fills the record with the defaults (colour or monochrome by screen_base,
// so after init_screen_output) and removes menu_key_hook. Topic 1 is emptied;
// topics 2 to 30 keep what they held, out of use while topic_count is 0.
void init_menu_definition(MenuDefinition& definition);

}  // namespace menu
