// A small program on the terminal host, for the tests in tmux: shows the keys
// and mouse the emulated PC receives, and ends by the path a key names.
//   q: end with 0   f: the console's fatal line, then 0   x: a crash
//   Ctrl-C: the break key (255)
//   p: a paste of digits 0123456789 0123... up to 'e' follows; shows how many
//      came and whether in order
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/machine.h"
#include "console/services.h"
#include "host/terminal/host.h"

namespace {

void show(int row, const std::string& text) {
    for (int c = 0; c < 80; ++c) {
        uint8_t ch = c < static_cast<int>(text.size())
                         ? static_cast<uint8_t>(text[static_cast<size_t>(c)])
                         : ' ';
        console::write_video_word(
            {console::colour_segment, static_cast<uint16_t>(row * 160 + c * 2)},
            static_cast<uint16_t>(ch | 0x1E00));
    }
}

}  // namespace

int main() {
    console::reset_machine();
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (int code = terminal::start_host(tty, tty); code != 0) {
        return code;
    }
    console::start_console();
    show(0, "PROBE READY pid " + std::to_string(getpid()));
    show(24, "last row \x10\x11\xb0\xdb");
    std::string keys = "keys:";
    uint64_t mouse_seen = console::mouse_change_count();
    int start_x = console::mouse_x(), start_y = console::mouse_y();
    for (;;) {
        while (!console::key_waiting()) {
            if (console::mouse_change_count() != mouse_seen) {
                mouse_seen = console::mouse_change_count();
                console::Registers& r = console::registers();
                r.ax = 3;
                console::interrupt(0x33);
                show(2, "mouse dx " + std::to_string(console::mouse_x() - start_x) + " dy " +
                            std::to_string(console::mouse_y() - start_y) + " buttons " +
                            std::to_string(r.bx));
            }
            console::idle_until_input();
        }
        uint8_t ch = console::read_key_byte();
        if (ch == 0) {
            keys += " 0:" + std::to_string(console::read_key_byte());
        } else {
            keys += " " + std::to_string(ch);
        }
        show(1, keys);
        if (ch == 'q') {
            console::end_program(0);
        }
        if (ch == 'f') {
            console::write_console_line("FATAL LINE");
            console::end_program(0);
        }
        if (ch == 'x') {
            raise(SIGSEGV);
        }
        if (ch == 'p') {
            long count = 0, out_of_order = -1;
            for (uint8_t d; (d = console::read_key_byte()) != 'e'; ++count) {
                if (out_of_order < 0 && d != '0' + count % 10) {
                    out_of_order = count;
                }
            }
            show(3, "paste " + std::to_string(count) +
                        (out_of_order < 0 ? " in order"
                                          : " out of order at " + std::to_string(out_of_order)));
        }
    }
}
