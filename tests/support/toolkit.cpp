#include "tests/support/toolkit.h"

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

}  // namespace support
