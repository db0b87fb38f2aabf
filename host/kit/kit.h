// The real hosts' shared kit: what the terminal host and the window host do
// alike around the seam (console/seam.h), written once. The keys they take
// wait in one queue with one limit; the console's lines are kept in one ring
// to be shown again once the emulated screen is gone; the speaker's changes
// go to the sound card's output (host/speaker/audio.h) while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// Keys taken from the terminal or the window but not yet in the emulated
// keyboard buffer (it holds only a few). A flood that comes while the
// program takes no keys queues up to key_queue_limit; the keys beyond it are
// dropped and counted.
constexpr std::size_t key_queue_limit = 65536;
struct KeyQueue {
    std::deque<Key> keys;
    uint64_t dropped = 0;
};

void queue_key(KeyQueue& queue, Key key);
// Hands queued keys to the emulated keyboard while it has room, in order.
// True when any went in: the program has been taking keys.
bool deliver_keys(KeyQueue& queue);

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
