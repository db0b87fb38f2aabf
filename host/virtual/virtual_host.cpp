#include "host/virtual/virtual_host.h"

#include <cmath>
#include <deque>
#include <utility>

#include "console/cp437.h"
#include "console/seam.h"

namespace virtual_host {

namespace {

enum class EventKind { key, extended_key, break_key, mouse_move, buttons, date };

struct Event {
    int64_t at_us;
    EventKind kind;
    int a = 0, b = 0;
    console::Date date{};
};

struct Host {
    int64_t now_us = 0;
    console::Date date{};
    int64_t loop_count_ns = 3000;
    int64_t stop_us = host::forever;
    std::deque<Event> script;
    std::vector<SpeakerEvent> speaker;
    std::vector<std::string> lines;
    std::function<void()> watcher;
    std::function<bool()> resume;
};

Host state;

void schedule(Event e) {
    // Keep the script in time order; events of one time stay in the order given.
    auto it = state.script.end();
    while (it != state.script.begin() && std::prev(it)->at_us > e.at_us) {
        --it;
    }
    state.script.insert(it, e);
}

// Hands the first event to the machine; false when the keyboard has no room
// for it, so it waits for the program to read.
bool deliver(const Event& e) {
    switch (e.kind) {
        case EventKind::key:
            return console::keyboard_put_key(static_cast<uint8_t>(e.a));
        case EventKind::extended_key:
            return console::keyboard_put_key(0, static_cast<uint8_t>(e.a));
        case EventKind::break_key:
            console::press_break();
            return true;
        case EventKind::mouse_move:
            console::mouse_move(e.a, e.b);
            return true;
        case EventKind::buttons:
            console::mouse_set_buttons(e.a != 0, e.b != 0);
            return true;
        case EventKind::date:
            state.date = e.date;
            return true;
    }
    return true;
}

// Delivers every event due by `until`; returns how many were delivered.
int deliver_due(int64_t until) {
    int delivered = 0;
    while (!state.script.empty() && state.script.front().at_us <= until) {
        if (!deliver(state.script.front())) {
            break;
        }
        state.script.pop_front();
        ++delivered;
    }
    return delivered;
}

void install_seam();

}  // namespace

void reset(const console::MachineSettings& settings) {
    state = Host{};
    install_seam();
    console::set_trace(nullptr);
    console::reset_machine(settings);
}

int64_t now_us() {
    return state.now_us;
}

void set_date(console::Date date) {
    state.date = date;
}

void set_loop_count_ns(int64_t ns) {
    state.loop_count_ns = ns;
}

void stop_at(int64_t at_us) {
    state.stop_us = at_us;
}

void clear_stop() {
    state.stop_us = host::forever;
}

void key_at(int64_t at_us, uint8_t character) {
    schedule({at_us, EventKind::key, character});
}
void extended_key_at(int64_t at_us, uint8_t scan_code) {
    schedule({at_us, EventKind::extended_key, scan_code});
}
void type_at(int64_t at_us, std::string_view text) {
    for (const char c : text) {
        key_at(at_us, static_cast<uint8_t>(c));
    }
}
void break_at(int64_t at_us) {
    schedule({at_us, EventKind::break_key});
}
void mouse_move_at(int64_t at_us, int dx_pixels, int dy_pixels) {
    schedule({at_us, EventKind::mouse_move, dx_pixels, dy_pixels});
}
void buttons_at(int64_t at_us, bool left, bool right) {
    schedule({at_us, EventKind::buttons, left ? 1 : 0, right ? 1 : 0});
}
void date_at(int64_t at_us, console::Date date) {
    Event e{at_us, EventKind::date};
    e.date = date;
    schedule(e);
}
void key(uint8_t character) {
    key_at(state.now_us, character);
}
void extended_key(uint8_t scan_code) {
    extended_key_at(state.now_us, scan_code);
}
void type(std::string_view text) {
    type_at(state.now_us, text);
}
const std::vector<SpeakerEvent>& speaker_events() {
    return state.speaker;
}

std::vector<Tone> tones() {
    std::vector<Tone> out;
    for (std::size_t i = 0; i < state.speaker.size(); ++i) {
        const SpeakerEvent& e = state.speaker[i];
        if (e.divisor == 0) {
            continue;
        }
        const int64_t end = i + 1 < state.speaker.size() ? state.speaker[i + 1].at_us : -1;
        out.push_back({e.at_us, end < 0 ? -1 : end - e.at_us, e.divisor,
                       static_cast<int>(host::timer_hz / e.divisor + 0.5)});
    }
    return out;
}

const std::vector<std::string>& console_lines() {
    return state.lines;
}

void on_present(std::function<void()> watcher) {
    state.watcher = std::move(watcher);
}

void on_stop(std::function<bool()> resume) {
    state.resume = std::move(resume);
}

std::optional<int> run(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramEnded& ended) {
        return ended.code;
    } catch (const ScriptExhausted&) {
        return std::nullopt;
    }
    return std::nullopt;
}

uint8_t char_at(int column, int row) {
    return console::read_video_byte(console::visible_cell(column - 1, row - 1));
}

uint8_t attribute_at(int column, int row) {
    return console::read_video_byte(
        console::advanced(console::visible_cell(column - 1, row - 1), 1));
}

std::string region_text(int c1, int r1, int c2, int r2) {
    std::string out;
    for (int row = r1; row <= r2; ++row) {
        for (int column = c1; column <= c2; ++column) {
            out += console::cp437_glyph(char_at(column, row));
        }
        out += '\n';
    }
    return out;
}

std::string region_attributes(int c1, int r1, int c2, int r2,
                              const std::vector<std::pair<uint8_t, char>>& legend) {
    std::string out;
    for (int row = r1; row <= r2; ++row) {
        for (int column = c1; column <= c2; ++column) {
            char shown = '?';
            for (const auto& [attribute, c] : legend) {
                if (attribute == attribute_at(column, row)) {
                    shown = c;
                    break;
                }
            }
            out += shown;
        }
        out += '\n';
    }
    return out;
}

std::string row_text(int row) {
    std::string text = region_text(1, row, 80, row);
    text.pop_back();
    return text;
}

std::string screen_text(int first_row, int last_row) {
    return region_text(1, first_row, 80, last_row);
}

std::string attribute_text(const std::vector<std::pair<uint8_t, char>>& legend, int first_row,
                           int last_row) {
    return region_attributes(1, first_row, 80, last_row, legend);
}

}  // namespace virtual_host

// ---- The seam ----------------------------------------------------------------------

namespace virtual_host {

namespace {

int64_t host_now_us() {
    return state.now_us;
}

// Nothing to show: the tests read the machine's screen itself, or watch it.
void host_present() {
    if (state.watcher) {
        state.watcher();
    }
}

// The run ends here, unless the caller's on_stop goes on with it.
void stop_here() {
    if (!state.resume || !state.resume()) {
        throw ScriptExhausted{};
    }
}

// One go at the wait: true when it is over, false when the run stopped and
// on_stop went on. The wait is then looked at again with the new script and
// stop, the events on_stop added taken as those of a script given whole would
// be: as the clock comes to them, waking the wait.
bool wait_once(int64_t deadline_us, bool wake_on_input, bool resumed) {
    if (!resumed) {
        deliver_due(state.now_us);
    }
    if (deadline_us == host::forever) {
        if (!wake_on_input) {
            throw ScriptExhausted{};
        }
        // Nothing new arrives without the script: jump to its next event. When
        // the keyboard is too full to take it, the program has input waiting,
        // so the wait ends all the same.
        if (state.script.empty()) {
            stop_here();
            return false;
        }
        if (state.script.front().at_us > state.stop_us) {
            state.now_us = std::max(state.now_us, state.stop_us);
            stop_here();
            return false;
        }
        state.now_us = std::max(state.now_us, state.script.front().at_us);
        deliver_due(state.now_us);
        return true;
    }
    const bool stops = deadline_us > state.stop_us;
    const int64_t until_us = stops ? state.stop_us : deadline_us;
    while (!state.script.empty() && state.script.front().at_us <= until_us) {
        state.now_us = std::max(state.now_us, state.script.front().at_us);
        const int delivered = deliver_due(state.now_us);
        if (delivered == 0) {
            break;
        }
        if (wake_on_input) {
            return true;
        }
    }
    state.now_us = std::max(state.now_us, until_us);
    if (stops) {
        stop_here();
        return false;
    }
    return true;
}

void host_wait(int64_t deadline_us, bool wake_on_input) {
    for (bool resumed = false; !wait_once(deadline_us, wake_on_input, resumed);) {
        resumed = true;
    }
}

int64_t host_loop_count_ns() {
    return state.loop_count_ns;
}

void host_speaker(int64_t at_us, uint16_t divisor) {
    state.speaker.push_back({at_us, divisor});
}

console::Date host_today() {
    return state.date;
}

void host_console_line(std::string_view text) {
    state.lines.emplace_back(text);
}

void host_exit(int code) {
    throw ProgramEnded{code};
}

void install_seam() {
    host::install_host({host_now_us, host_present, host_wait, host_loop_count_ns, host_speaker,
                        host_today, host_console_line, host_exit});
}

}  // namespace

}  // namespace virtual_host
