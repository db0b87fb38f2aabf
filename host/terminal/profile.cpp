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
    p.tones = !answers.cterm        ? ToneSink::none
              : answers.cterm_audio ? ToneSink::cterm_synth
                                    : ToneSink::ansi_music;
    p.mouse = answers.mouse;
    p.output.phosphor = phosphor;
    p.output.colours = ColourMode::bold_bright;
    p.output.erase_keeps_background = false;
    p.output.repeat = false;
    p.output.line_feed_moves = false;
    p.output.c0_glyphs = answers.cterm;
    p.output.caller = true;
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
