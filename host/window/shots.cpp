#include "host/window/shots.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "host/virtual/virtual_host.h"
#include "host/window/font.h"
#include "host/window/png.h"
#include "host/window/render.h"

namespace window_host {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Our short names for SDL's key names.
std::string sdl_key_name(const std::string& name) {
    static const std::pair<const char*, const char*> aliases[] = {
        {"enter", "Return"},  {"esc", "Escape"}, {"pgup", "PageUp"},
        {"pgdn", "PageDown"}, {"ins", "Insert"}, {"del", "Delete"},
    };
    for (const auto& [ours, sdls] : aliases) {
        if (name == ours) {
            return sdls;
        }
    }
    return name;
}

bool parse_wait(const std::string& word, KeyStep& step, std::string& error) {
    const std::string rest = word.substr(4);
    if (rest.empty()) {
        step.kind = KeyStep::Kind::wait_for_idle;
        return true;
    }
    if (rest[0] != '-' || rest.size() == 1) {
        error = "unknown key word: " + word;
        return false;
    }
    step.moment = rest.substr(1);
    const std::size_t dash = step.moment.rfind('-');
    const std::string last = dash == std::string::npos ? step.moment : step.moment.substr(dash + 1);
    if (all_digits(last)) {
        if (last.size() > 9) {
            error = "too long a wait: " + word;
            return false;
        }
        step.kind = KeyStep::Kind::wait_ms;
        step.ms = std::stoll(last);
    } else {
        step.kind = KeyStep::Kind::wait_for_idle;
    }
    return true;
}

bool parse_word(std::string_view original, KeyStep& step, std::string& error) {
    if (original.size() == 1) {
        step.kind = KeyStep::Kind::key;
        step.key = {static_cast<uint8_t>(original[0]), 0};
        return true;
    }
    const std::string word = lower(original);
    if (word.rfind("wait", 0) == 0) {
        return parse_wait(word, step, error);
    }
    if (word == "break") {
        step.kind = KeyStep::Kind::break_key;
        return true;
    }
    uint16_t modifiers = 0;
    std::string name = word;
    for (;;) {
        if (name.rfind("ctrl-", 0) == 0 && name.size() > 5) {
            modifiers |= KMOD_LCTRL;
            name = name.substr(5);
        } else if (name.rfind("alt-", 0) == 0 && name.size() > 4) {
            modifiers |= KMOD_LALT;
            name = name.substr(4);
        } else if (name.rfind("shift-", 0) == 0 && name.size() > 6) {
            modifiers |= KMOD_LSHIFT;
            name = name.substr(6);
        } else {
            break;
        }
    }
    const SDL_Scancode scancode = SDL_GetScancodeFromName(sdl_key_name(name).c_str());
    const KeyResult r =
        scancode == SDL_SCANCODE_UNKNOWN ? KeyResult{} : pc_key_of(scancode, modifiers);
    switch (r.action) {
        case KeyAction::key:
            step.kind = KeyStep::Kind::key;
            step.key = r.key;
            return true;
        case KeyAction::break_key:
            step.kind = KeyStep::Kind::break_key;
            return true;
        default:
            error = "unknown key word: " + std::string(original);
            return false;
    }
}

struct Typed {
    int64_t at_us;
    KeyStep step;
};

struct Moment {
    std::string name;
    std::size_t typed_before;  // the keys typed before it
    int64_t at_us;
    bool idle;  // the program waits for a key then: run until it does
};

// One run from a fresh machine with the first `count` keys typed, until the
// program waits with nothing left (or ends), or until stop_us.
int64_t run_with(const std::function<void()>& program, const console::MachineSettings& machine,
                 const std::vector<Typed>& typed, std::size_t count,
                 std::optional<int64_t> stop_us) {
    virtual_host::reset(machine);
    for (std::size_t i = 0; i < count; ++i) {
        const Typed& t = typed[i];
        if (t.step.kind == KeyStep::Kind::break_key) {
            virtual_host::break_at(t.at_us);
        } else if (t.step.key.character != 0) {
            virtual_host::key_at(t.at_us, t.step.key.character);
        } else {
            virtual_host::extended_key_at(t.at_us, t.step.key.scan_code);
        }
    }
    if (stop_us) {
        virtual_host::stop_at(*stop_us);
    }
    virtual_host::run(program);
    return virtual_host::now_us();
}

}  // namespace

bool parse_keys(std::string_view text, std::vector<KeyStep>& steps, std::string& error) {
    steps.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') {
            ++end;
        }
        KeyStep step;
        if (!parse_word(text.substr(at, end - at), step, error)) {
            return false;
        }
        steps.push_back(step);
        at = end;
    }
    return true;
}

std::string moment_path(const std::string& path, const std::string& moment) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return path + "-" + moment;
    }
    return path.substr(0, dot) + "-" + moment + path.substr(dot);
}

int take_screenshots(const ShotRequest& request, const std::function<void()>& program) {
    std::string error;
    std::vector<KeyStep> steps;
    if (!parse_keys(request.keys, steps, error)) {
        std::fprintf(stderr, "tarnwell: --keys: %s\n", error.c_str());
        return 2;
    }
    Font font;
    if (!find_console_font(console_font_paths(), font, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The keys on the virtual timeline: a wait for the program to go idle is
    // found by running up to it.
    std::vector<Typed> typed;
    std::vector<Moment> moments;
    int64_t now = 0;
    for (const KeyStep& step : steps) {
        switch (step.kind) {
            case KeyStep::Kind::key:
            case KeyStep::Kind::break_key:
                typed.push_back({now, step});
                break;
            case KeyStep::Kind::wait_for_idle:
                now = std::max(
                    now, run_with(program, request.machine, typed, typed.size(), std::nullopt));
                moments.push_back({step.moment, typed.size(), now, true});
                break;
            case KeyStep::Kind::wait_ms:
                now += step.ms * 1000;
                moments.push_back({step.moment, typed.size(), now, false});
                break;
        }
    }
    std::vector<std::pair<std::string, Moment>> shots;
    if (request.moments.empty()) {
        // The end of the keys: their last wait, or the program waiting after
        // the last key (or ended).
        const bool ends_waiting =
            !steps.empty() && (steps.back().kind == KeyStep::Kind::wait_ms ||
                               steps.back().kind == KeyStep::Kind::wait_for_idle);
        shots.push_back(
            {request.path, ends_waiting ? moments.back() : Moment{"", typed.size(), 0, true}});
    }
    for (const std::string& name : request.moments) {
        const auto found = std::find_if(moments.begin(), moments.end(),
                                        [&](const Moment& m) { return m.name == name; });
        if (name.empty() || found == moments.end()) {
            std::fprintf(stderr, "tarnwell: --at: no moment called \"%s\" in --keys\n",
                         name.c_str());
            return 2;
        }
        shots.push_back({moment_path(request.path, name), *found});
    }
    std::vector<uint32_t> pixels;
    for (const auto& [path, moment] : shots) {
        const int64_t at = run_with(program, request.machine, typed, moment.typed_before,
                                    moment.idle ? std::nullopt : std::optional(moment.at_us));
        const TextScreen screen = capture_screen();
        render_screen(font, screen, blink_phase_at(at), request.phosphor, pixels);
        if (!write_png(path, pixels, screen_width, screen.rows * cell_height, error)) {
            std::fprintf(stderr, "tarnwell: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace window_host
