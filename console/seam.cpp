#include "console/seam.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace host {

namespace {

HostCalls installed;

// A call before any host is installed is a fault of the program's set-up.
[[noreturn]] void no_host() {
    std::fputs("tarnwell: the emulated PC has no host\n", stderr);
    std::abort();
}

template <typename Call>
Call checked(Call call) {
    if (call == nullptr) {
        no_host();
    }
    return call;
}

}  // namespace

void install_host(const HostCalls& calls) {
    installed = calls;
}

int64_t now_us() {
    return checked(installed.now_us)();
}

void present() {
    checked(installed.present)();
}

void wait(int64_t deadline_us, bool wake_on_input) {
    checked(installed.wait)(deadline_us, wake_on_input);
}

int64_t loop_count_ns() {
    return checked(installed.loop_count_ns)();
}

void speaker(int64_t at_us, uint16_t divisor) {
    checked(installed.speaker)(at_us, divisor);
}

console::Date today() {
    return checked(installed.today)();
}

void console_line(std::string_view text) {
    checked(installed.console_line)(text);
}

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

int64_t real_loop_count_ns() {
    return 3000;
}

console::Date local_date() {
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
            static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_wday)};
}

void exit(int code) {
    checked(installed.exit)(code);
    // A host's exit that returns (the virtual host throws instead) is a fault.
    std::abort();
}

}  // namespace host
