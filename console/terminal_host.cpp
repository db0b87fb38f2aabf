// The terminal host (first cut): clock, sleeping and exit; the screen and
// the keyboard follow.
#include "console/terminal_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console/host.h"

namespace {
int tty_fd = -1;
}

namespace terminal {

int start_host() {
    tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_fd < 0 || !isatty(tty_fd)) {
        std::fputs("tarnwell: needs an interactive terminal\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace terminal

namespace host {

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void present() {}

void wait(int64_t deadline_us, bool) {
    int64_t left = deadline_us - now_us();
    if (left > 0 && deadline_us != forever) usleep(useconds_t(left));
}

int64_t loop_count_ns() { return 3000; }

void speaker(int64_t, uint16_t) {}

console::Date today() {
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return {uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1), uint16_t(local.tm_mday),
            uint16_t(local.tm_wday)};
}

void console_line(std::string_view) {}

void exit(int code) { std::_Exit(code); }

}  // namespace host
