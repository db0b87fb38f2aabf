#include "app/companions.h"

#include <limits.h>
#include <unistd.h>

namespace app {

std::string find_companion(const char* name) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    const std::string self(path, static_cast<std::size_t>(n));
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string folder = self.substr(0, slash + 1);
    for (const std::string& candidate : {folder + name, folder + "../libexec/tarnwell/" + name}) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace app
