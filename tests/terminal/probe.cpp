#include "tests/terminal/probe.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "console/machine.h"
#include "console/seam.h"
#include "console/services.h"
#include "host/terminal/terminal_host.h"

namespace probe {
namespace {

int report_to = -1;

void report(const std::string& line) {
    if (report_to < 0) {
        return;
    }
    std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(report_to, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void show(int row, const std::string& text, uint16_t attribute = 0x1E) {
    for (int c = 0; c < 80; ++c) {
        uint8_t ch = c < static_cast<int>(text.size())
                         ? static_cast<uint8_t>(text[static_cast<size_t>(c)])
                         : ' ';
        console::write_video_word(
            {console::colour_segment, static_cast<uint16_t>(row * 160 + c * 2)},
            static_cast<uint16_t>(ch | attribute << 8));
    }
}

uint64_t mouse_seen = 0;
int start_x = 0, start_y = 0;

// Shows and reports the mouse when it changed; the buttons held.
int follow_mouse() {
    console::Registers& r = console::registers();
    r.ax = 3;
    console::interrupt(0x33);
    int buttons = r.bx;
    if (console::mouse_change_count() != mouse_seen) {
        mouse_seen = console::mouse_change_count();
        std::string text = "mouse dx " + std::to_string(console::mouse_x() - start_x) + " dy " +
                           std::to_string(console::mouse_y() - start_y) + " buttons " +
                           std::to_string(buttons);
        show(2, text);
        report(text);
    }
    return buttons;
}

uint8_t next_key() {
    for (;;) {
        if (follow_mouse() != 0) {
            console::idle_until_input();
            continue;
        }
        if (console::key_waiting()) {
            return console::read_key_byte();
        }
        console::idle_until_input();
    }
}

void paste() {
    long count = 0, out_of_order = -1;
    for (uint8_t d; (d = next_key()) != 'e'; ++count) {
        if (out_of_order < 0 && d != '0' + count % 10) {
            out_of_order = count;
        }
    }
    std::string text =
        "paste " + std::to_string(count) +
        (out_of_order < 0 ? " in order" : " out of order at " + std::to_string(out_of_order));
    show(3, text);
    report(text);
    report("dropped " + std::to_string(terminal::keys_dropped()));
}

// A bar menu of two rows, the highlight on row `on` of them.
void bar_menu(int on) {
    show(10, "  first topic", on == 0 ? 0x70 : 0x1E);
    show(11, "  second topic", on == 1 ? 0x70 : 0x1E);
}

// Frames that change every cell: far more output than a terminal buffers.
void flood() {
    for (int frame = 0; frame < 64; ++frame) {
        for (int i = 0; i < 80 * 25; ++i) {
            auto ch = static_cast<uint8_t>('!' + (i + frame) % 90);
            auto attribute = static_cast<uint16_t>((i * 7 + frame) & 0x7F);
            console::write_video_word({console::colour_segment, static_cast<uint16_t>(i * 2)},
                                      static_cast<uint16_t>(ch | attribute << 8));
        }
        host::present();
    }
    report("flood done");
}

}  // namespace

void run(int report_fd) {
    report_to = report_fd;
    console::start_console();
    show(0, "PROBE READY pid " + std::to_string(getpid()));
    show(24, "last row \x10\x11\xb0\xdb");
    mouse_seen = console::mouse_change_count();
    start_x = console::mouse_x();
    start_y = console::mouse_y();
    report("ready");
    std::string keys = "keys:";
    for (;;) {
        uint8_t ch = next_key();
        std::string key =
            ch == 0 ? "0:" + std::to_string(console::read_key_byte()) : std::to_string(ch);
        keys += " " + key;
        show(1, keys);
        report("key " + key);
        switch (ch) {
            case 'q':
                console::end_program(0);
            case 'f':
                console::write_console_line("FATAL LINE");
                console::end_program(0);
            case 'x':
                raise(SIGSEGV);
                break;
            case 'p':
                paste();
                break;
            case 'F':
                flood();
                break;
            case 't':
                report("clock " + std::to_string(host::now_us()));
                break;
            case 'd':
            case 'u':
                bar_menu(ch == 'd' ? 1 : 0);
                break;
            default:
                break;
        }
    }
}

}  // namespace probe
