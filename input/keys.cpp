// Key and mouse input.
#include "input/keys.h"

#include "console/machine.h"
#include "console/services.h"

namespace input {

bool mouse_present = false;
int16_t mouse_sensitivity = 0;  // meaningful only with a mouse, once init_input has run
bool key_click = false;
IdleHook idle_hook = nullptr;
KeyHook key_hook = nullptr;

namespace {

// Where get_key puts the pointer, in the 1-based cells that the movement tests
// compare with (the driver reads it back one cell up and left of this).
constexpr int16_t rest_column = 40;
constexpr int16_t rest_row = 13;

// The 200 ms after a button press lets the user let go before the next call.
constexpr uint16_t button_pause_ms = 200;

void call_mouse_driver(uint16_t function) {
    console::registers().ax = function;
    console::interrupt(0x33);
}

}  // namespace

void init_input() {
    mouse_present = detect_mouse();
    if (mouse_present) {
        mouse_sensitivity = 1;
    }
    idle_hook = nullptr;
    key_hook = nullptr;
    key_click = false;
}

bool detect_mouse() {
    // A zero vector offset means no driver was ever installed; calling through
    // it would jump into nowhere on the PC.
    if (console::read_mouse_vector_offset() == 0) {
        return false;
    }
    call_mouse_driver(0x0000);
    return console::registers().ax != 0;
}

void read_mouse_state(uint8_t& button, uint16_t& column, uint16_t& row) {
    call_mouse_driver(0x0003);
    const console::Registers& r = console::registers();
    column = r.cx >> 3;
    row = r.dx >> 3;
    const bool left = (r.bx & 1) != 0;
    const bool right = (r.bx & 2) != 0;
    button = left && right ? 3 : left ? 1 : right ? 2 : 0;
}

void place_mouse_pointer(uint16_t column, uint16_t row) {
    console::Registers& r = console::registers();
    r.cx = static_cast<uint16_t>(column * 8 - 1);
    r.dx = static_cast<uint16_t>(row * 8 - 1);
    call_mouse_driver(0x0004);
}

bool mouse_button_pressed(uint16_t button) {
    console::registers().bx = button;
    call_mouse_driver(0x0005);
    return console::registers().bx > 0;
}

void sound_key_click() {
    if (!key_click) {
        return;
    }
    // The second tone_on only retunes the tone already sounding: 5 ms at 50 Hz.
    console::tone_on(1000);
    console::tone_on(50);
    console::pause_ms(5);
    console::tone_off();
}

std::optional<KeyCode> extended_key_code(uint8_t scan_code) {
    const int s = scan_code;
    // Scan codes 128 to 140 (Alt-9 .. Alt-F12) are folded down by 6; from 137
    // on they land on the codes of Shift-Tab and Alt-Q, W, E.
    if (s >= 128 && s <= 140) {
        return static_cast<KeyCode>(s + 6);
    }
    const bool mapped = s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
                        (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || (s >= 71 && s <= 73) ||
                        s == 75 || s == 77 || (s >= 79 && s <= 127);
    if (!mapped) {
        return std::nullopt;
    }
    return static_cast<KeyCode>(s + 128);
}

std::optional<KeyCode> mouse_movement_code(int16_t column, int16_t row, int16_t sensitivity) {
    // Computed as the driver's signed 16-bit words would be.
    const auto difference = [](int16_t a, int16_t b) { return static_cast<int16_t>(a - b); };
    if (difference(row, rest_row) > 1) {
        return key_mouse_down;
    }
    if (difference(rest_row, row) > 1) {
        return key_mouse_up;
    }
    if (difference(column, rest_column) > sensitivity) {
        return key_mouse_right;
    }
    if (difference(rest_column, column) > sensitivity) {
        return key_mouse_left;
    }
    return std::nullopt;
}

namespace {

// A button's code is given after a pause, and its presses since are drained,
// so that one click is one code.
void take_click(uint16_t button) {
    console::pause_ms(button_pause_ms);
    while (mouse_button_pressed(button)) {
    }
}

// One look at the mouse: a button alone gives its code (both together give
// none); a movement beyond the threshold in the same look wins over it.
std::optional<KeyCode> poll_mouse() {
    uint8_t button = 0;
    uint16_t column = 0;
    uint16_t row = 0;
    read_mouse_state(button, column, row);
    std::optional<KeyCode> code;
    if (button == 1) {
        code = key_mouse_left_button;
        take_click(0);
    } else if (button == 2) {
        code = key_mouse_right_button;
        take_click(1);
    }
    if (const auto moved = mouse_movement_code(static_cast<int16_t>(column),
                                               static_cast<int16_t>(row), mouse_sensitivity)) {
        code = moved;
    }
    return code;
}

// Polls until the mouse gives a code (returned) or a key is waiting (none).
std::optional<KeyCode> poll_until_input() {
    for (;;) {
        if (idle_hook != nullptr) {
            idle_hook();
        }
        const std::optional<KeyCode> mouse_code = mouse_present ? poll_mouse() : std::nullopt;
        // The keyboard is looked at even when the mouse gave a code: each look
        // lets the host take the input that has arrived.
        const bool key = console::key_waiting();
        // The break key wins over the mouse: a button held down (its release
        // lost) would give its code at every call and the keyboard, where
        // the break is acted on, would never be read.
        if (console::break_pending()) {
            return std::nullopt;
        }
        if (key || mouse_code) {
            return mouse_code;
        }
        // Nothing to report and no idle work of the caller's: let the host
        // sleep until input arrives rather than spin.
        if (idle_hook == nullptr) {
            console::idle_until_input();
        }
    }
}

// The next key from the keyboard: a plain key's character or an extended
// key's code. A dropped extended key is passed over, and the next one read
// straight from the keyboard.
KeyCode read_keyboard_key() {
    for (;;) {
        const KeyCode first = console::read_key_byte();
        sound_key_click();
        if (first != 0) {
            return first;
        }
        if (const auto mapped = extended_key_code(console::read_key_byte())) {
            return *mapped;
        }
    }
}

}  // namespace

KeyCode get_key() {
    if (mouse_present) {
        place_mouse_pointer(rest_column, rest_row);
    }
    // A mouse code leaves any waiting key in the buffer for the next call.
    const std::optional<KeyCode> mouse_code = poll_until_input();
    KeyCode code = mouse_code ? *mouse_code : read_keyboard_key();
    if (key_hook != nullptr) {
        key_hook(code);
    }
    return code;
}

}  // namespace input
