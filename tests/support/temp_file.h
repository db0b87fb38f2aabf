// A file of the test's own under /tmp, made empty at the start and removed
// at the end, for what the program is to read from a path.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace support {

struct TempFile {
    explicit TempFile(const char* stem) {
        std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            path = pattern;
        }
    }
    ~TempFile() {
        if (!path.empty()) {
            std::remove(path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;  // empty where none could be made
};

}  // namespace support
