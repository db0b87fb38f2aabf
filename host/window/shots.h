// Screenshots: the whole program run headless on the virtual host's
// clock (no real time passes, no window, no terminal), keys fed to it in a
// small notation, and the screen written as PNG files by the window's own
// renderer, at the picture of the adapter the machine has.
//
// The notation: words separated by blanks, each one of
//   a single character      that key typed (r, Q, 1, ?)
//   [ctrl-|alt-|shift-]KEY  a key by its name, as SDL names keys (enter, esc,
//                           space, tab, up, down, left, right, home, end,
//                           pgup, pgdn, ins, del, f1 .. f12, backspace) or a
//                           letter or digit (alt-x, ctrl-f10); ctrl-c and
//                           break are the break key
//   wait, wait-NAME         until the program waits for a key with nothing
//                           typed left: the moment called NAME (menu, page)
//   wait-N, wait-NAME-N     N milliseconds on: the moment called N or NAME-N
// Keys between two waits are typed at the same moment, as a quick typist would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"
#include "console/machine.h"
#include "host/picture/render.h"
#include "host/window/keyboard.h"

namespace window_host {

struct KeyStep {
    enum class Kind : uint8_t { key, break_key, wait_for_idle, wait_ms };
    Kind kind = Kind::key;
    PcKey key;
    int64_t ms = 0;
    std::string moment;  // waits: the moment's name (may be empty)
};

// False, with the reason, on a word it does not know.
bool parse_keys(std::string_view text, std::vector<KeyStep>& steps, std::string& error);

struct ShotRequest {
    std::string path;                                       // FILE.png
    std::string keys;                                       // the notation above
    std::vector<std::string> moments;                       // empty: one picture, at the end
    console::MachineSettings machine{};                     // the PC each run starts afresh
    console::Phosphor phosphor = console::Phosphor::white;  // a monochrome screen's tint
};

// The file of one moment's picture: FILE-NAME.png for FILE.png.
std::string moment_path(const std::string& path, const std::string& moment);

// Runs `program` once from a fresh machine, typing the keys as it goes, and
// writes the pictures as their moments come: one at the end of the keys
// (their last wait, or else the program waiting after the last key, or
// ended), or one at each named moment. Returns 0, or writes one line on
// standard error and returns 1 (no console font, an unwritable file) or 2
// (bad keys or moments).
int take_screenshots(const ShotRequest& request, const std::function<void()>& program);

}  // namespace window_host
