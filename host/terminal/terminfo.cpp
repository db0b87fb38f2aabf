// The terminfo look-ups of the terminal host, kept in a file of their own
// because <term.h> defines capability names (columns, lines...) as macros.
#include "host/terminal/terminfo.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <term.h>

#include <cstdlib>
#include <cstring>

namespace terminal {

namespace {

std::string string_capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    // (char*)-1: not a string capability; nullptr: absent.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
        return {};
    }
    return value;
}

// ncurses reads the entry into buffers on the stack, tens of KiB of them:
// the look-up runs on a thread with a stack of its own, so the program runs
// on a small one.
struct LookUp {
    int fd = -1;
    TerminalEntry entry;
};

void* look_up(void* arg) {
    auto* l = static_cast<LookUp*>(arg);
    TerminalEntry& entry = l->entry;
    int error = 0;
    if (setupterm(nullptr, l->fd, &error) != OK) {
        return nullptr;
    }
    entry.found = true;
    entry.colours = tigetnum(const_cast<char*>("colors"));
    const std::string cup = string_capability("cup");
    entry.cursor_addressing = !cup.empty();
    entry.foreign_cursor_addressing =
        !cup.empty() && !cup.starts_with("\x1b[") && !cup.starts_with("\x9b");
    entry.enter_line_drawing = string_capability("smacs");
    entry.leave_line_drawing = string_capability("rmacs");
    entry.line_drawing_pairs = string_capability("acsc");
    entry.enable_line_drawing = string_capability("enacs");
    entry.erase_keeps_background = tigetflag(const_cast<char*>("bce")) > 0;
    entry.repeat = !string_capability("rep").empty();
    const bool am = tigetflag(const_cast<char*>("am")) > 0;
    const bool xenl = tigetflag(const_cast<char*>("xenl")) > 0;
    entry.auto_margins = am && xenl;
    entry.wraps_at_once = am && !xenl;
    // What the program needs is copied out: the entry itself goes, so that
    // a look-up made again (another TERM) does not keep the one before.
    del_curterm(cur_term);
    return nullptr;
}

}  // namespace

TerminalEntry read_terminal_entry(int fd) {
    LookUp l;
    l.fd = fd;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, look_up, &l) == 0) {
        pthread_join(thread, nullptr);
    } else {
        look_up(&l);
    }
    pthread_attr_destroy(&attributes);
    return l.entry;
}

std::string unusable_terminal(const char* term, const TerminalEntry& entry) {
    if (term == nullptr || term[0] == '\0') {
        return "tarnwell: needs a terminal that can place its cursor, and TERM is not set";
    }
    if (std::strcmp(term, "dumb") == 0 || (entry.found && !entry.cursor_addressing)) {
        return "tarnwell: needs a terminal that can place its cursor, and TERM=" +
               std::string(term).substr(0, 40) + " cannot";
    }
    if (entry.found && entry.foreign_cursor_addressing) {
        return "tarnwell: needs a terminal that takes ANSI cursor movements, and TERM=" +
               std::string(term).substr(0, 40) + " does not";
    }
    return {};
}

Output output_for(const TerminalEntry& entry, const char* colorterm, const char* xterm_version,
                  const char* term, bool utf8_locale, bool cp437_terminal) {
    Output output;
    output.colours = colour_mode_for(colorterm, entry.colours, xterm_version, term);
    output.charset = cp437_terminal ? Charset::cp437
                     : utf8_locale  ? Charset::utf8
                                    : Charset::line_drawing;
    // Without smacs the terminal has no line-drawing set to switch to:
    // every character as its nearest ASCII.
    if (!entry.enter_line_drawing.empty()) {
        output.enter_line_drawing = entry.enter_line_drawing;
        output.leave_line_drawing = entry.leave_line_drawing;
        output.line_drawing_pairs = entry.line_drawing_pairs;
        output.enable_line_drawing = entry.enable_line_drawing;
    } else if (entry.found) {
        output.enter_line_drawing.clear();
        output.leave_line_drawing.clear();
        output.line_drawing_pairs = " ";
    }
    output.erase_keeps_background = entry.erase_keeps_background;
    output.auto_margins = entry.auto_margins;
    output.wraps_at_once = entry.wraps_at_once;
    // Inside tmux or GNU screen TERM often names the outer terminal, whose
    // REP the multiplexer does not take: no REP there.
    const bool multiplexed = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
    output.repeat = entry.repeat && !multiplexed;
    return output;
}

bool locale_is_utf8() {
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace terminal
