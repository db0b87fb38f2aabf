// Where the program's companion programs are: the speaker's process
// (tarnwell-speaker) and the window (tarnwell-window); and the web page's
// files.
#pragma once

#include <string>

namespace app {

// A companion program: beside the running program (as built), else in
// ../libexec/tarnwell from its folder (as installed); empty when it is in
// neither.
std::string find_companion(const char* name);

// The folder of the web page's files: web beside the running program (as
// built: build/web), else ../share/tarnwell/web from its folder (as
// installed, wherever the prefix put it); empty when neither holds the page.
// Found from the program's own place, so a build run beside an older install
// serves its own page.
std::string find_web_folder();

}  // namespace app
