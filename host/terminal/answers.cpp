#include "host/terminal/answers.h"

#include <iterator>
#include <string_view>
#include <vector>

#include "host/pixels/kitty.h"

namespace terminal {

namespace {

// The direct colour set and read back: one no palette has by chance.
constexpr char probe_colour[] = "1;2;3";

// The numbers of a parameter list split at ';' and ':' (empty ones kept as
// -1), and where each group of colon-joined numbers starts.
struct Numbers {
    std::vector<int> values;
    std::vector<bool> starts_group;
};

Numbers numbers_of(std::string_view params) {
    Numbers n;
    bool group_start = true;
    int value = -1;
    for (size_t i = 0; i <= params.size(); ++i) {
        const char c = i < params.size() ? params[i] : ';';
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) {
                return {};
            }
        } else if (c == ';' || c == ':') {
            n.values.push_back(value);
            n.starts_group.push_back(group_start);
            group_start = c == ';';
            value = -1;
        } else {
            return {};
        }
    }
    return n;
}

// An SGR read back holds the probe's background as a direct colour:
// 48;2;1;2;3, or 48:2:1:2:3 and 48:2::1:2:3 (with an empty colour space).
bool holds_probe_colour(std::string_view params) {
    const Numbers n = numbers_of(params);
    for (size_t i = 0; i + 1 < n.values.size(); ++i) {
        if (!n.starts_group[i] || n.values[i] != 48 || n.values[i + 1] != 2) {
            continue;
        }
        const bool colons = !n.starts_group[i + 1];
        size_t at = i + 2;
        if (colons && at + 3 < n.values.size() && !n.starts_group[at] && n.values[at] == -1 &&
            !n.starts_group[at + 3]) {
            ++at;  // the colour space left empty
        }
        if (at + 3 <= n.values.size() && n.values[at] == 1 && n.values[at + 1] == 2 &&
            n.values[at + 2] == 3) {
            return true;
        }
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string from_hex(std::string_view hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        text.push_back(static_cast<char>(high * 16 + low));
    }
    return hex.size() % 2 == 0 ? text : std::string();
}

// A DECRQSS reply: "1$r" (or "0$r": terminals differ on which means valid)
// and the setting as its sequence's parameters and final.
void read_setting(std::string_view setting, Answers& answers) {
    if (setting.ends_with(" q")) {
        // An empty number is the default style, 0.
        const Numbers n = numbers_of(setting.substr(0, setting.size() - 2));
        if (n.values.size() == 1 && n.values[0] <= 6) {
            answers.cursor_style = n.values[0] < 0 ? 0 : n.values[0];
        }
    } else if (setting.ends_with("$~")) {
        const Numbers n = numbers_of(setting.substr(0, setting.size() - 2));
        if (n.values.size() == 1 && n.values[0] >= 0 && n.values[0] <= 2) {
            answers.status_display = n.values[0];
        }
    } else if (setting.ends_with("m")) {
        answers.direct_colour |= holds_probe_colour(setting.substr(0, setting.size() - 1));
    }
}

// An XTGETTCAP reply: "1+r", the name in hex, perhaps "=" and its value.
void read_capability(std::string_view reply, Answers& answers) {
    const std::string_view named = reply.substr(0, reply.find('='));
    const std::string name = from_hex(named);
    answers.direct_colour |= name == "RGB" || name == "Tc";
}

// A mode's state, "mode;state": the mouse's (1000) set or reset is known
// (1 to 4); 0 is a mode the terminal does not know.
void read_mode(std::string_view report, Answers& answers) {
    const Numbers n = numbers_of(report);
    answers.mouse |=
        n.values.size() == 2 && n.values[0] == 1000 && n.values[1] >= 1 && n.values[1] <= 4;
}

}  // namespace

bool is_cterm(std::string_view parameters) {
    static constexpr int name[] = {'C', 'T', 'e', 'r', 'm'};
    const Numbers n = numbers_of(parameters);
    if (n.values.size() < std::size(name)) {
        return false;
    }
    for (size_t i = 0; i < std::size(name); ++i) {
        if (n.values[i] != name[i] || !n.starts_group[i]) {
            return false;
        }
    }
    return true;
}

bool can_be_asked(const TerminalNames& names) {
    const auto text = [](const char* value) { return std::string_view(value ? value : ""); };
    const std::string_view term = text(names.term);
    if (!text(names.sty).empty() || text(names.term_program) == "Apple_Terminal") {
        return false;
    }
    return !term.starts_with("linux") && (!text(names.tmux).empty() || !term.starts_with("screen"));
}

std::string questions(bool ask_colour, bool ask_pictures) {
    std::string q = "\x1bP$q q\x1b\\";
    if (ask_colour) {
        q += "\x1bP+q524742\x1b\\\x1bP+q5463\x1b\\";
        q += std::string("\x1b[48;2;") + probe_colour + "m\x1bP$qm\x1b\\\x1b[m";
    }
    if (ask_pictures) {
        q += pixels::kitty_query() + "\x1b[16t";
    }
    return q + "\x1b[c";
}

void note_answer(const InputEvent& event, Answers& answers) {
    if (event.kind == InputEvent::Kind::device_attributes && event.text.starts_with('=')) {
        const std::string_view parameters = event.text;
        answers.cterm |= is_cterm(parameters.substr(1));
        answers.complete = true;
        return;
    }
    if (event.kind == InputEvent::Kind::device_attributes) {
        // The first number is the terminal's class; the features follow it.
        const Numbers n = numbers_of(event.text);
        for (size_t i = 1; i < n.values.size(); ++i) {
            answers.sixel |= n.starts_group[i] && n.values[i] == 4;
        }
        answers.complete = true;
        return;
    }
    if (event.kind == InputEvent::Kind::application_string) {
        answers.kitty_graphics |= pixels::is_kitty_query_ok(event.text);
        return;
    }
    if (event.kind == InputEvent::Kind::cell_size) {
        const Numbers n = numbers_of(event.text);
        if (n.values.size() == 2 && n.values[0] > 0 && n.values[1] > 0) {
            answers.cell_height = n.values[0];
            answers.cell_width = n.values[1];
        }
        return;
    }
    if (event.kind == InputEvent::Kind::cursor_position) {
        const Numbers n = numbers_of(event.text);
        if (n.values.size() == 2 && n.values[1] > 0) {
            answers.cursor_column = n.values[1];
        }
        return;
    }
    if (event.kind == InputEvent::Kind::mode_report) {
        read_mode(event.text, answers);
        return;
    }
    if (event.kind == InputEvent::Kind::cterm_report) {
        const Numbers n = numbers_of(event.text);
        answers.cterm_audio |= !n.values.empty() && n.values[0] == 7;
        return;
    }
    if (event.kind != InputEvent::Kind::status_string) {
        return;
    }
    const std::string_view text = event.text;
    if (text.starts_with("1$r") || text.starts_with("0$r")) {
        read_setting(text.substr(3), answers);
    } else if (text.starts_with("1+r")) {
        read_capability(text.substr(3), answers);
    }
}

}  // namespace terminal
