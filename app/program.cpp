#include "app/program.h"

#include "console/machine.h"
#include "console/services.h"
#include "screen/output.h"

namespace app {

void run_program() {
    console::start_console();
    screen::init_screen_output();
    for (;;) {
        console::idle_until_input();
        while (console::key_waiting()) {
            if (console::read_key_byte() == 27) {
                console::end_program(0);
            }
        }
    }
}

}  // namespace app
