#include "host/callers/door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace callers {
namespace {

constexpr size_t drop_file_lines = 11;
constexpr size_t largest_drop_file = 64 * 1024;

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A line that holds one number of no more than nine digits, spaces around
// it allowed; a minus sign before it where the line may be below 0.
std::optional<int> number_of(std::string_view line, bool sign_allowed = false) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    const bool negative = sign_allowed && !line.empty() && line.front() == '-';
    if (negative) {
        line.remove_prefix(1);
    }
    if (line.empty() || line.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : line) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text.substr(0, 40)) + "\"";
}

}  // namespace

DropFileRead parse_drop_file(std::string_view text, std::string_view name) {
    DropFileRead read;
    const std::string at = "tarnwell: --door " + std::string(name) + ": ";
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() < drop_file_lines) {
        read.error = at + "has " + std::to_string(lines.size()) +
                     " lines, not the 11 of a DOOR32.SYS drop file";
        return read;
    }
    // Line number (from 1), what it holds.
    const auto field = [&](size_t line, const char* what,
                           bool sign_allowed = false) -> std::optional<int> {
        const std::optional<int> value = number_of(lines[line - 1], sign_allowed);
        if (!value && read.error.empty()) {
            read.error = at + "line " + std::to_string(line) + " (" + what +
                         ") is not a number: " + quoted(lines[line - 1]);
        }
        return value;
    };
    const std::optional<int> comm = field(1, "the comm type");
    if (!comm) {
        return read;
    }
    if (*comm != 0 && *comm != 2) {
        read.error = at + "comm type " + std::to_string(*comm) +
                     (*comm == 1 ? " (a serial port)" : "") +
                     " is not taken: only 0 (local) and 2 (telnet)";
        return read;
    }
    read.file.comm = *comm == 2 ? CommType::telnet : CommType::local;
    if (read.file.comm == CommType::telnet) {
        const std::optional<int> handle = field(2, "the socket's handle");
        if (!handle) {
            return read;
        }
        read.file.handle = *handle;
    }
    const std::optional<int> minutes = field(9, "the minutes left", true);
    const std::optional<int> emulation = field(10, "the emulation");
    if (!minutes || !emulation) {
        return read;
    }
    read.file.minutes_left = *minutes;
    read.file.emulation = *emulation;
    return read;
}

int64_t door_end_us(const DropFile& file, int64_t start_us) {
    constexpr int64_t minute_us = 60'000'000;
    return file.minutes_left > 0 ? start_us + int64_t{file.minutes_left} * minute_us : start_us;
}

DropFileRead read_drop_file(const char* path) {
    DropFileRead read;
    const std::string at = "tarnwell: --door " + std::string(path) + ": ";
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        read.error = at + std::strerror(errno);
        return read;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            read.error = at + std::strerror(errno);
            close(fd);
            return read;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > largest_drop_file) {
            read.error = at + "is too large for a drop file";
            close(fd);
            return read;
        }
    }
    close(fd);
    read = parse_drop_file(text, path);
    if (read.error.empty() && read.file.comm == CommType::telnet) {
        struct stat status {};
        if (fstat(read.file.handle, &status) != 0 || !S_ISSOCK(status.st_mode)) {
            read.error =
                at + "handle " + std::to_string(read.file.handle) + " is not an open socket";
        }
    }
    return read;
}

}  // namespace callers
