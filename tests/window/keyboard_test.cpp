// The PC keyboard from SDL's keys: every key of the program's key table with
// Shift, Ctrl and Alt as the keyboard BIOS gives it.
#include "host/window/keyboard.h"

#include <gtest/gtest.h>

namespace {

using window_host::KeyAction;

struct Case {
    SDL_Scancode scancode;
    uint16_t modifiers;
    KeyAction action;
    int character, scan_code;  // for keys
};

constexpr uint16_t none = KMOD_NONE;
constexpr uint16_t shift = KMOD_LSHIFT;
constexpr uint16_t ctrl = KMOD_LCTRL;
constexpr uint16_t alt = KMOD_LALT;
constexpr KeyAction key = KeyAction::key;
constexpr KeyAction text = KeyAction::text;

TEST(WindowKeys, EveryKeyAndModifier) {
    const Case cases[] = {
        // Typing keys come as SDL's text, unless Ctrl or Alt is held.
        {SDL_SCANCODE_A, none, text, 0, 0},
        {SDL_SCANCODE_A, shift, text, 0, 0},
        {SDL_SCANCODE_SPACE, none, text, 0, 0},
        {SDL_SCANCODE_1, shift, text, 0, 0},
        {SDL_SCANCODE_A, ctrl, key, 1, 30},
        {SDL_SCANCODE_Z, ctrl, key, 26, 44},
        {SDL_SCANCODE_2, ctrl, key, 0, 3},
        {SDL_SCANCODE_6, ctrl, key, 30, 7},
        {SDL_SCANCODE_LEFTBRACKET, ctrl, key, 27, 26},
        {SDL_SCANCODE_SPACE, ctrl, key, 32, 57},
        // Alt with letters and digits: 0 and the key's scan code.
        {SDL_SCANCODE_Q, alt, key, 0, 16},
        {SDL_SCANCODE_P, alt, key, 0, 25},
        {SDL_SCANCODE_A, alt, key, 0, 30},
        {SDL_SCANCODE_L, alt, key, 0, 38},
        {SDL_SCANCODE_Z, alt, key, 0, 44},
        {SDL_SCANCODE_X, alt, key, 0, 45},
        {SDL_SCANCODE_M, alt, key, 0, 50},
        {SDL_SCANCODE_1, alt, key, 0, 120},
        {SDL_SCANCODE_8, alt, key, 0, 127},
        {SDL_SCANCODE_9, alt, key, 0, 128},
        {SDL_SCANCODE_0, alt, key, 0, 129},
        {SDL_SCANCODE_MINUS, alt, key, 0, 130},
        {SDL_SCANCODE_EQUALS, alt, key, 0, 131},
        // Control characters.
        {SDL_SCANCODE_RETURN, none, key, 13, 28},
        {SDL_SCANCODE_RETURN, ctrl, key, 10, 28},
        {SDL_SCANCODE_KP_ENTER, none, key, 13, 28},
        {SDL_SCANCODE_ESCAPE, none, key, 27, 1},
        {SDL_SCANCODE_ESCAPE, shift, key, 27, 1},
        {SDL_SCANCODE_TAB, none, key, 9, 15},
        {SDL_SCANCODE_TAB, shift, key, 0, 15},
        {SDL_SCANCODE_BACKSPACE, none, key, 8, 14},
        {SDL_SCANCODE_BACKSPACE, ctrl, key, 127, 14},
        // Function keys.
        {SDL_SCANCODE_F1, none, key, 0, 59},
        {SDL_SCANCODE_F10, none, key, 0, 68},
        {SDL_SCANCODE_F1, shift, key, 0, 84},
        {SDL_SCANCODE_F10, shift, key, 0, 93},
        {SDL_SCANCODE_F1, ctrl, key, 0, 94},
        {SDL_SCANCODE_F10, ctrl, key, 0, 103},
        {SDL_SCANCODE_F1, alt, key, 0, 104},
        {SDL_SCANCODE_F10, alt, key, 0, 113},
        {SDL_SCANCODE_F11, none, key, 0, 133},
        {SDL_SCANCODE_F12, none, key, 0, 134},
        {SDL_SCANCODE_F11, shift, key, 0, 135},
        {SDL_SCANCODE_F12, shift, key, 0, 136},
        {SDL_SCANCODE_F11, ctrl, key, 0, 137},
        {SDL_SCANCODE_F12, ctrl, key, 0, 138},
        {SDL_SCANCODE_F11, alt, key, 0, 139},
        {SDL_SCANCODE_F12, alt, key, 0, 140},
        // The cursor block.
        {SDL_SCANCODE_HOME, none, key, 0, 71},
        {SDL_SCANCODE_UP, none, key, 0, 72},
        {SDL_SCANCODE_PAGEUP, none, key, 0, 73},
        {SDL_SCANCODE_LEFT, none, key, 0, 75},
        {SDL_SCANCODE_RIGHT, none, key, 0, 77},
        {SDL_SCANCODE_END, none, key, 0, 79},
        {SDL_SCANCODE_DOWN, none, key, 0, 80},
        {SDL_SCANCODE_DOWN, shift, key, 0, 80},
        {SDL_SCANCODE_PAGEDOWN, none, key, 0, 81},
        {SDL_SCANCODE_INSERT, none, key, 0, 82},
        {SDL_SCANCODE_DELETE, none, key, 0, 83},
        {SDL_SCANCODE_PRINTSCREEN, ctrl, key, 0, 114},
        {SDL_SCANCODE_LEFT, ctrl, key, 0, 115},
        {SDL_SCANCODE_RIGHT, ctrl, key, 0, 116},
        {SDL_SCANCODE_END, ctrl, key, 0, 117},
        {SDL_SCANCODE_PAGEDOWN, ctrl, key, 0, 118},
        {SDL_SCANCODE_HOME, ctrl, key, 0, 119},
        {SDL_SCANCODE_PAGEUP, ctrl, key, 0, 132},
        {SDL_SCANCODE_UP, ctrl, key, 0, 141},
        {SDL_SCANCODE_UP, alt, key, 0, 152},
        // The editing keys and Tab with Ctrl and Alt.
        {SDL_SCANCODE_DOWN, ctrl, key, 0, 145},
        {SDL_SCANCODE_INSERT, ctrl, key, 0, 146},
        {SDL_SCANCODE_DELETE, ctrl, key, 0, 147},
        {SDL_SCANCODE_TAB, ctrl, key, 0, 148},
        {SDL_SCANCODE_HOME, alt, key, 0, 151},
        {SDL_SCANCODE_PAGEUP, alt, key, 0, 153},
        {SDL_SCANCODE_LEFT, alt, key, 0, 155},
        {SDL_SCANCODE_RIGHT, alt, key, 0, 157},
        {SDL_SCANCODE_END, alt, key, 0, 159},
        {SDL_SCANCODE_DOWN, alt, key, 0, 160},
        {SDL_SCANCODE_PAGEDOWN, alt, key, 0, 161},
        {SDL_SCANCODE_INSERT, alt, key, 0, 162},
        {SDL_SCANCODE_DELETE, alt, key, 0, 163},
        {SDL_SCANCODE_TAB, alt, key, 0, 165},
        {SDL_SCANCODE_BACKSPACE, alt, key, 0, 14},
        {SDL_SCANCODE_ESCAPE, alt, key, 0, 1},
        // The keypad: cursor keys without Num Lock; Shift turns it round.
        {SDL_SCANCODE_KP_8, none, key, 0, 72},
        {SDL_SCANCODE_KP_8, KMOD_NUM, text, 0, 0},
        {SDL_SCANCODE_KP_8, KMOD_NUM | shift, key, 0, 72},
        {SDL_SCANCODE_KP_8, shift, text, 0, 0},
        {SDL_SCANCODE_KP_7, ctrl, key, 0, 119},
        {SDL_SCANCODE_KP_PERIOD, none, key, 0, 83},
        {SDL_SCANCODE_KP_MINUS, ctrl, key, 0, 142},
        // The break key, the window's own key, and keys that give nothing.
        {SDL_SCANCODE_C, ctrl, KeyAction::break_key, 0, 0},
        {SDL_SCANCODE_PAUSE, ctrl, KeyAction::break_key, 0, 0},
        {SDL_SCANCODE_RETURN, alt, KeyAction::full_screen, 0, 0},
        {SDL_SCANCODE_LSHIFT, shift, KeyAction::none, 0, 0},
        {SDL_SCANCODE_PAUSE, none, KeyAction::none, 0, 0},
        {SDL_SCANCODE_SEMICOLON, ctrl, KeyAction::none, 0, 0},
        // AltGr types what the layout has there.
        {SDL_SCANCODE_Q, KMOD_RALT | KMOD_MODE, text, 0, 0},
    };
    for (const Case& c : cases) {
        window_host::Keyboard keyboard;
        const window_host::KeyResult r = window_host::key_down(keyboard, c.scancode, c.modifiers);
        const std::string name =
            std::string(SDL_GetScancodeName(c.scancode)) + " with " + std::to_string(c.modifiers);
        EXPECT_EQ(r.action, c.action) << name;
        if (c.action == key) {
            EXPECT_EQ(r.key.character, c.character) << name;
            EXPECT_EQ(r.key.scan_code, c.scan_code) << name;
        }
    }
}

TEST(WindowKeys, ByPositionForShots) {
    const window_host::KeyResult a = window_host::pc_key_of(SDL_SCANCODE_A, shift);
    EXPECT_EQ(a.action, key);
    EXPECT_EQ(a.key.character, 'A');
    EXPECT_EQ(a.key.scan_code, 30);
    const window_host::KeyResult seven = window_host::pc_key_of(SDL_SCANCODE_KP_7, KMOD_NUM);
    EXPECT_EQ(seven.key.character, '7');
    EXPECT_EQ(seven.key.scan_code, 71);
}

TEST(WindowKeys, AltWithKeypadDigits) {
    window_host::Keyboard keyboard;
    for (const SDL_Scancode digit : {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_0}) {
        EXPECT_EQ(window_host::key_down(keyboard, digit, alt).action, KeyAction::none);
    }
    EXPECT_EQ(window_host::key_up(keyboard, SDL_SCANCODE_KP_0).action, KeyAction::none);
    const window_host::KeyResult r = window_host::key_up(keyboard, SDL_SCANCODE_LALT);
    EXPECT_EQ(r.action, key);
    EXPECT_EQ(r.key.character, 130);
    EXPECT_EQ(r.key.scan_code, 0);
    EXPECT_EQ(window_host::key_up(keyboard, SDL_SCANCODE_LALT).action, KeyAction::none)
        << "once only";
    // A code above 255 keeps its low byte, as the BIOS does.
    for (const SDL_Scancode digit : {SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_0}) {
        window_host::key_down(keyboard, digit, alt);
    }
    EXPECT_EQ(window_host::key_up(keyboard, SDL_SCANCODE_RALT).key.character, 300 - 256);
}

TEST(WindowKeys, TextInCodePage437) {
    EXPECT_EQ(window_host::text_characters("ab"), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(window_host::text_characters("\xC3\xA9"), (std::vector<uint8_t>{0x82}));      // é
    EXPECT_EQ(window_host::text_characters("\xE2\x96\x91"), (std::vector<uint8_t>{0xB0}));  // ░
    EXPECT_EQ(window_host::text_characters("\xE2\x82\xAC"),
              (std::vector<uint8_t>{}));  // € is not there
    EXPECT_EQ(window_host::text_characters("\xC3"), (std::vector<uint8_t>{})) << "cut short";
}

}  // namespace
