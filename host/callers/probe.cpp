#include "host/callers/probe.h"

#include <vector>

namespace callers {
namespace {

// A control sequence's parameters as numbers; -1 for one that is not.
std::vector<int> numbers_of(std::string_view parameters) {
    std::vector<int> numbers;
    int value = 0;
    bool digits = false, bad = false;
    for (size_t i = 0; i <= parameters.size(); ++i) {
        const char c = i < parameters.size() ? parameters[i] : ';';
        if (c == ';') {
            numbers.push_back(bad || !digits ? -1 : value);
            value = 0;
            digits = bad = false;
        } else if (c >= '0' && c <= '9' && value < 100000) {
            value = value * 10 + (c - '0');
            digits = true;
        } else {
            bad = true;
        }
    }
    return numbers;
}

}  // namespace

std::string probe_request() {
    return "\x1b[2H\xc3\xa4\x1b[6n\x1b[?1000$p\x1b[c";
}

bool is_cterm(std::string_view parameters) {
    const std::vector<int> numbers = numbers_of(parameters);
    static constexpr int name[] = {'C', 'T', 'e', 'r', 'm'};
    if (numbers.size() < std::size(name)) {
        return false;
    }
    for (size_t i = 0; i < std::size(name); ++i) {
        if (numbers[i] != name[i]) {
            return false;
        }
    }
    return true;
}

ProbeAnswers scan_answers(std::string_view bytes) {
    ProbeAnswers answers;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            // A lone ESC at the very end may be an answer's start: kept in
            // rest like any other byte, and read again with what follows.
            answers.rest += bytes[i++];
            continue;
        }
        // CSI, an optional private marker, parameters, the final byte.
        size_t end = i + 2;
        char marker = 0;
        if (end < bytes.size() && (bytes[end] == '?' || bytes[end] == '=')) {
            marker = bytes[end++];
        }
        const size_t first = end;
        while (end < bytes.size() &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
            ++end;
        }
        const std::string_view parameters = bytes.substr(first, end - first);
        const bool dollar = end < bytes.size() && bytes[end] == '$';
        if (dollar) {
            ++end;
        }
        if (end >= bytes.size()) {
            answers.rest.append(bytes.substr(i));
            break;
        }
        const char final = bytes[end];
        if (dollar) {
            if (final == 'y' && marker == '?') {
                const std::vector<int> numbers = numbers_of(parameters);
                answers.mouse = answers.mouse || (numbers.size() == 2 && numbers[0] == 1000 &&
                                                  numbers[1] >= 1 && numbers[1] <= 4);
                i = end + 1;
                continue;
            }
        } else if (final == 'R' && marker == 0) {
            const std::vector<int> numbers = numbers_of(parameters);
            if (numbers.size() == 2 && numbers[1] > 0) {
                answers.cursor_column = numbers[1];
                i = end + 1;
                continue;
            }
        } else if (final == 'c' && marker != 0) {
            answers.device_attributes = true;
            answers.cterm = answers.cterm || (marker == '=' && is_cterm(parameters));
            i = end + 1;
            continue;
        }
        // No answer: a key's sequence, handed on whole.
        answers.rest.append(bytes.substr(i, end + 1 - i));
        i = end + 1;
    }
    return answers;
}

CallerCharset charset_from_column(int cursor_column) {
    return cursor_column == 2 ? CallerCharset::utf8 : CallerCharset::cp437;
}

}  // namespace callers
