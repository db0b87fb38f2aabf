// The date as the PC's clock gives it: shared by the console services and the
// host seam, so the seam needs no other header.
#pragma once

#include <cstdint>

namespace console {

struct Date {
    uint16_t year = 1993, month = 5, day = 1, day_of_week = 6;  // 0 = Sunday
};

}  // namespace console
