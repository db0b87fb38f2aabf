// The terminal's colour facts the writer and the read-back share, written
// once: the PC's colour order against ANSI's, and xterm's 256-colour cube.
#pragma once

#include <array>
#include <cstdint>

namespace terminal {

// The PC's colour order is blue-green-red in bits 0 to 2, ANSI's red-green-
// blue: one swaps bits 0 and 2 of the other, so the table turns either into
// the other.
inline constexpr std::array<int, 8> pc_ansi_order = {0, 4, 2, 6, 1, 5, 3, 7};

// The levels of each of red, green and blue in xterm's colour cube (entries
// 16 to 231: 16 + 36 r + 6 g + b).
inline constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

}  // namespace terminal
