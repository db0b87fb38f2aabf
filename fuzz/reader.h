// The fuzzer's bytes read one at a time, for the targets that draw their
// choices from them; 0 past the end.
#pragma once

#include <cstddef>
#include <cstdint>

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};
