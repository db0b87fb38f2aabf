// The probe (probe.h) as a program of its own on /dev/tty, for the tests
// that run it in tmux or under limits a test process cannot take.
#include <fcntl.h>
#include <unistd.h>

#include "console/machine.h"
#include "host/terminal/terminal_host.h"
#include "tests/terminal/probe.h"

int main() {
    console::reset_machine();
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (int code = terminal::start_host(tty, tty); code != 0) {
        return code;
    }
    probe::run(-1);
}
