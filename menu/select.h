// The bar menu's entry point and its selection loop: the highlight moves with
// the cursor keys and the mouse, and a topic is picked by Enter, the left
// button, a pick key or a hot letter.
#pragma once

#include <cstdint>
#include <optional>

#include "input/keys.h"
#include "menu/definition.h"

namespace menu {

// ---- Entry point -------------------------------------------------------------------------

// Lays out and draws the menu that the definition describes (its own copy; the
// caller's record is not changed), sets mouse_sensitivity to 2 and leaves it so,
// and runs the selection loop. With pop_up the menu opens a window and closes
// it again, so the screen and the cursor are as before; otherwise the menu
// stays on the screen.
//
// choice: on entry the topic to highlight first (a value outside the laid-out
// menu is brought to its nearest topic, 1 or the last); written at every move;
// on return the topic highlighted when the menu ended. exit_code, written once
// at the end: 0 a topic was chosen, 1 escaped, otherwise the code that
// menu_key_hook set.
void run_menu(MenuDefinition definition, bool pop_up, int16_t& choice, int16_t& exit_code);

// The key loop on the menu that run_menu has laid out and drawn: hides the
// cursor and puts its shape back at the end.
void select_topic(int16_t& exit_code);

// ---- Pure decisions, for the loop and its tests -------------------------------------------------

// The topic that a movement key (cursor keys, blank, Home, End and the four
// mouse movements, after upper-casing) leads to from choice, or none when the
// key is no movement or the mouse movement is blocked at the menu's edge.
// A keyboard movement always gives a topic, also when it is choice itself. The
// result is kept within 1 to topic_count, also for columns that the layout
// would not allow.
std::optional<int16_t> moved_choice(input::KeyCode k, int16_t choice, int16_t columns,
                                    int16_t topic_count);

// The topic that a pick key of pick_style 1, 2 or 3 chooses (digits, letters,
// F1 to F10, after upper-casing), or none.
std::optional<int16_t> picked_topic(input::KeyCode k, uint8_t pick_style, int16_t topic_count);

// The hot-letter search of pick_capitals: the first topic from choice on
// (wrapping after the last) whose first capital is k, or none.
std::optional<int16_t> hot_letter_topic(input::KeyCode k, int16_t choice,
                                        const MenuDefinition& menu);

// Lower-case letters a to z turned into A to Z; every other code unchanged.
input::KeyCode upper_cased(input::KeyCode key);

}  // namespace menu
