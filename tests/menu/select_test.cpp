// The selection loop: the move table, the pick keys, the hot-letter search,
// and run_menu driven by scripted keys and mouse actions.
#include "menu/select.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "menu/layout.h"

namespace {

using input::KeyCode;
using menu::MenuDefinition;

constexpr std::optional<int16_t> none = std::nullopt;

// ---- Moves --------------------------------------------------------------------------------

TEST(Moves, Table) {
    struct Case {
        KeyCode key;
        int16_t choice, columns, topic_count;
        std::optional<int16_t> expected;
    };
    const Case cases[] = {
        // One column of seven: left and right do what up and down do.
        {input::key_up, 1, 1, 7, 7},
        {input::key_up, 4, 1, 7, 3},
        {input::key_down, 7, 1, 7, 1},
        {input::key_down, 4, 1, 7, 5},
        {input::key_left, 1, 1, 7, 7},
        {input::key_left, 4, 1, 7, 3},
        {input::key_right, 7, 1, 7, 1},
        {input::key_right, 4, 1, 7, 5},
        {' ', 7, 1, 7, 1},
        {' ', 2, 1, 7, 3},
        {input::key_home, 5, 1, 7, 1},
        {input::key_end, 2, 1, 7, 7},
        {input::key_home, 1, 1, 7, 1},  // a move to where the highlight is still moves
        // Three columns of seven: the wraps between columns.
        {input::key_down, 7, 3, 7, 2},
        {input::key_down, 6, 3, 7, 1},
        {input::key_down, 5, 3, 7, 3},
        {input::key_down, 1, 3, 7, 4},
        {input::key_up, 1, 3, 7, 6},
        {input::key_up, 2, 3, 7, 7},
        {input::key_up, 3, 3, 7, 5},
        {input::key_up, 4, 3, 7, 1},
        {input::key_right, 7, 3, 7, 1},
        {input::key_right, 3, 3, 7, 4},
        {input::key_left, 1, 3, 7, 7},
        {input::key_left, 4, 3, 7, 3},
        {input::key_up, 1, 3, 6, 6},
        {input::key_up, 3, 3, 9, 8},
        // The mouse stops at the edges.
        {input::key_mouse_up, 1, 1, 7, none},
        {input::key_mouse_up, 3, 1, 7, 2},
        {input::key_mouse_down, 7, 1, 7, none},
        {input::key_mouse_down, 3, 1, 7, 4},
        {input::key_mouse_left, 1, 1, 7, none},
        {input::key_mouse_left, 4, 1, 7, 3},
        {input::key_mouse_right, 1, 1, 7, none},
        {input::key_mouse_right, 6, 1, 7, none},
        {input::key_mouse_right, 1, 3, 7, 2},
        {input::key_mouse_right, 3, 3, 7, none},
        {input::key_mouse_right, 7, 3, 7, none},
        {input::key_mouse_left, 5, 3, 7, 4},
        {input::key_mouse_left, 4, 3, 7, none},
        {input::key_mouse_down, 4, 3, 7, 7},
        {input::key_mouse_down, 5, 3, 7, none},
        {input::key_mouse_up, 6, 3, 7, 3},
        {input::key_mouse_up, 3, 3, 7, none},
        // No moves.
        {input::key_enter, 3, 1, 7, none},
        {input::key_escape, 3, 1, 7, none},
        {'A', 3, 1, 7, none},
        {input::key_page_down, 3, 1, 7, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu::moved_choice(c.key, c.choice, c.columns, c.topic_count), c.expected)
            << "key " << +c.key << " from " << c.choice << ", " << c.columns << " columns, "
            << c.topic_count << " topics";
    }
}

TEST(Moves, MoreColumnsThanTopics) {
    // Five columns of three topics: every keyboard move gives a topic of the
    // menu; the mouse stops at the menu's edges as ever.
    for (const KeyCode key : {input::key_up, input::key_down, input::key_left, input::key_right}) {
        for (int16_t choice = 1; choice <= 3; ++choice) {
            const auto t = menu::moved_choice(key, choice, 5, 3);
            ASSERT_TRUE(t.has_value()) << "key " << +key << " from " << choice;
            EXPECT_GE(*t, 1) << "key " << +key << " from " << choice;
            EXPECT_LE(*t, 3) << "key " << +key << " from " << choice;
        }
    }
    struct Case {
        KeyCode key;
        int16_t choice;
        std::optional<int16_t> expected;
    };
    const Case mouse_cases[] = {
        {input::key_mouse_down, 1, none}, {input::key_mouse_down, 3, none},
        {input::key_mouse_up, 3, none},   {input::key_mouse_right, 1, 2},
        {input::key_mouse_right, 2, 3},   {input::key_mouse_right, 3, none},
        {input::key_mouse_left, 3, 2},    {input::key_mouse_left, 1, none},
    };
    for (const Case& c : mouse_cases) {
        EXPECT_EQ(menu::moved_choice(c.key, c.choice, 5, 3), c.expected)
            << "key " << +c.key << " from " << c.choice;
    }
}

// ---- Pick keys and hot letters ----------------------------------------------------------------

TEST(PickKeys, Table) {
    struct Case {
        uint8_t pick_style;
        int16_t topic_count;
        KeyCode key;
        std::optional<int16_t> expected;
    };
    const Case cases[] = {
        {menu::pick_numbers, 5, '3', 3},
        {menu::pick_numbers, 5, '1', 1},
        {menu::pick_numbers, 5, '0', none},
        {menu::pick_numbers, 5, '6', none},
        {menu::pick_numbers, 5, '9', none},
        {menu::pick_numbers, 5, input::key_f1, none},
        {menu::pick_function_keys, 4, input::key_f2, 2},
        {menu::pick_function_keys, 4, '2', 2},
        {menu::pick_function_keys, 4, input::key_f6, none},
        {menu::pick_function_keys, 10, input::key_f10, 10},
        {menu::pick_function_keys, 10, '1', 1},
        {menu::pick_function_keys, 10, '0', none},
        {menu::pick_letters, 5, 'C', 3},
        {menu::pick_letters, 5, 'F', none},
        {menu::pick_letters, 26, 'Z', 26},
        {menu::pick_letters, 5, '1', none},
        {menu::pick_none, 5, '1', none},
        {menu::pick_none, 5, 'A', none},
        {menu::pick_none, 5, input::key_f1, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu::picked_topic(c.key, c.pick_style, c.topic_count), c.expected)
            << "style " << +c.pick_style << ", " << c.topic_count << " topics, key " << +c.key;
    }
}

TEST(HotLetters, ResolvedByTheHighlight) {
    const MenuDefinition m = fixture::program_menu();
    // Key A from each topic: the Available access (3) or About Quartzfeathers (6).
    const int16_t a_from[] = {3, 3, 3, 6, 6, 6, 3};
    for (int16_t choice = 1; choice <= 7; ++choice) {
        EXPECT_EQ(menu::hot_letter_topic('A', choice, m), a_from[choice - 1]) << "from " << choice;
        EXPECT_EQ(menu::hot_letter_topic('X', choice, m), none) << "from " << choice;
        EXPECT_EQ(menu::hot_letter_topic('H', choice, m), 1) << "from " << choice;
        EXPECT_EQ(menu::hot_letter_topic('Q', choice, m), 7) << "from " << choice;
    }
    EXPECT_EQ(menu::hot_letter_topic('R', 5, m), 2);
    EXPECT_EQ(menu::hot_letter_topic('I', 5, m), 4);
    EXPECT_EQ(menu::hot_letter_topic('C', 5, m), 5);
    EXPECT_EQ(menu::upper_cased('a'), 'A');
    EXPECT_EQ(menu::upper_cased('z'), 'Z');
    EXPECT_EQ(menu::upper_cased('{'), '{');
    EXPECT_EQ(menu::upper_cased('`'), '`');
}

// ---- run_menu with scripted input ----------------------------------------------------------

// Keys at 1 ms apart from 1 ms on; extended keys as 0x100 + scan code.
void script(const std::vector<int>& keys) {
    int64_t at = 1000;
    for (const int k : keys) {
        if (k >= 0x100) {
            virtual_host::extended_key_at(at, static_cast<uint8_t>(k - 0x100));
        } else {
            virtual_host::key_at(at, static_cast<uint8_t>(k));
        }
        at += 1000;
    }
}
constexpr int up = 0x100 + 72, down = 0x100 + 80, left = 0x100 + 75, right = 0x100 + 77,
              home = 0x100 + 71, end = 0x100 + 79, f2 = 0x100 + 60, f6 = 0x100 + 64,
              f10 = 0x100 + 68;

// Which topic shows the highlight marker, 0 when none does.
int16_t highlighted_topic() {
    const menu::MenuState& s = menu::menu_state;
    int16_t found = 0;
    for (int16_t n = 1; n <= s.menu.topic_count; ++n) {
        if (virtual_host::char_at(menu::marker_column(s, n), menu::topic_row(s, n)) == 16) {
            EXPECT_EQ(found, 0) << "two markers";
            found = n;
        }
    }
    return found;
}

TEST(RunMenu, EveryKeyOfTheTable) {
    struct Case {
        const char* name;
        MenuDefinition (*definition)();
        int16_t first_choice;
        std::vector<int> keys;
        bool ended;
        int16_t choice, exit_code;
    };
    const auto program = [] { return fixture::program_menu(); };
    const auto five = [] { return fixture::default_menu({"a", "b", "c", "d", "e"}); };
    const auto seven_in_three = [] {
        MenuDefinition m = fixture::default_menu({"a", "b", "c", "d", "e", "f", "g"});
        m.columns = 3;
        return m;
    };
    const auto letters = [] {
        MenuDefinition m = fixture::default_menu({"a", "b", "c", "d", "e"});
        m.pick_style = menu::pick_letters;
        return m;
    };
    const auto four_f = [] {
        MenuDefinition m = fixture::default_menu({"a", "b", "c", "d"});
        m.pick_style = menu::pick_function_keys;
        return m;
    };
    const auto ten = [] {
        return fixture::default_menu({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    };
    const Case cases[] = {
        {"moves never end the menu",
         program,
         1,
         {down, down, up, end, home, right, left, ' '},
         false,
         2,
         -1},
        {"Enter", program, 4, {13}, true, 4, 0},
        {"Esc not allowed: to the last topic", program, 2, {27}, false, 7, -1},
        {"Esc not allowed, then Enter", program, 2, {27, 13}, true, 7, 0},
        {"Esc allowed", five, 1, {down, 27}, true, 2, 1},
        {"a lower-case hot letter", program, 4, {'a'}, true, 6, 0},
        {"Q at once", program, 1, {'q'}, true, 7, 0},
        {"X ignored", program, 2, {'x', 'X'}, false, 2, -1},
        {"digits in pick style 1", five, 1, {'0', '6', '9', '3'}, true, 3, 0},
        {"letters in pick style 2", letters, 1, {'f', 'c'}, true, 3, 0},
        {"a digit in pick style 2 is ignored", letters, 1, {'3'}, false, 1, -1},
        {"F keys and digits in pick style 3", four_f, 1, {f6, '5', f2}, true, 2, 0},
        {"the digit 2 in pick style 3", four_f, 1, {'2'}, true, 2, 0},
        {"ten topics: F10", ten, 1, {f10}, true, 10, 0},
        {"ten topics: the digit 1", ten, 5, {'1'}, true, 1, 0},
        {"three columns: down from 7", seven_in_three, 7, {down}, false, 2, -1},
        {"three columns: up from 2", seven_in_three, 2, {up}, false, 7, -1},
        {"three columns: right from 7", seven_in_three, 7, {right}, false, 1, -1},
        {"a first choice above the menu", five, 9, {}, false, 5, -1},
        {"a first choice below the menu", five, -3, {}, false, 1, -1},
    };
    for (const Case& c : cases) {
        fixture::start();
        script(c.keys);
        const fixture::Outcome out = fixture::run(c.definition(), c.first_choice);
        EXPECT_EQ(out.ended, c.ended) << c.name;
        EXPECT_EQ(out.choice, c.choice) << c.name;
        EXPECT_EQ(out.exit_code, c.exit_code) << c.name;
        if (!out.ended) {
            EXPECT_EQ(highlighted_topic(), c.choice) << c.name;
        }
    }
}

TEST(RunMenu, TheMouseInTheProgramsMenu) {
    // Down twice, up once, right (nothing with one column), left once: topic 1
    // again; then the right button (no escape) goes to Quit, the left picks it.
    fixture::start();
    virtual_host::mouse_move_at(1000, 0, 24);
    virtual_host::mouse_move_at(2000, 0, 24);
    virtual_host::mouse_move_at(3000, 0, -8);
    virtual_host::mouse_move_at(4000, 25, 0);
    virtual_host::mouse_move_at(5000, -16, 0);
    fixture::Outcome out = fixture::run(fixture::program_menu(), 1);
    EXPECT_FALSE(out.ended);
    EXPECT_EQ(out.choice, 1);

    fixture::start();
    virtual_host::mouse_move_at(1000, 0, -8);  // up from topic 1: stays
    virtual_host::buttons_at(2000, false, true);
    virtual_host::buttons_at(300'000, false, false);
    virtual_host::buttons_at(400'000, true, false);
    out = fixture::run(fixture::program_menu(), 1);
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.choice, 7);
    EXPECT_EQ(out.exit_code, 0);

    fixture::start();
    virtual_host::buttons_at(1000, false, true);
    out = fixture::run(fixture::default_menu({"a", "b"}), 2);
    EXPECT_TRUE(out.ended) << "the right button escapes where Esc may";
    EXPECT_EQ(out.choice, 2);
    EXPECT_EQ(out.exit_code, 1);
}

TEST(RunMenu, PopUpLeavesAsItWas) {
    fixture::start();
    windows::fill_region(1, 1, 80, 25, 14, 1, 176);
    screen::write_at(25, 12, 15, 4, "what the menu covers");
    windows::set_cursor_position(33, 14);
    windows::set_cursor_shape(3, 9);
    const std::string screen_before = virtual_host::screen_text();
    const std::string colours_before = virtual_host::attribute_text({{0x1E, 's'}, {0x4F, 't'}});
    input::mouse_sensitivity = 1;

    // While the menu runs the cursor is hidden.
    script({down});
    fixture::Outcome out = fixture::run(fixture::program_menu(), 1);
    ASSERT_FALSE(out.ended);
    uint8_t column = 0, row = 0, start = 0, end_line = 0;
    windows::get_cursor(column, row, start, end_line);
    EXPECT_EQ(start, 14);
    EXPECT_EQ(end_line, 0);
    EXPECT_NE(virtual_host::screen_text(), screen_before);
    windows::close_window();

    script({13});
    out = fixture::run(fixture::program_menu(), 1);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(virtual_host::screen_text(), screen_before);
    EXPECT_EQ(virtual_host::attribute_text({{0x1E, 's'}, {0x4F, 't'}}), colours_before);
    windows::get_cursor(column, row, start, end_line);
    EXPECT_EQ(column, 33);
    EXPECT_EQ(row, 14);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end_line, 9);
    EXPECT_EQ(windows::window_count, 0);
    EXPECT_EQ(input::mouse_sensitivity, 2) << "run_menu leaves it at 2";
}

TEST(RunMenu, InPlaceMenuStays) {
    fixture::start();
    windows::set_cursor_shape(3, 9);
    script({down, 13});
    const fixture::Outcome out =
        fixture::run(fixture::default_menu({"Yes", "No", "Maybe"}), 1, /*pop_up=*/false);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.choice, 2);
    // Still on the screen: topic 2 on row 13 with the marker in column 36.
    EXPECT_EQ(virtual_host::char_at(36, 13), 16);
    EXPECT_EQ(virtual_host::char_at(36, 12), ' ');
    EXPECT_NE(virtual_host::row_text(13).find("2 No"), std::string::npos);
    uint8_t column = 0, row = 0, start = 0, end_line = 0;
    windows::get_cursor(column, row, start, end_line);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end_line, 9);
}

// ---- The hook -------------------------------------------------------------------------------

int16_t hook_choices_seen = 0;

void z_ends_with_42(KeyCode& key, int16_t choice, int16_t& code) {
    hook_choices_seen = static_cast<int16_t>(hook_choices_seen * 10 + choice);
    if (key == 'z') {
        key = 0;
        code = 42;
    } else if (key == 'n') {
        key = input::key_down;  // the hook may replace a key by any other
    }
}

void zero_without_code(KeyCode& key, int16_t, int16_t&) {
    key = 0;
}

TEST(RunMenu, HookReplacesKeys) {
    fixture::start();
    MenuDefinition m = fixture::default_menu({"a", "b", "c"});
    menu::menu_key_hook = z_ends_with_42;
    hook_choices_seen = 0;
    script({'n', 'n', 'z'});
    fixture::Outcome out = fixture::run(m, 1);
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.choice, 3);
    EXPECT_EQ(out.exit_code, 42);
    EXPECT_EQ(hook_choices_seen, 123);  // called with the choice before each key's action

    // Before the hook sets its code the code variable holds 0.
    fixture::start();
    menu::menu_key_hook = zero_without_code;
    script({'x'});
    out = fixture::run(m, 2);
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.exit_code, 0);
    menu::menu_key_hook = nullptr;
}

}  // namespace
