// The bar menu's entry point and selection loop.
#include "menu/select.h"

#include <algorithm>

#include "menu/hot_letters.h"
#include "menu/layout.h"
#include "windows/popup.h"
#include "windows/store.h"

namespace menu {

namespace {

int16_t within(int value, int16_t topic_count) {
    return static_cast<int16_t>(std::clamp(value, 1, std::max<int>(topic_count, 1)));
}

}  // namespace

input::KeyCode upper_cased(input::KeyCode key) {
    return key >= 'a' && key <= 'z' ? static_cast<input::KeyCode>(key - 32) : key;
}

std::optional<int16_t> moved_choice(input::KeyCode k, int16_t choice, int16_t columns,
                                    int16_t topic_count) {
    const int c = std::max<int>(columns, 1);
    const int count = std::max<int>(topic_count, 1);
    int t = choice;
    switch (k) {
        case input::key_down:
            // From the last topic of a column to the top of the next column,
            // from the last column to the top of the first.
            t = choice + c;
            if (t > count) {
                t = t % c + 1;
            }
            break;
        case input::key_up:
            // From the first row to the last topic of the column to the left,
            // from the first column to the last topic of the last column.
            if (choice - c >= 1) {
                t = choice - c;
            } else {
                t = c * (count / c) - c + choice - 1;
                if (t + c <= count) {
                    t += c;
                }
            }
            break;
        case input::key_right:
        case ' ':
            t = choice + 1 > count ? 1 : choice + 1;
            break;
        case input::key_left:
            t = choice - 1 == 0 ? count : choice - 1;
            break;
        case input::key_home:
            t = 1;
            break;
        case input::key_end:
            t = count;
            break;
        // The mouse moves only within the menu: it stops at the edges.
        case input::key_mouse_down:
            if (choice + c > count) {
                return std::nullopt;
            }
            t = choice + c;
            break;
        case input::key_mouse_up:
            if (choice - c < 1) {
                return std::nullopt;
            }
            t = choice - c;
            break;
        case input::key_mouse_right:
            if (choice + 1 > count || choice % c == 0) {
                return std::nullopt;
            }
            t = choice + 1;
            break;
        case input::key_mouse_left:
            if (choice - 1 < 1 || choice % c == 1) {
                return std::nullopt;
            }
            t = choice - 1;
            break;
        default:
            return std::nullopt;
    }
    // Columns beyond the topics (which the layout never leaves) would lead
    // off the menu: the highlight stays on one of its topics.
    return within(t, static_cast<int16_t>(count));
}

std::optional<int16_t> picked_topic(input::KeyCode k, uint8_t pick_style, int16_t topic_count) {
    int t = 0;
    if (pick_style == pick_function_keys && k >= input::key_f1 && k <= input::key_f10) {
        t = k - input::key_f1 + 1;
    } else if ((pick_style == pick_numbers || pick_style == pick_function_keys) && k >= '0' &&
               k <= '9') {
        t = k - '0';
    } else if (pick_style == pick_letters && k >= 'A' && k <= 'Z') {
        t = k - 'A' + 1;
    } else {
        return std::nullopt;
    }
    if (t < 1 || t > topic_count) {
        return std::nullopt;
    }
    return static_cast<int16_t>(t);
}

std::optional<int16_t> hot_letter_topic(input::KeyCode k, int16_t choice,
                                        const MenuDefinition& menu) {
    const int16_t count = menu.topic_count;
    if (k < 'A' || k > 'Z' || count < 1) {
        return std::nullopt;
    }
    // The highlighted topic first, then the following ones: two topics with
    // the same hot letter are told apart by where the highlight stands.
    const int16_t start = within(choice, count);
    int16_t i = start;
    do {
        if (static_cast<input::KeyCode>(first_capital(menu.topics[i - 1])) == k) {
            return i;
        }
        i = i == count ? 1 : static_cast<int16_t>(i + 1);
    } while (i != start);
    return std::nullopt;
}

namespace {

// What one key does in the selection loop: the highlight moves, the menu
// ends, or both (a pick key), or nothing.
struct KeyAction {
    std::optional<int16_t> move_to;
    std::optional<int16_t> exit_code;
};

// The action of key k (after the hook, upper-cased) on the menu with the
// highlight on choice; hook_code is the hook's code variable.
KeyAction key_action(input::KeyCode k, int16_t choice, const MenuDefinition& m, int16_t hook_code) {
    if (const auto moved = moved_choice(k, choice, m.columns, m.topic_count)) {
        return {moved, std::nullopt};
    }
    switch (k) {
        case input::key_enter:
        case input::key_mouse_left_button:
            return {std::nullopt, 0};
        case input::key_escape:
        case input::key_mouse_right_button:
            if (m.escape_allowed) {
                return {std::nullopt, 1};
            }
            return {m.topic_count, std::nullopt};
        case 0:  // only menu_key_hook produces it
            return {std::nullopt, hook_code};
        default: {
            const auto picked = m.pick_style == pick_capitals
                                    ? hot_letter_topic(k, choice, m)
                                    : picked_topic(k, m.pick_style, m.topic_count);
            if (picked) {
                return {picked, 0};
            }
            return {};
        }
    }
}

// The highlight from the current topic to t: the old topic drawn plain and the
// new one highlighted, even when they are the same.
void move_highlight(int16_t t) {
    int16_t& choice = *menu_state.choice;
    draw_topic(choice, false);
    choice = t;
    draw_topic(choice, true);
}

}  // namespace

void select_topic(int16_t& exit_code) {
    uint8_t cursor_column = 0;
    uint8_t cursor_row = 0;
    uint8_t cursor_start = 0;
    uint8_t cursor_end = 0;
    windows::get_cursor(cursor_column, cursor_row, cursor_start, cursor_end);
    windows::cursor_off();

    // The hook's code variable: the menu never sets it, so it holds what the
    // hook last left in it; 0 until the hook first sets it.
    int16_t hook_code = 0;
    for (;;) {
        input::KeyCode key = input::get_key();
        if (menu_key_hook != nullptr) {
            menu_key_hook(key, *menu_state.choice, hook_code);
        }
        const KeyAction action =
            key_action(upper_cased(key), *menu_state.choice, menu_state.menu, hook_code);
        if (action.move_to) {
            move_highlight(*action.move_to);
        }
        if (action.exit_code) {
            exit_code = *action.exit_code;
            break;
        }
    }

    windows::set_cursor_shape(cursor_start, cursor_end);
}

void run_menu(MenuDefinition definition, bool pop_up, int16_t& choice, int16_t& exit_code) {
    // A hook may run a menu of its own from inside this one.
    const MenuState outer = menu_state;
    menu_state = MenuState{};
    menu_state.menu = definition;
    menu_state.pop_up = pop_up;
    menu_state.choice = &choice;

    lay_out_menu();
    // A first choice outside the laid-out menu goes to its nearest topic.
    choice = within(choice, menu_state.menu.topic_count);
    draw_menu();
    input::mouse_sensitivity = 2;
    select_topic(exit_code);
    if (pop_up) {
        windows::close_window();
    }
    menu_state = outer;
}

}  // namespace menu
