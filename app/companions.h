// Where the program's companion programs are: the speaker's process
// (tarnwell-speaker) and the window (tarnwell-window).
#pragma once

#include <string>

namespace app {

// A companion program: beside the running program (as built), else in
// ../libexec/tarnwell from its folder (as installed); empty when it is in
// neither.
std::string find_companion(const char* name);

}  // namespace app
