// The machine's processes as /proc lists them, for tests that check what a
// program left behind or which callers a listener holds.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

struct Process {
    pid_t pid = 0;
    char state = 0;  // R, S, Z, ...
    pid_t parent = 0;
    pid_t group = 0;
};

// Every process whose stat could be read: one that ends under the reader is
// left out (read with read(2), where a stream would throw).
std::vector<Process> processes();

// In a child after fork: becomes program (found on PATH where it names no
// directory) with these arguments, or ends with 127 as a shell would.
[[noreturn]] void exec_program(const std::string& program,
                               const std::vector<std::string>& arguments);

}  // namespace support
