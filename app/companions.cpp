#include "app/companions.h"

#include <limits.h>
#include <unistd.h>

namespace app {

namespace {

// The running program's folder, with its closing slash; empty if unknown.
std::string own_folder() {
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
    return self.substr(0, slash + 1);
}

}  // namespace

std::string find_companion(const char* name) {
    const std::string folder = own_folder();
    if (folder.empty()) {
        return {};
    }
    for (const std::string& candidate : {folder + name, folder + "../libexec/tarnwell/" + name}) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string find_web_folder() {
    const std::string folder = own_folder();
    if (folder.empty()) {
        return {};
    }
    for (const std::string& candidate : {folder + "web", folder + "../share/tarnwell/web"}) {
        if (access((candidate + "/index.html").c_str(), R_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace app
