// The bounds of the coverage counters' section, as the linker gives them. In
// a file of its own, built without coverage: in an instrumented file, naming
// the section's bounds takes them from the instrumentation's own use.
#include <cstdint>

extern "C" {
extern uint8_t __start___sancov_cntrs[];  // NOLINT(readability-identifier-naming)
extern uint8_t __stop___sancov_cntrs[];   // NOLINT(readability-identifier-naming)
}

uint8_t* coverage_counters_begin() {
    return __start___sancov_cntrs;
}

uint8_t* coverage_counters_end() {
    return __stop___sancov_cntrs;
}
