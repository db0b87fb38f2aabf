#include "host/terminal/profile.h"

#include "host/callers/probe.h"

namespace terminal {

Profile local_profile(const Output& output, bool mouse) {
    Profile p;
    p.output = output;
    p.mouse = mouse;
    return p;
}

Profile caller_profile(const Answers& answers, console::Phosphor phosphor) {
    Profile p;
    p.kind = answers.cterm ? ProfileKind::cterm : ProfileKind::bbs_ansi;
    p.local = false;
    p.tones = answers.cterm ? ToneSink::ansi_music : ToneSink::none;
    p.mouse = answers.mouse;
    p.output.phosphor = phosphor;
    p.output.colours = ColourMode::ansi8;
    p.output.erase_keeps_background = false;
    p.output.repeat = false;
    p.output.charset =
        callers::charset_from_column(answers.cursor_column) == callers::CallerCharset::utf8
            ? Charset::utf8
            : Charset::cp437;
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
