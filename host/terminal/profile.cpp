#include "host/terminal/profile.h"

#include <string>

#include "host/callers/probe.h"

namespace terminal {

namespace {

// A name, and whether its family counts too: the name with a '-' or '.'
// after it and more ("xterm-256color", "screen.xterm-256color").
struct NameRule {
    std::string_view name;
    bool family;
    NamedTerminal says;
};

// The names clients send (rlogin's login, telnet's TTYPE), as terminfo has
// them. Only those that say the character set for certain are here: "ansi"
// is terminfo's PC ANSI (its line drawing the PC's bytes), but not its
// "ansi-generic" (the ANSI standard's alone); a VT ("vt100") shows neither
// code page 437 nor, for certain, UTF-8.
constexpr NameRule name_rules[] = {
    // SyncTERM's own name for its emulation, over rlogin, telnet and SSH.
    {"syncterm", true, NamedTerminal::cterm},
    // The PC's ANSI.SYS and the BBS terminals after it (NetRunner, mTelnet,
    // fTelnet, Qodem's ANSI); FreeBSD's and SCO's consoles in code page 437.
    {"ansi", false, NamedTerminal::cp437_ansi},
    {"ansi-bbs", false, NamedTerminal::cp437_ansi},
    {"ansi-m", false, NamedTerminal::cp437_ansi},
    {"ansi.sys", true, NamedTerminal::cp437_ansi},
    {"ansi80x25", true, NamedTerminal::cp437_ansi},
    {"pcansi", true, NamedTerminal::cp437_ansi},
    {"cons25", false, NamedTerminal::cp437_ansi},
    {"scoansi", true, NamedTerminal::cp437_ansi},
    // xterm and the terminals that take its name or their own today, in
    // UTF-8 (PuTTY names itself "xterm").
    {"xterm", true, NamedTerminal::utf8},
    {"screen", true, NamedTerminal::utf8},
    {"tmux", true, NamedTerminal::utf8},
    {"linux", true, NamedTerminal::utf8},
    {"putty", true, NamedTerminal::utf8},
    {"rxvt-unicode", true, NamedTerminal::utf8},
    {"vte", true, NamedTerminal::utf8},
    {"gnome", true, NamedTerminal::utf8},
    {"konsole", true, NamedTerminal::utf8},
    {"alacritty", true, NamedTerminal::utf8},
    {"foot", true, NamedTerminal::utf8},
    {"kitty", true, NamedTerminal::utf8},
    {"wezterm", true, NamedTerminal::utf8},
    {"mintty", true, NamedTerminal::utf8},
    {"iterm2", true, NamedTerminal::utf8},
    {"st", true, NamedTerminal::utf8},
};

}  // namespace

NamedTerminal named_terminal(std::string_view type) {
    type = type.substr(0, type.find('/'));
    std::string name;
    for (const char c : type) {
        name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const NameRule& rule : name_rules) {
        if (name == rule.name ||
            (rule.family && name.size() > rule.name.size() + 1 && name.starts_with(rule.name) &&
             (name[rule.name.size()] == '-' || name[rule.name.size()] == '.'))) {
            return rule.says;
        }
    }
    return NamedTerminal::unknown;
}

Profile local_profile(const Output& output, bool mouse) {
    Profile p;
    p.output = output;
    p.mouse = mouse;
    return p;
}

Profile caller_profile(const Answers& answers, console::Phosphor phosphor, NamedTerminal named) {
    // The device attributes (asked last) say whether it is CTerm, the
    // cursor's column the character set; without the column, CTerm's is
    // code page 437.
    const bool cterm = answers.complete ? answers.cterm : named == NamedTerminal::cterm;
    const bool utf8 =
        answers.cursor_column != 0
            ? callers::charset_from_column(answers.cursor_column) == callers::CallerCharset::utf8
            : !cterm && named == NamedTerminal::utf8;
    Profile p;
    p.kind = cterm ? ProfileKind::cterm : ProfileKind::bbs_ansi;
    p.local = false;
    p.tones = !cterm                ? ToneSink::none
              : answers.cterm_audio ? ToneSink::cterm_synth
                                    : ToneSink::ansi_music;
    p.mouse = answers.mouse;
    p.output.phosphor = phosphor;
    p.output.colours = ColourMode::bold_bright;
    p.output.erase_keeps_background = false;
    p.output.repeat = false;
    p.output.line_feed_moves = false;
    p.output.c0_glyphs = cterm;
    p.output.caller = true;
    p.output.charset = utf8 ? Charset::utf8 : Charset::cp437;
    return p;
}

Profile web_profile(console::Phosphor phosphor) {
    Profile p;
    p.kind = ProfileKind::xterm_js;
    p.local = false;
    p.tones = ToneSink::web;
    p.mouse = true;
    p.sixel_scrolls_at_bottom = false;
    p.output.phosphor = phosphor;
    p.output.colours = ColourMode::truecolor;
    p.output.charset = Charset::utf8;
    return p;
}

}  // namespace terminal
