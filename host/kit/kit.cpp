#include "host/kit/kit.h"

#include "console/machine.h"
#include "host/speaker/audio.h"

namespace kit {

bool put_key(Keys& keys, Key key) {
    if (console::keyboard_put_key(key.character, key.scan_code)) {
        return true;
    }
    ++keys.dropped;
    return false;
}

void keep_console_line(ConsoleLines& kept, std::string_view text) {
    if (kept.lines.size() == console_lines_kept) {
        kept.lines.erase(kept.lines.begin());
    }
    kept.lines.emplace_back(text);
}

void open_speaker(SpeakerLink& link, const std::string& card_program) {
    link.open = speaker::open_output(card_program);
}

void forward_speaker(const SpeakerLink& link, int64_t at_us, uint16_t divisor) {
    if (link.open) {
        speaker::speaker_event(at_us, divisor);
    }
}

void close_speaker(SpeakerLink& link) {
    if (link.open) {
        speaker::close_output();
        link.open = false;
    }
}

void pause_speaker(const SpeakerLink& link) {
    if (link.open) {
        speaker::pause_output();
    }
}

void resume_speaker(const SpeakerLink& link, int64_t stood_still_us) {
    if (link.open) {
        speaker::resume_output(stood_still_us);
    }
}

}  // namespace kit
