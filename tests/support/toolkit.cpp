#include "tests/support/toolkit.h"

#include <ctime>

#include "console/services.h"
#include "host/virtual/virtual_host.h"
#include "input/keys.h"
#include "screen/output.h"
#include "windows/popup.h"
#include "windows/store.h"

namespace support {

void switch_on(const console::MachineSettings& settings) {
    virtual_host::reset(settings);
    windows::reset_window_stack();
}

void start_toolkit(const console::MachineSettings& settings) {
    switch_on(settings);
    console::start_console();
    screen::init_screen_output();
    input::init_input();
    windows::init_screen_store();
}

void run_with_keys_today(const std::string& keys, void (*program)()) {
    switch_on();
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    virtual_host::set_date({static_cast<uint16_t>(t->tm_year + 1900),
                            static_cast<uint16_t>(t->tm_mon + 1), static_cast<uint16_t>(t->tm_mday),
                            static_cast<uint16_t>(t->tm_wday)});
    int64_t at = 2'000'000;
    for (const char c : keys) {
        virtual_host::key_at(at, static_cast<uint8_t>(c));
        at += 2'000'000;
    }
    virtual_host::run(program);
}

}  // namespace support
