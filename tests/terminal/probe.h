// A small program on the terminal host, for the host's tests: shows the keys
// and mouse the emulated PC receives, and ends by the path a key names. What
// it sees goes on its screen and, one line each, to report_fd when that is
// not -1:
//   "ready", "key 97" (an extended key "key 0:72"), "mouse dx 0 dy 24 buttons 1",
//   "paste 15 in order" (or
//   "... out of order at 12") and "dropped 0" (the keys the host has
//   dropped), "flood done", "clock 1234567" (the host's clock, in us).
// Keys:
//   q: end with 0   f: the console's fatal line, then 0   x: a crash (SIGSEGV)
//   Ctrl-C: the break key (255)
//   p: a paste of digits 0123456789 0123... up to 'e' follows; counted
//   F: the whole screen redrawn 64 times over, each a frame of its own
//   t: the host's clock reported
//   d, u: a bar menu of two rows (rows 11 and 12) drawn with its highlight
//   on the second or the first, as the menu's bar moves down and up
// While a mouse button is held it reads no key, as the program's key reader
// does: the keys wait, the mouse is followed.
#pragma once

namespace probe {

// On the host already started; never returns.
[[noreturn]] void run(int report_fd);

}  // namespace probe
