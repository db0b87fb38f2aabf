// The requests a terminal answers, found in what a program writes to it as
// the bytes arrive: the cursor position (ESC [ 6 n), the primary device
// attributes (ESC [ c), DECRQSS for the cursor style and the pen, XTGETTCAP
// for RGB and Tc. Used by the pretend terminals of the tests and benchmarks.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace support {

constexpr std::string_view position_request = "\x1b[6n";
constexpr std::string_view attributes_request = "\x1b[c";
constexpr std::string_view cursor_style_request = "\x1bP$q q\x1b\\";
constexpr std::string_view pen_request = "\x1bP$qm\x1b\\";
constexpr std::string_view rgb_request = "\x1bP+q524742\x1b\\";
constexpr std::string_view tc_request = "\x1bP+q5463\x1b\\";
// Asked for --pixels: the kitty graphics query and the cell size in pixels.
constexpr std::string_view kitty_graphics_request = "\x1b_Ga=q,f=24,s=1,v=1,t=d,i=31;AAAA\x1b\\";
constexpr std::string_view cell_size_request = "\x1b[16t";

// What every terminal answers: the position (of an 80 x 25 screen's last
// cell) and the device attributes (a VT220 with colour).
constexpr std::string_view position_report = "\x1b[25;80R";
constexpr std::string_view attributes_report = "\x1b[?62;22c";
// A terminal that shows pictures: kitty's answer to its query, a VT340's
// device attributes (4: sixel), a cell of the PC's own 9 x 16 pixels.
constexpr std::string_view kitty_graphics_report = "\x1b_Gi=31;OK\x1b\\";
constexpr std::string_view sixel_attributes_report = "\x1b[?63;1;2;4;22c";
constexpr std::string_view cell_size_report = "\x1b[6;16;9t";

// The requests in bytes from `scanned` on, in order, each once; scanned is
// moved past them, or left at a request the bytes so far cut short.
std::vector<std::string_view> new_requests(std::string_view bytes, std::size_t& scanned);

}  // namespace support
