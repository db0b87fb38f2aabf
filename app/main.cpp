// The Tarnwell BBS information program.
#include <fcntl.h>
#include <unistd.h>

#include "app/program.h"
#include "console/machine.h"
#include "host/terminal/host.h"

int main() {
    // The PC is switched on before anything reaches it.
    console::reset_machine();
    // The controlling terminal, whatever standard input and output are.
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (const int code = terminal::start_host(tty, tty); code != 0) {
        return code;
    }
    app::run_program();
}
