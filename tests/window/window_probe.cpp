// A small program on the window host, for the window's tests: a screen whose
// every other cell is a blinking full block, the cursor hidden; or, with
// "cursor", no blinking cell and a block cursor at column 41, row 13. It
// then takes keys until q.
#include <cstring>

#include "console/machine.h"
#include "console/services.h"
#include "host/window/window_host.h"

int main(int argc, char** argv) {
    const bool cursor = argc > 1 && std::strcmp(argv[1], "cursor") == 0;
    console::reset_machine({});
    if (const int code = window_host::start_host("", {}); code != 0) {
        return code;
    }
    for (int i = 0; i < 80 * 25; ++i) {
        // White on blue; the blocks blink (attribute 9Fh).
        const uint16_t word = !cursor && i % 2 == 1 ? 0x9FDB : 0x1F20;
        console::write_video_word({console::colour_segment, static_cast<uint16_t>(i * 2)}, word);
    }
    console::Registers& r = console::registers();
    r.ax = 0x0100;  // the cursor's scan lines: 0 to 7, a block; bit 5 hides it
    r.cx = cursor ? 0x0007 : 0x2000;
    console::interrupt(0x10);
    console::set_cursor(40, 12);
    for (;;) {
        if (console::read_key_byte() == 'q') {
            console::end_program(0);
        }
    }
}
