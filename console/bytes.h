// Bytes and words as the PC holds them: a word is its low byte, then its high
// byte. A byte taken from a wider number (an int, a signed 16-bit coordinate)
// is its low 8 bits, as the 8-bit registers take it.
#pragma once

#include <cstdint>

namespace console {

constexpr uint8_t low_byte(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}

constexpr uint8_t high_byte(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}

constexpr uint16_t word_of(uint8_t low, uint8_t high) {
    return static_cast<uint16_t>(low | (high << 8));
}

constexpr uint16_t with_low_byte(uint16_t word, uint8_t low) {
    return word_of(low, high_byte(word));
}

constexpr uint16_t with_high_byte(uint16_t word, uint8_t high) {
    return word_of(low_byte(word), high);
}

}  // namespace console
