// The Tarnwell BBS information program.
#include "app/program.h"
#include "console/terminal_host.h"

int main() {
    if (const int code = terminal::start_host(); code != 0) {
        return code;
    }
    app::run_program();
}
