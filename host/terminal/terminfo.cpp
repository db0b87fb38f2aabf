// The one terminfo look-up the terminal host makes, kept in a file of its own
// because <term.h> defines capability names (columns, lines...) as macros.
#include <curses.h>
#include <term.h>

namespace terminal {

int terminfo_colours(int fd) {
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) {
        return -1;
    }
    int colours = tigetnum(const_cast<char*>("colors"));
    return colours;
}

}  // namespace terminal
