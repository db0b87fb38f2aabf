// Random sequences of toolkit calls on a fresh emulated PC: the writers,
// frames and fills, slots, the cursor, errors, windows, rectangles, partial
// restores and wipes, the menu's layout, drawing and selection loop, and
// get_key, with arguments anywhere in their types' range. The sanitizers do
// the checking: no call may read or write outside what it owns (the slot and
// window images are heap blocks of exactly their size). Besides, the store's
// own counts stay within their limits.
//
// The machine runs on the virtual host, so pauses and growing frames take no
// real time; keys for get_key and the menu are scripted just before the call,
// ending with Enter, and a menu that is still waiting when they run out ends
// the sequence (the script is exhausted).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/services.h"
#include "host/virtual/virtual_host.h"
#include "input/keys.h"
#include "menu/definition.h"
#include "menu/layout.h"
#include "menu/select.h"
#include "screen/frames.h"
#include "screen/output.h"
#include "windows/popup.h"
#include "windows/store.h"
#include "windows/wipe.h"

namespace {

FuzzedDataProvider* in = nullptr;

uint8_t byte() {
    return in->ConsumeIntegral<uint8_t>();
}
bool flag() {
    return in->ConsumeBool();
}

// A coordinate: mostly near the screen, sometimes a value at the edge of its type.
int16_t coordinate() {
    static constexpr int16_t edges[] = {INT16_MIN, -1, 0,  1,   2,   24,  25,  26,
                                        79,        80, 81, 127, 128, 255, 256, INT16_MAX};
    if (in->ConsumeIntegralInRange<int>(0, 15) == 0) {
        return edges[in->ConsumeIntegralInRange<size_t>(0, 15)];
    }
    return static_cast<int16_t>(static_cast<int8_t>(byte()));
}

std::string text() {
    return in->ConsumeRandomLengthString(100);
}

// Cells the drawings of one input may still write: a huge rectangle is
// skipped only because it takes long (each cell may wait for the CGA's
// retrace), not because it could go wrong, as offsets wrap in their segment.
long long budget = 0;

bool spend(long long cells) {
    if (cells > budget) {
        return false;
    }
    budget -= cells;
    return true;
}

bool affordable(int left, int top, int right, int bottom, int times = 1) {
    long long w = std::abs(right - left) + 1, h = std::abs(bottom - top) + 1;
    return spend(w * h * times);
}

// Rows from top to bottom in 16 bits, as the frames count them: a frame one
// row high at -32768 clears the 65,535 rows from -32767 round to 32767.
long long rows(int16_t top, int16_t bottom) {
    return top > bottom ? 0 : bottom - top + 1LL;
}

int16_t add16(int16_t a, int b) {
    return static_cast<int16_t>(a + b);
}

// A filled frame: its sides and edges, then at most 80 blanks a row inside.
long long filled_frame_cells(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    (void)left;
    (void)right;
    return 3 * 256 + 82 * rows(add16(top, 1), add16(bottom, -1));
}

bool affordable_frame(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return spend(filled_frame_cells(left, top, right, bottom));
}

// The same for a growing frame: every rectangle it draws on its way (sides
// that wrap past each other in 16 bits make many).
bool affordable_growth(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    long long cells = filled_frame_cells(left, top, right, bottom);
    for (const screen::FrameRectangle& r :
         screen::growing_frame_rectangles(left, top, right, bottom)) {
        cells += filled_frame_cells(r.left, r.top, r.right, r.bottom);
        if (cells > budget) {
            return false;
        }
    }
    return spend(cells);
}

// Keys and mouse actions a millisecond apart, then Enter. A button pressed
// is let go 250 ms later, as a hand would: one held for ever repeats its code
// every 200 ms, and a menu that takes the right button as a move never ends.
void script_keys() {
    int64_t at = virtual_host::now_us();
    int count = in->ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        at += 1000;
        switch (in->ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                virtual_host::key_at(at, byte());
                break;
            case 1:
                virtual_host::extended_key_at(at, byte());
                break;
            case 2:
                virtual_host::mouse_move_at(at, static_cast<int>(static_cast<int8_t>(byte())) * 8,
                                            static_cast<int>(static_cast<int8_t>(byte())) * 8);
                break;
            case 3:
                virtual_host::buttons_at(at, flag(), flag());
                at += 250'000;
                virtual_host::buttons_at(at, false, false);
                break;
        }
    }
    virtual_host::key_at(at + 1000, input::key_enter);
}

menu::MenuDefinition random_menu() {
    menu::MenuDefinition m;
    menu::init_menu_definition(m);
    if (flag()) {
        m.heading_1.assign(text());
    }
    if (flag()) {
        m.heading_2.assign(text());
    }
    int topics = in->ConsumeIntegralInRange<int>(0, menu::max_topics);
    for (int i = 0; i < topics; ++i) {
        m.topics[static_cast<size_t>(i)].assign(text());
    }
    m.topic_count = flag() ? static_cast<int16_t>(topics)
                           : static_cast<int16_t>(in->ConsumeIntegral<uint16_t>());
    m.columns = byte();
    m.pick_style = byte() % 6;
    m.left_column = byte();
    m.top_row = byte();
    m.frame_style = byte() % 12;
    m.accent_fg = byte();
    m.bar_bg = byte();
    m.body_fg = byte();
    m.body_bg = byte();
    m.frame_fg = byte();
    m.margin = byte();
    m.escape_allowed = flag();
    return m;
}

std::vector<windows::TextCell> cells(size_t count) {
    return std::vector<windows::TextCell>(count, windows::TextCell{'x', 0x1F});
}

void check_store() {
    if (windows::window_count > windows::max_windows) {
        std::fprintf(stderr, "toolkit_fuzz: %d windows open\n", windows::window_count);
        std::abort();
    }
    for (int n = 1; n <= windows::max_windows; ++n) {
        if ((windows::window_record(n) != nullptr) != (n <= windows::window_count)) {
            std::fprintf(stderr, "toolkit_fuzz: window record %d against %d open\n", n,
                         windows::window_count);
            std::abort();
        }
    }
}

void one_call() {
    using namespace screen;
    using namespace windows;
    switch (in->ConsumeIntegralInRange<int>(0, 33)) {
        case 0:
            put_text(byte(), byte(), byte(), text());
            break;
        case 1:
            put_chars(byte(), byte(), text());
            break;
        case 2:
            put_attribute(byte(), byte(), byte(), in->ConsumeIntegral<uint16_t>());
            break;
        case 3:
            write_at(byte(), byte(), byte(), byte(), text());
            break;
        case 4:
            write_centered(byte(), byte(), byte(), text());
            break;
        case 5:
            write_centered_between(byte(), byte(), byte(), byte(), byte(), text());
            break;
        case 6:
            (void)repeat_char(byte(), byte());
            break;
        case 7: {
            uint8_t l = byte(), t = byte(), r = byte(), b = byte();
            set_region_attribute(l, t, r, b, byte(), byte());
            break;
        }
        case 8:
        case 9:
        case 10:
        case 11: {
            int16_t l = coordinate(), t = coordinate(), r = coordinate(), b = coordinate();
            uint8_t fg = byte(), bg = byte();
            int16_t style =
                flag() ? static_cast<int16_t>(byte() % 8) : in->ConsumeIntegral<int16_t>();
            int op = in->ConsumeIntegralInRange<int>(8, 11);
            if (op == 8 && spend(82 * rows(t, b))) {
                clear_region(l, t, r, b, fg, bg);
            }
            if (op == 9 && affordable_frame(l, t, r, b)) {
                draw_frame(l, t, r, b, fg, bg, style);
            }
            if (op == 10 && affordable_frame(l, t, r, b)) {
                draw_filled_frame(l, t, r, b, fg, bg, style);
            }
            if (op == 11 && affordable_growth(l, t, r, b)) {
                draw_growing_frame(l, t, r, b, fg, bg, style);
            }
            break;
        }
        case 12: {
            int16_t l = coordinate(), t = coordinate(), r = coordinate(), b = coordinate();
            (void)growing_frame_rectangles(l, t, r, b);
            break;
        }
        case 13:
            grow_delay = in->ConsumeIntegral<int32_t>();
            break;
        case 14:
            write_with_tone(byte(), byte(), byte(), byte(), in->ConsumeRandomLengthString(20));
            break;
        case 15:
            save_screen(byte() % 13);
            break;
        case 16:
            restore_screen(byte() % 13);
            break;
        case 17:
            dispose_screen(byte() % 13);
            break;
        case 18: {
            uint8_t c = 0, r = 0, s = 0, e = 0;
            get_cursor(c, r, s, e);
            set_cursor_position(byte(), byte());
            set_cursor_shape(byte(), byte());
            break;
        }
        case 19:
            flag() ? cursor_on() : cursor_off();
            break;
        case 20:
            errors_fatal = in->ConsumeIntegralInRange<int>(0, 7) == 0;
            toolkit_error(byte());
            break;
        case 21: {
            uint16_t count = in->ConsumeIntegralInRange<uint16_t>(0, 4000);
            std::vector<TextCell> buffer = cells(count);
            console::FarAddress at{
                flag() ? console::colour_segment : in->ConsumeIntegral<uint16_t>(),
                in->ConsumeIntegral<uint16_t>()};
            if (flag()) {
                copy_from_screen(at, buffer.data(), count);
            } else {
                copy_to_screen(buffer.data(), at, count);
            }
            break;
        }
        case 22:
        case 23: {
            int16_t l = coordinate(), t = coordinate(), r = coordinate(), b = coordinate();
            uint8_t fg = byte(), bg = byte();
            int16_t style =
                flag() ? static_cast<int16_t>(byte() % 11) : in->ConsumeIntegral<int16_t>();
            // The saved image is at most 256 x 256 cells, the shadow a row and a column.
            if (!spend(2 * 65536 + 256 + rows(t, b))) {
                break;
            }
            if (flag()) {
                if (affordable_frame(l, t, r, b)) {
                    open_window(l, t, r, b, fg, bg, style);
                }
            } else if (affordable_growth(l, t, r, b)) {
                open_growing_window(l, t, r, b, fg, bg, style);
            }
            break;
        }
        case 24:
            close_window();
            break;
        case 25:
            fill_region(byte(), byte(), byte(), byte(), byte(), byte(), byte());
            break;
        case 26: {
            uint8_t x1 = byte(), y1 = byte(), x2 = byte(), y2 = byte();
            uint32_t capacity = flag() ? rectangle_cells(x1, y1, x2, y2)
                                       : in->ConsumeIntegralInRange<uint32_t>(0, 5000);
            if (capacity > 70'000) {
                break;
            }
            std::vector<TextCell> buffer = cells(capacity);
            if (flag()) {
                save_rectangle(x1, y1, x2, y2, buffer.data(), capacity);
            } else {
                restore_rectangle(x1, y1, x2, y2, buffer.data(), capacity);
            }
            break;
        }
        case 27: {
            int16_t l = coordinate(), t = coordinate(), r = coordinate(), b = coordinate();
            if (spend(2 * 65536)) {
                (void)push_window(l, t, r, b, in->ConsumeIntegral<int16_t>());
            }
            break;
        }
        case 28:
            restore_screen_part(byte() % 13, byte(), byte(), byte(), byte(), byte(), byte());
            break;
        case 29: {
            uint8_t slot = byte() % 13, type = byte() % 5;
            uint8_t x1 = byte(), y1 = byte(), x2 = byte(), y2 = byte();
            if (affordable(x1, y1, x2, y2, std::abs(y2 - y1) + std::abs(x2 - x1) + 1)) {
                wipe_restore(slot, type, x1, y1, x2, y2);
            }
            break;
        }
        case 30: {
            menu::MenuState state;
            state.menu = random_menu();
            menu::lay_out(state, byte());
            for (int16_t n :
                 {static_cast<int16_t>(0), static_cast<int16_t>(1), state.menu.topic_count,
                  static_cast<int16_t>(state.menu.topic_count + 1)}) {
                (void)menu::topic_row(state, n);
                (void)menu::topic_text_column(state, n);
                (void)menu::marker_column(state, n);
            }
            (void)menu::heading_1_row(state);
            (void)menu::heading_2_row(state);
            (void)menu::rule_row(state);
            break;
        }
        case 31: {
            menu::MenuDefinition m = random_menu();
            int16_t choice = in->ConsumeIntegral<int16_t>(), exit_code = 0;
            bool pop_up = flag();
            script_keys();
            menu::run_menu(m, pop_up, choice, exit_code);
            break;
        }
        case 32:
            script_keys();
            (void)input::get_key();
            break;
        case 33:
            (void)menu::moved_choice(byte(), in->ConsumeIntegral<int16_t>(),
                                     in->ConsumeIntegral<int16_t>(),
                                     in->ConsumeIntegral<int16_t>());
            break;
    }
    check_store();
}

}  // namespace

// libFuzzer's entry point, by the name libFuzzer calls.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    in = &provider;
    console::MachineSettings settings;
    static constexpr console::Adapter adapters[] = {console::Adapter::vga, console::Adapter::ega,
                                                    console::Adapter::cga,
                                                    console::Adapter::monochrome};
    settings.adapter = adapters[provider.ConsumeIntegralInRange<int>(0, 3)];
    static constexpr uint8_t rows[] = {25, 43, 50};
    settings.rows = rows[provider.ConsumeIntegralInRange<int>(0, 2)];
    settings.mouse_attached = provider.ConsumeBool();
    // A small heap brings out the out-of-memory paths of slots and windows.
    settings.heap_free_bytes =
        provider.ConsumeBool() ? 256 * 1024 : provider.ConsumeIntegralInRange<int32_t>(0, 40'000);

    virtual_host::reset(settings);
    windows::reset_window_stack();
    budget = 1'000'000;
    virtual_host::run([&] {
        console::start_console();
        screen::init_screen_output();
        input::init_input();
        windows::init_screen_store();
        for (int calls = 0; calls < 64 && provider.remaining_bytes() > 0; ++calls) {
            one_call();
        }
    });
    in = nullptr;
    return 0;
}
