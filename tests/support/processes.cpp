#include "tests/support/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace support {

std::vector<Process> processes() {
    std::vector<Process> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char stat[512];
        const ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        const std::string text(stat, n > 0 ? static_cast<size_t>(n) : 0);
        // The name in parentheses may hold anything: the fields follow its last ')'.
        const size_t paren = text.rfind(')');
        Process p;
        p.pid = pid;
        if (paren != std::string::npos && std::sscanf(text.c_str() + paren + 1, " %c %d %d",
                                                      &p.state, &p.parent, &p.group) == 3) {
            found.push_back(p);
        }
    }
    closedir(proc);
    return found;
}

void exec_program(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace support
