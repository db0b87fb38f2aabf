// Sixel: a palette picture as a DEC sixel image, the device control string
// ESC P ... q ... ESC \ that xterm (as a VT340), foot, WezTerm, mlterm,
// Konsole and others draw at the cursor. Pure.
//
// The image: raster attributes of square pixels and the picture's size; one
// colour register a palette entry, in RGB percentages; then bands of six
// rows, top first, each drawn colour by colour (every pixel once, by its own
// colour), the colours of a band parted by `$` (back to the band's left
// edge) and the bands by `-` (the next band). Runs of four or more equal
// sixels are `!n` and the sixel; a colour's empty sixels at the end of a band
// are left out. Pixels no colour draws are left as they were (P2 = 1).
#pragma once

#include <string>

#include "host/pixels/picture.h"

namespace pixels {

std::string encode_sixel(const Picture& picture);

// The percentage (0 to 100) a colour register holds for a channel (0 to
// 255), to the nearest, and back to the channel as a terminal would.
int channel_percent(int channel);
int percent_channel(int percent);

}  // namespace pixels
