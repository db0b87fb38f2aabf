// The information program: its start-up order, main loop and quit effect.
#pragma once

#include <cstdint>

#include "menu/definition.h"

namespace app {

extern menu::MenuDefinition topic_menu;  // filled afresh before every menu
extern int16_t menu_choice;              // the topic chosen last; 1 at start

// Runs the program from the console's start-up to its end; never returns.
[[noreturn]] void run_program();

void set_up_topic_menu();
// One pass of the main loop: the menu, then the chosen topic's action.
void menu_pass();
// Wipes the start-up screen back in four quadrants and ends with exit code 0.
[[noreturn]] void quit_effect();

}  // namespace app
