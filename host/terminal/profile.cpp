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

}  // namespace terminal
