// A fresh machine with everything the bar menu stands on started, the menu
// definitions the tests share, and run_menu inside the virtual host.
#pragma once

#include <cstdint>

#include "app/program.h"
#include "console/services.h"
#include "host/virtual/virtual_host.h"
#include "input/keys.h"
#include "menu/definition.h"
#include "menu/select.h"
#include "screen/output.h"
#include "tests/support/toolkit.h"
#include "windows/popup.h"
#include "windows/store.h"

namespace fixture {

inline void start(console::MachineSettings settings = {}) {
    support::start_toolkit(settings);
}

// The information program's own topic menu.
inline menu::MenuDefinition program_menu() {
    app::set_up_topic_menu();
    return app::topic_menu;
}

// The defaults with the given topics.
inline menu::MenuDefinition default_menu(std::initializer_list<const char*> topics) {
    menu::MenuDefinition m;
    menu::init_menu_definition(m);
    int n = 0;
    for (const char* t : topics) {
        m.topics[n++] = t;
    }
    m.topic_count = static_cast<int16_t>(n);
    return m;
}

struct Outcome {
    bool ended = false;      // run_menu returned (otherwise it waits for keys)
    int16_t choice = 0;      // the caller's choice variable, as the menu left it
    int16_t exit_code = -1;  // -1: never written
};

// run_menu with whatever input is scripted; stops when the script runs out.
inline Outcome run(const menu::MenuDefinition& m, int16_t first_choice, bool pop_up = true) {
    Outcome out;
    out.choice = first_choice;
    virtual_host::run([&] {
        menu::run_menu(m, pop_up, out.choice, out.exit_code);
        out.ended = true;
    });
    return out;
}

}  // namespace fixture
