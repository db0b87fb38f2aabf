// The PC keyboard's scan codes, as its BIOS puts them in the buffer, written
// once for every host that turns a key into a PC key (the terminal's
// sequences, the window's SDL keys): the extended keys alone, with Shift,
// with Ctrl and with Alt, and the typing keys' places for Alt.
#pragma once

#include <cstdint>

namespace kit {

// The keys that reach the PC as scan codes alone (Tab too, with a modifier).
enum class NamedKey : uint8_t {
    up,
    down,
    right,
    left,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    tab,
};

// A key's scan codes alone, with Shift, with Ctrl and with Alt (0: the PC
// has no such key; Tab alone is its character).
struct ScanCodes {
    uint8_t plain, shift, ctrl, alt;
};

inline constexpr ScanCodes named_scan_codes[] = {
    {72, 72, 141, 152},   {80, 80, 145, 160},   {77, 77, 116, 157}, {75, 75, 115, 155},
    {71, 71, 119, 151},   {79, 79, 117, 159},   {73, 73, 132, 153}, {81, 81, 118, 161},
    {82, 82, 146, 162},   {83, 83, 147, 163},   {59, 84, 94, 104},  {60, 85, 95, 105},
    {61, 86, 96, 106},    {62, 87, 97, 107},    {63, 88, 98, 108},  {64, 89, 99, 109},
    {65, 90, 100, 110},   {66, 91, 101, 111},   {67, 92, 102, 112}, {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140}, {0, 15, 148, 165},
};

constexpr ScanCodes scan_codes_of(NamedKey key) {
    return named_scan_codes[static_cast<int>(key)];
}

// A to Z, by their places on the PC's keyboard.
inline constexpr uint8_t letter_scan_codes[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a to m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n to z
};

// Alt with the top row's 1 to 0 (i from 0 for the 1 key to 9 for the 0
// key), minus and equals: scan codes of their own, 120 on.
constexpr uint8_t alt_digit_scan_code(int i) {
    return static_cast<uint8_t>(120 + i);
}
inline constexpr uint8_t alt_minus_scan_code = 130, alt_equals_scan_code = 131;

}  // namespace kit
