#include "host/window/shots.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/picture/font.h"
#include "host/picture/render.h"
#include "host/virtual/virtual_host.h"
#include "host/window/png.h"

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

// A wait of the keys: the moment it names, and the keys typed before it
// (those since the moment before, typed at that moment's time).
struct Moment {
    std::string name;
    bool idle = true;  // until the program waits for a key; else ms on
    int64_t ms = 0;
    std::size_t first_key = 0, end_key = 0;  // keys [first_key, end_key)
    std::vector<std::string> paths;          // the pictures taken at it
};

// The moments of the keys, and the picture of the end where no moment is
// asked for (the last wait, or the program waiting after the last key).
std::vector<Moment> moments_of(const std::vector<KeyStep>& steps, std::vector<KeyStep>& keys,
                               bool picture_at_end) {
    std::vector<Moment> moments;
    for (const KeyStep& step : steps) {
        if (step.kind == KeyStep::Kind::key || step.kind == KeyStep::Kind::break_key) {
            keys.push_back(step);
            continue;
        }
        const std::size_t first = moments.empty() ? 0 : moments.back().end_key;
        moments.push_back({step.moment,
                           step.kind == KeyStep::Kind::wait_for_idle,
                           step.ms,
                           first,
                           keys.size(),
                           {}});
    }
    const bool ends_waiting = !steps.empty() && (steps.back().kind == KeyStep::Kind::wait_ms ||
                                                 steps.back().kind == KeyStep::Kind::wait_for_idle);
    if (picture_at_end && !ends_waiting) {
        const std::size_t first = moments.empty() ? 0 : moments.back().end_key;
        moments.push_back({"", true, 0, first, keys.size(), {}});
    }
    return moments;
}

void type_keys(const std::vector<KeyStep>& keys, const Moment& moment, int64_t at_us) {
    for (std::size_t i = moment.first_key; i < moment.end_key; ++i) {
        const KeyStep& k = keys[i];
        if (k.kind == KeyStep::Kind::break_key) {
            virtual_host::break_at(at_us);
        } else if (k.key.character != 0) {
            virtual_host::key_at(at_us, k.key.character);
        } else {
            virtual_host::extended_key_at(at_us, k.key.scan_code);
        }
    }
}

// One run of the program on the virtual clock, the keys typed as it goes and
// each moment's pictures taken as it comes: a moment of waiting for a key
// when the keys before it are all taken and the program waits for the next,
// a moment of N ms when the clock comes to it (or the program waits for a
// key before then). Moments the program does not live to see are pictured
// at its end.
struct Session {
    const ShotRequest& request;
    const picture::Font& font;
    const std::vector<KeyStep>& keys;
    std::vector<Moment>& moments;  // up to the last with a picture
    std::size_t next = 0;          // the moment the run heads for
    int64_t typed_at_us = 0;       // the time of the moment before it
    std::vector<uint32_t> pixels;
    std::string failed;  // why a picture could not be written
};

void take(Session& session, const Moment& m) {
    if (m.paths.empty()) {
        return;
    }
    const console::TextScreen screen = console::capture_screen();
    const console::TextDisplay shown = console::display_of(screen);
    picture::render_screen(session.font, screen, picture::blink_phase_at(virtual_host::now_us()),
                           session.request.phosphor, session.pixels);
    for (const std::string& path : m.paths) {
        if (!write_png(path, session.pixels, shown.width, shown.height, session.failed)) {
            return;
        }
    }
}

void head_for(const Session& session, const Moment& m) {
    if (m.idle) {
        virtual_host::clear_stop();
    } else {
        virtual_host::stop_at(session.typed_at_us + m.ms * 1000);
    }
}

// The run has come to the moment it was heading for: its pictures, then the
// keys after it typed and the next moment headed for; false when done.
bool reached(Session& session) {
    const Moment& m = session.moments[session.next];
    session.typed_at_us = m.idle ? std::max(session.typed_at_us, virtual_host::now_us())
                                 : session.typed_at_us + m.ms * 1000;
    take(session, m);
    if (!session.failed.empty() || ++session.next == session.moments.size()) {
        return false;
    }
    const Moment& next = session.moments[session.next];
    type_keys(session.keys, next, session.typed_at_us);
    head_for(session, next);
    return true;
}

// 0, or 1 with the reason written when a picture cannot be written.
int run_session(Session& session, const std::function<void()>& program) {
    while (!session.moments.empty() && session.moments.back().paths.empty()) {
        session.moments.pop_back();  // nothing to take past the last picture
    }
    virtual_host::reset(session.request.machine);
    if (session.moments.empty()) {
        return 0;
    }
    type_keys(session.keys, session.moments[0], 0);
    head_for(session, session.moments[0]);
    virtual_host::on_stop([&session] { return reached(session); });
    virtual_host::run(program);
    virtual_host::on_stop(nullptr);
    // The program ended, or waits for nothing: what is left is its end.
    for (; session.next < session.moments.size() && session.failed.empty(); ++session.next) {
        take(session, session.moments[session.next]);
    }
    if (!session.failed.empty()) {
        std::fprintf(stderr, "tarnwell: %s\n", session.failed.c_str());
        return 1;
    }
    return 0;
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
    picture::Font font;
    const console::TextDisplay display =
        console::text_display(request.machine.adapter, request.machine.rows);
    if (!picture::find_console_font(display.cell_height, font, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<KeyStep> keys;
    std::vector<Moment> moments = moments_of(steps, keys, request.moments.empty());
    if (request.moments.empty()) {
        moments.back().paths.push_back(request.path);
    }
    for (const std::string& name : request.moments) {
        const auto found = std::find_if(moments.begin(), moments.end(),
                                        [&](const Moment& m) { return m.name == name; });
        if (name.empty() || found == moments.end()) {
            std::fprintf(stderr, "tarnwell: --at: no moment called \"%s\" in --keys\n",
                         name.c_str());
            return 2;
        }
        found->paths.push_back(moment_path(request.path, name));
    }
    Session session{request, font, keys, moments, 0, 0, {}, {}};
    return run_session(session, program);
}

}  // namespace window_host
