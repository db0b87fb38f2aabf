// The virtual host: the emulated PC on a virtual clock, for the tests and
// the screenshots. Input is scripted at virtual times, the clock is advanced
// only by the machine's own waits (no real time passes), tones and console
// lines are recorded, and the end of the program is reported to the caller
// instead of ending the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/machine.h"
#include "console/services.h"

namespace virtual_host {

// Thrown by the end of the program.
struct ProgramEnded {
    int code;
};
// Thrown when the program waits for input and the script has nothing left.
struct ScriptExhausted {};

// A fresh machine and host: virtual time 0, empty script and logs, the date
// Saturday 1 May 1993, 3 microseconds a count of the counting loop. The
// console services are not started (tests that need them call
// console::start_console()).
void reset(const console::MachineSettings& settings = {});

int64_t now_us();
void set_date(console::Date date);
void set_loop_count_ns(int64_t ns);
// Stops the clock at at_us: a wait that would go past it ends the run there,
// as if the script had run out, with the screen as it was at that moment.
void stop_at(int64_t at_us);
void clear_stop();  // no stop: the run goes on until the script runs out
// Called where the run would end because the script has run out or the
// clock has reached stop_at's time (not when the program ends). It may add to
// the script and move the stop (stop_at, clear_stop); true goes
// on with the run from there, false ends it. reset drops it.
void on_stop(std::function<bool()> resume);

// ---- The script: events at virtual times, delivered in order -----------------

void key_at(int64_t at_us, uint8_t character);
void extended_key_at(int64_t at_us, uint8_t scan_code);
void type_at(int64_t at_us, std::string_view text);  // plain keys, all at once
void break_at(int64_t at_us);
void mouse_move_at(int64_t at_us, int dx_pixels, int dy_pixels);
void buttons_at(int64_t at_us, bool left, bool right);
void date_at(int64_t at_us, console::Date date);  // the clock passes into a new day
// The same, at the current virtual time.
void key(uint8_t character);
void extended_key(uint8_t scan_code);
void type(std::string_view text);

// ---- What the machine did --------------------------------------------------------

struct SpeakerEvent {
    int64_t at_us;
    uint16_t divisor;  // 0: silence
};
struct Tone {
    int64_t start_us;
    int64_t length_us;  // -1 while still sounding
    uint16_t divisor;
    int hz;  // host::timer_hz / divisor, rounded
};
const std::vector<SpeakerEvent>& speaker_events();
std::vector<Tone> tones();
const std::vector<std::string>& console_lines();
// Called at every present (the program shows its screen whenever it waits),
// for tests that look at the screen at chosen moments of a run; reset drops it.
void on_present(std::function<void()> watcher);

// ---- Running the program ------------------------------------------------------------

// Runs body until the program ends (its exit code) or waits for input with
// nothing left in the script (nullopt).
std::optional<int> run(const std::function<void()>& body);

// ---- Pictures of the visible screen --------------------------------------------------

uint8_t char_at(int column, int row);       // 1-based
uint8_t attribute_at(int column, int row);  // 1-based
// One row of characters as UTF-8 glyphs, 80 columns.
std::string row_text(int row);
// Rows first_row..last_row, each followed by a newline.
std::string screen_text(int first_row = 1, int last_row = 25);
// The attributes of rows first_row..last_row, each cell as the character its
// attribute has in the legend (pairs of attribute and character), '?' for any
// other, each row followed by a newline.
std::string attribute_text(const std::vector<std::pair<uint8_t, char>>& legend, int first_row = 1,
                           int last_row = 25);
// The same for columns c1..c2 of rows r1..r2 only.
std::string region_text(int c1, int r1, int c2, int r2);
std::string region_attributes(int c1, int r1, int c2, int r2,
                              const std::vector<std::pair<uint8_t, char>>& legend);

}  // namespace virtual_host
