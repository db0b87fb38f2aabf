// The drop file's parser, fed anything a file may hold, in each form (the
// first byte picks it). Checked: a good file names a transport it can, a
// socket only with a descriptor; an error is one line with no control code
// or byte past ASCII in it, whatever the file held.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/callers/door.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "door_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto format = static_cast<callers::DropFormat>(data[0] % 5);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const callers::DropFileRead read = callers::parse_drop_file(text, "d", format);
    for (const char c : read.error) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) {
            fail("an error with a control code or a byte past ASCII in it");
        }
    }
    if (read.error.size() > 320) {
        fail("an error that is not bounded");
    }
    if (read.error.empty() && read.file.transport == callers::CommType::socket &&
        read.file.handle < 0) {
        fail("a socket without a descriptor");
    }
    return 0;
}
