// The real hosts' shared kit: what the terminal host and the window host do
// alike around the seam (console/seam.h), written once. The keys they take
// go into the PC's keyboard buffer as they come, or are dropped and counted
// as the PC dropped them; the console's lines are kept in one ring
// to be shown again once the emulated screen is gone; the speaker's changes
// go to the sound card's output (host/speaker/audio.h) while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// What a host's read found: whether the machine saw new input, and whether
// the program is to end (the terminal or the window gone, a signal to end)
// with which code. The reads only say so; the host's wait ends the program.
struct Happened {
    bool arrived = false;
    std::optional<int> gone;  // the exit code, once the program is to end
};

inline Happened gone(int code) {
    return {false, code};
}

// Both: input when either saw some, the first end either found.
inline Happened& operator|=(Happened& a, const Happened& b) {
    a.arrived |= b.arrived;
    if (!a.gone) {
        a.gone = b.gone;
    }
    return a;
}

// A key as the PC's keyboard BIOS puts it in its buffer.
struct Key {
    uint8_t character = 0;  // 0: an extended key, by its scan code
    uint8_t scan_code = 0;
};

// The keys a host has taken: no type-ahead of the host's own. Each goes
// into the emulated keyboard buffer, which holds what the PC's held
// (console::keyboard_capacity_keys); one that comes while it is full is
// dropped and counted, as the PC dropped it, so a flood of keys never keeps
// the program busy past the few it can hold.
struct Keys {
    uint64_t dropped = 0;
};

// True when the key went in.
bool put_key(Keys& keys, Key key);

// The console's last lines (the break key's "^C", the fatal toolkit line):
// written on the emulated screen, and shown again by the host once that
// screen is gone.
constexpr std::size_t console_lines_kept = 8;
struct ConsoleLines {
    std::vector<std::string> lines;  // oldest first
};

void keep_console_line(ConsoleLines& kept, std::string_view text);

// The speaker's changes on their way to the sound card's process.
struct SpeakerLink {
    bool open = false;
};

// Starts the sound card's output with the card's process at card_program
// (silent where sound is not possible; see host/speaker/audio.h).
void open_speaker(SpeakerLink& link, const std::string& card_program);
// A change of the speaker, handed on while the output is open.
void forward_speaker(const SpeakerLink& link, int64_t at_us, uint16_t divisor);
// Lets what is sounding play out; nothing more is handed on.
void close_speaker(SpeakerLink& link);
// The machine stands still (stopped, or its screen cannot be shown): the card
// falls silent at once. Going on after stood_still_us, which the machine's
// clock leaves out: so does the speaker's timeline, and the tone that was
// sounding goes on from where it was.
void pause_speaker(const SpeakerLink& link);
void resume_speaker(const SpeakerLink& link, int64_t stood_still_us);

}  // namespace kit
