// The information program end to end through the virtual host: the title,
// the topic menu, the six pages and Quit.
#include "app/program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <sstream>
#include <string>

#include "app/pages.h"
#include "app/title.h"
#include "console/machine.h"
#include "console/services.h"
#include "host/virtual/virtual_host.h"
#include "tests/support/toolkit.h"
#include "windows/popup.h"
#include "windows/store.h"

namespace {

using virtual_host::attribute_text;
using virtual_host::screen_text;

constexpr uint8_t scan_escape_like = 1;  // a scan code get_key drops
constexpr int64_t ms = 1000;
// The banner's 34 steps of 50 ms: the menu is up from then on.
constexpr int64_t after_banner = 1'800 * ms;

const std::vector<std::pair<uint8_t, char>> legend = {
    {0x1F, 'W'}, {0x19, 'b'}, {0x2F, 'G'}, {0x20, 'g'}, {0x7F, 'P'}, {0x07, '.'},
};

const char* const title_picture =
    "┌──────────────────────────────────────────────────────────────────────────────┐\n"
    "│                               The Tarnwell BBS!                              │\n"
    "│                               Data File ..V1.00                              │\n"
    "└──────────────────────────────────────────────────────────────────────────────┘\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "                             Saturday May 1, 1993                               \n"
    "              Written by Zephyr of the Quartzfeathers Crew, 1993                \n";

const char* const title_attributes =
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbb\n";

const char* const menu_picture =
    "┌──────────────────────────────────────────────────────────────────────────────┐\n"
    "│                               The Tarnwell BBS!                              │\n"
    "│                               Data File ..V1.00                              │\n"
    "└──────────────────────────────────────────────────────────────────────────────┘\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░╔══════════════════════════════════════╗░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░║    ►  Help                           ║░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░║       Registering                    ║░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░║       Available access               ║░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░║       Information about Tarnwell     ║░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░║       Contacting the Sysop           ║░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░║       About Quartzfeathers           ║░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░║       Quit                           ║░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░╚══════════════════════════════════════╝░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "                             Saturday May 1, 1993                               \n"
    "              Written by Zephyr of the Quartzfeathers Crew, 1993                \n";

const char* const menu_attributes =
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGggggWWWWWWWWWWWWWWWWWWWWWWWWWWWWWgggggGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGgggggggGggggggggggggggggggggggggggggggGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGgggggggGggggggggggggggggggggggggggggggGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGgggggggGggggggggggggggggggggggggggggggGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGgggggggGggggggggggggggggggggggggggggggGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGgggggggGggggggggggggggggggggggggggggggGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGgggggggGggggggggggggggggggggggggggggggGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbb\n";

const char* const help_picture =
    "┌──────────────────────────────────────────────────────────────────────────────┐\n"
    "│                               The Tarnwell BBS!                              │\n"
    "│                               Data File ..V1.00                              │\n"
    "└──────────────────────────────────────────────────────────────────────────────┘\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░╔══════════════════════════════════════════╗░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                 H E L P                  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║    To get information on a particular    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║   menu option, simply press enter when   ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║       your choice is highlighted.        ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  A dialog box will be displayed showing  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║      you the relevant information.       ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░╚══════════════════════════════════════════╝░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
    "                             Saturday May 1, 1993                               \n"
    "              Written by Zephyr of the Quartzfeathers Crew, 1993                \n";

const char* const help_attributes =
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "bbbbbbbbbbbbbbWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWbbbbbbbbbbbbbbbb\n";

// A machine switched on afresh, on 1 May 1993: the previous run's windows
// went with its heap.
void fresh(console::MachineSettings settings = {}) {
    support::switch_on(settings);
    virtual_host::set_date({1993, 5, 1, 6});
}

// The program runs until it ends or waits with nothing left in the script.
std::optional<int> run_program() {
    return virtual_host::run([] { app::run_program(); });
}

// Rows first..last of a picture.
std::string rows_of(const std::string& picture, int first, int last) {
    std::istringstream in(picture);
    std::string out, line;
    for (int row = 1; std::getline(in, line); ++row) {
        if (row >= first && row <= last) {
            out += line + "\n";
        }
    }
    return out;
}

// The row of the highlighted topic: the one whose marker (character 16) shows.
int highlighted_row() {
    for (int row = 11; row <= 17; ++row) {
        if (virtual_host::char_at(26, row) == 16) {
            return row;
        }
    }
    return 0;
}

TEST(TitleScreen, UnderTheFirstMenu) {
    fresh();
    EXPECT_EQ(run_program(), std::nullopt);
    EXPECT_EQ(screen_text(), menu_picture);
    EXPECT_EQ(attribute_text(legend), menu_attributes);
    EXPECT_EQ(app::menu_choice, 1);
    // Under the menu the title slot holds the title alone, cursor hidden.
    windows::restore_screen(app::title_slot);
    EXPECT_EQ(screen_text(), title_picture);
    EXPECT_EQ(attribute_text(legend), title_attributes);
    EXPECT_GT(console::cursor_start_line(), console::cursor_end_line());
}

TEST(TitleScreen, BannerWriteOrderAndTones) {
    fresh();
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    virtual_host::run([] { app::run_program(); });
    console::set_trace(nullptr);
    // Each banner cell's last write, in the order the writes came.
    std::vector<std::pair<std::size_t, uint16_t>> last_write;
    for (uint16_t offset : {uint16_t{160}, uint16_t{320}}) {
        for (int column = 33; column <= 49; ++column) {
            const uint16_t cell = static_cast<uint16_t>(offset + (column - 1) * 2);
            std::size_t last = 0;
            for (std::size_t i = 0; i < trace.size(); ++i) {
                if (trace[i].kind == console::TraceKind::video_write && trace[i].offset == cell) {
                    last = i;
                }
            }
            last_write.emplace_back(last, cell);
        }
    }
    std::sort(last_write.begin(), last_write.end());
    std::string order;
    for (const auto& [index, cell] : last_write) {
        const int row = cell / 160 + 1;
        const int column = (cell % 160) / 2 + 1;
        order += std::to_string(row) + ":" + std::to_string(column) + "=" +
                 static_cast<char>(virtual_host::char_at(column, row)) + " ";
    }
    EXPECT_EQ(order.substr(0, 31), "2:33=T 3:49=0 2:34=h 3:48=0 2:3");
    EXPECT_EQ(order.substr(order.size() - 14), "2:49=! 3:33=D ");

    const auto tones = virtual_host::tones();
    ASSERT_EQ(tones.size(), 34u) << "every character, the blanks too, sounds";
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].hz, 500);
        EXPECT_EQ(tones[i].length_us, 20 * ms);
        if (i > 0) {
            EXPECT_EQ(tones[i].start_us - tones[i - 1].start_us, 50 * ms);
        }
    }
}

TEST(TitleScreen, DateTextAndItsColumn) {
    struct Case {
        console::Date date;
        const char* text;
        int first_column;
    };
    const Case cases[] = {
        {{1993, 5, 2, 0}, "Sunday May 2, 1993", 31},
        {{1993, 5, 10, 1}, "Monday May 10, 1993", 31},
        {{1993, 5, 1, 6}, "Saturday May 1, 1993", 30},
        {{1993, 9, 22, 3}, "Wednesday September 22, 1993", 26},
    };
    for (const Case& c : cases) {
        fresh();
        virtual_host::set_date(c.date);
        virtual_host::run([] { app::run_program(); });
        EXPECT_EQ(app::long_date_text().view(), c.text);
        const std::string row = virtual_host::row_text(24);
        EXPECT_EQ(row.find(c.text), static_cast<std::size_t>(c.first_column - 1)) << c.text;
    }
}

TEST(TitleScreen, PastMidnight) {
    fresh();
    virtual_host::set_date({1993, 5, 1, 6});
    virtual_host::date_at(after_banner, {1993, 5, 2, 0});
    virtual_host::type_at(after_banner + 10 * ms, "h");  // the help page, then back
    virtual_host::type_at(after_banner + 900 * ms, "x");
    virtual_host::run([] { app::run_program(); });
    EXPECT_EQ(highlighted_row(), 11);
    EXPECT_NE(virtual_host::row_text(24).find("Saturday May 1, 1993"), std::string::npos);
}

TEST(MainLoop, PagesByHotLetter) {
    const char* const letters[] = {"h", "r", "a", "i", "c", "A"};
    const char* const headings[] = {"H E L P",     "R E G I S T R A T I O N",
                                    "A C C E S S", "I N F O R M A T I O N",
                                    "S Y S O P",   "Q u a r t z f e a t h e r s"};
    for (int page = 1; page <= 6; ++page) {
        fresh();
        // "A" from topic 4 finds "About Quartzfeathers"; from topic 1, "Available access".
        if (page == 6) {
            virtual_host::type_at(after_banner, "i");
            virtual_host::type_at(after_banner + 1000 * ms, " ");
        }
        virtual_host::type_at(after_banner + 2000 * ms, letters[page - 1]);
        virtual_host::run([] { app::run_program(); });
        EXPECT_NE(virtual_host::row_text(8).find(headings[page - 1]), std::string::npos) << page;
        EXPECT_EQ(app::menu_choice, page);

        // Any key ends the page; the menu opens on the page's topic.
        fresh();
        if (page == 6) {
            virtual_host::type_at(after_banner, "i");
            virtual_host::type_at(after_banner + 1000 * ms, " ");
        }
        virtual_host::type_at(after_banner + 2000 * ms, letters[page - 1]);
        virtual_host::type_at(after_banner + 3000 * ms, "z");
        virtual_host::run([] { app::run_program(); });
        EXPECT_EQ(highlighted_row(), 10 + page) << page;
        EXPECT_EQ(virtual_host::row_text(8).find("H E L P"), std::string::npos);
    }
}

// Rows 6 to 22 of each page over the title: the window and its lines.
const char* const page_pictures[6] = {
    // page 1
    "░░░░░░░░░░░░░░░░░░╔══════════════════════════════════════════╗░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                 H E L P                  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║    To get information on a particular    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║   menu option, simply press enter when   ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║       your choice is highlighted.        ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  A dialog box will be displayed showing  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║      you the relevant information.       ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░╚══════════════════════════════════════════╝░░░░░░░░░░░░░░░░░░\n",
    // page 2
    "░░░░░░░░░░░░░░░░░░╔══════════════════════════════════════════╗░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║         R E G I S T R A T I O N          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ To become a registered  user of the BBS, ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ you must fill in an application form, be ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ it the one supplied with this executable ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ or one you have downloaded from the BBS. ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ Make cheques payable to Colin Parry, and ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║   have them sent to the address below:   ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║            The Tarnwell BBS,             ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║               PO Box 1993,               ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║          Tarnwell Heights 2750,          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║       New South Wales, Australia.        ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░╚══════════════════════════════════════════╝░░░░░░░░░░░░░░░░░░\n",
    // page 3
    "░░░░░░░░░░░░░░░░░░╔══════════════════════════════════════════╗░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║               A C C E S S                ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║    The following access is available:    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  Speeds < 2400           Speeds > 9600   ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║    1 year $50.00           1 year $50    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ 2.5Mb D/L limit         5.0Mb D/L limit  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  120min Online           120min Online   ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║   Access is available for other times    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ such as half and quarter years, as well  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║          as multiples of these.          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░╚══════════════════════════════════════════╝░░░░░░░░░░░░░░░░░░\n",
    // page 4
    "░░░░░░░░░░░░░░░░░░╔══════════════════════════════════════════╗░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║          I N F O R M A T I O N           ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ The Tarnwell BBS  officially went online ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ on the 1st May 1993.   The BBS caters to ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ the needs of all users alike,  with many ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║   interesting file and message areas.    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ The Tarnwell  is sponsored by one of the ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  industry's leading computer companies:  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║            Ember Electronics.            ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ The modems are made by Netharbor and are ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║   supplied by Coastal Telecom Supply.    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░╚══════════════════════════════════════════╝░░░░░░░░░░░░░░░░░░\n",
    // page 5
    "░░░░░░░░░░░░░░░░░░╔══════════════════════════════════════════╗░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                S Y S O P                 ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  The SysOp can  be contacted  online by  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  paging or by posting a message to him.  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  Keep a look  out on some  other boards  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║    for 'Nightwatcherman' (SysOp), or     ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  'Zephyr' if you have any queries about  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║         the BBS or this program.         ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  Either of the  Co-SysOps (Mark Dunn or  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║   'The Navigator') can also help with    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║       any questions you may have.        ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║   The number to ring is (02) 555 0193.   ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║             23 Hours online.             ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░╚══════════════════════════════════════════╝░░░░░░░░░░░░░░░░░░\n",
    // page 6
    "░░░░░░░░░░░░░░░░░░╔══════════════════════════════════════════╗░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║       Q u a r t z f e a t h e r s        ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║    The Quartzfeathers Crew are just a    ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  bunch of boring old tertiary students,  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  and some unemployed bludgers who have   ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ nothing better to do than try and crack  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║  programs and write amateur-ish demos,   ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║ intros and interesting but useless info  ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║     programs ..... sounds like fun!      ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░║                                          ║░░░░░░░░░░░░░░░░░░\n"
    "░░░░░░░░░░░░░░░░░░╚══════════════════════════════════════════╝░░░░░░░░░░░░░░░░░░\n"};

TEST(MainLoop, EveryPageAsAWholePicture) {
    const char* const letters[] = {"h", "r", "a", "i", "c", "A"};
    for (int page = 1; page <= 6; ++page) {
        fresh();
        if (page == 6) {  // A from topic 4 finds "About Quartzfeathers"
            virtual_host::type_at(after_banner, "i");
            virtual_host::type_at(after_banner + 1000 * ms, " ");
        }
        virtual_host::type_at(after_banner + 2000 * ms, letters[page - 1]);
        run_program();
        EXPECT_EQ(screen_text(6, 22), page_pictures[page - 1]) << "page " << page;
        EXPECT_EQ(screen_text(1, 5) + screen_text(23, 25),
                  rows_of(title_picture, 1, 5) + rows_of(title_picture, 23, 25))
            << "page " << page;
        EXPECT_EQ(attribute_text(legend), help_attributes) << "page " << page;
        if (page == 1) {
            EXPECT_EQ(screen_text(), help_picture);
        }
    }
}

TEST(MainLoop, EscThenEnterQuits) {
    fresh();
    virtual_host::key_at(after_banner, 27);
    virtual_host::run([] { app::run_program(); });
    EXPECT_EQ(highlighted_row(), 17) << "Esc moves to Quit; the menu stays";
    fresh();
    virtual_host::key_at(after_banner, 27);
    virtual_host::key_at(after_banner + 100 * ms, 13);
    EXPECT_EQ(virtual_host::run([] { app::run_program(); }), 0);
}

TEST(MainLoop, QuitWipesIn50Steps) {
    fresh();
    // A start-up screen of the user's own, and the cursor where it was.
    for (int i = 0; i < 80 * 25; ++i) {
        console::write_video_word({0xB800, static_cast<uint16_t>(i * 2)},
                                  static_cast<uint16_t>(('a' + i % 26) | (0x07 << 8)));
    }
    console::set_cursor(4, 20);
    const std::string start_up = screen_text();
    virtual_host::type_at(after_banner, "q");
    int64_t quit_at = 0;
    const auto code = virtual_host::run([&] { app::run_program(); });
    quit_at = virtual_host::now_us();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(screen_text(), start_up);
    EXPECT_EQ(quit_at - after_banner, 50 * 50 * ms);
    EXPECT_EQ(console::cursor_column(), 4);
    EXPECT_EQ(console::cursor_row(), 20);
    EXPECT_EQ(console::cursor_start_line(), 6);
    EXPECT_EQ(console::cursor_end_line(), 7);
}

// The glyphs of one row of a picture, column by column.
std::vector<std::string> glyphs_of_row(const std::string& picture, int row) {
    std::string line = rows_of(picture, row, row);
    line.pop_back();
    std::vector<std::string> glyphs;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        glyphs.push_back(line.substr(i, length));
        i += length;
    }
    return glyphs;
}

TEST(MainLoop, QuadrantsInTurn) {
    fresh();
    // A start-up screen whose rows tell themselves apart: row r shows the
    // r-th letter, small in the left half, capital in the right.
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const char letter = static_cast<char>((c <= 40 ? 'a' : 'A') + r - 1);
            console::write_video_word({0xB800, static_cast<uint16_t>((r - 1) * 160 + (c - 1) * 2)},
                                      static_cast<uint16_t>(letter | (0x07 << 8)));
        }
    }
    // Each row of a quadrant as the letter of the start-up row it shows, "."
    // for the title's own row still in place, "?" for anything else.
    auto rows_shown = [](int c1, int r1, int c2, int r2) {
        std::string out;
        for (int r = r1; r <= r2; ++r) {
            const std::string now = virtual_host::region_text(c1, r, c2, r);
            const std::vector<std::string> title = glyphs_of_row(title_picture, r);
            std::string title_part;
            for (int c = c1; c <= c2; ++c) {
                title_part += title[c - 1];
            }
            char shown = now == title_part + "\n" ? '.' : '?';
            for (char letter = c1 <= 40 ? 'a' : 'A'; letter < (c1 <= 40 ? 'z' : 'Z'); ++letter) {
                if (now == std::string(c2 - c1 + 1, letter) + "\n") {
                    shown = letter;
                }
            }
            out += shown;
        }
        return out;
    };
    struct Picture {
        std::string top_left, top_right, bottom_right, bottom_left;
    };
    std::map<int64_t, Picture> shown;  // the screen at each time it was shown
    virtual_host::on_present([&] {
        shown[virtual_host::now_us() - after_banner] = {
            rows_shown(1, 1, 40, 13), rows_shown(41, 1, 80, 13), rows_shown(41, 14, 80, 25),
            rows_shown(1, 14, 40, 25)};
    });
    virtual_host::type_at(after_banner, "q");
    EXPECT_EQ(run_program(), 0);
    virtual_host::on_present(nullptr);

    // Top left from its top edge, top right rising from the middle of the
    // screen, bottom right down from the middle, bottom left rising from the
    // bottom row; a step every 50 ms.
    const std::pair<int64_t, Picture> steps[] = {
        {0 * ms, {"m............", ".............", "............", "............"}},
        {50 * ms, {"lm...........", ".............", "............", "............"}},
        {600 * ms, {"abcdefghijklm", ".............", "............", "............"}},
        {650 * ms, {"abcdefghijklm", "............A", "............", "............"}},
        {700 * ms, {"abcdefghijklm", "...........AB", "............", "............"}},
        {1250 * ms, {"abcdefghijklm", "ABCDEFGHIJKLM", "............", "............"}},
        {1300 * ms, {"abcdefghijklm", "ABCDEFGHIJKLM", "Y...........", "............"}},
        {1350 * ms, {"abcdefghijklm", "ABCDEFGHIJKLM", "XY..........", "............"}},
        {1850 * ms, {"abcdefghijklm", "ABCDEFGHIJKLM", "NOPQRSTUVWXY", "............"}},
        {1900 * ms, {"abcdefghijklm", "ABCDEFGHIJKLM", "NOPQRSTUVWXY", "...........n"}},
        {1950 * ms, {"abcdefghijklm", "ABCDEFGHIJKLM", "NOPQRSTUVWXY", "..........no"}},
        {2450 * ms, {"abcdefghijklm", "ABCDEFGHIJKLM", "NOPQRSTUVWXY", "nopqrstuvwxy"}},
        {2500 * ms, {"abcdefghijklm", "ABCDEFGHIJKLM", "NOPQRSTUVWXY", "nopqrstuvwxy"}},
    };
    for (const auto& [at, picture] : steps) {
        SCOPED_TRACE(testing::Message() << at / ms << " ms after the Q");
        ASSERT_TRUE(shown.contains(at));
        EXPECT_EQ(shown[at].top_left, picture.top_left);
        EXPECT_EQ(shown[at].top_right, picture.top_right);
        EXPECT_EQ(shown[at].bottom_right, picture.bottom_right);
        EXPECT_EQ(shown[at].bottom_left, picture.bottom_left);
    }
    EXPECT_EQ(shown.rbegin()->first, 2500 * ms) << "nothing shown after the end";
}

TEST(MainLoop, FiftyRowsWipes1To25) {
    fresh({.rows = 50});
    for (int i = 0; i < 80 * 50; ++i) {
        console::write_video_word({0xB800, static_cast<uint16_t>(i * 2)},
                                  static_cast<uint16_t>(('A' + i % 26) | (0x07 << 8)));
    }
    const std::string start_up = screen_text(1, 50);
    virtual_host::type_at(after_banner, "h");
    virtual_host::type_at(after_banner + 1000 * ms, "x");
    virtual_host::type_at(after_banner + 2000 * ms, "q");
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(screen_text(1, 50), start_up);
}

TEST(MainLoop, EleventhPageOpens) {
    fresh();
    run_program();
    ASSERT_EQ(windows::window_count, 1) << "the menu's window";
    const int32_t heap_at_menu = console::largest_free_block();

    // Eleven help pages one after the other: the first run leaves the
    // eleventh open, the second closes it too.
    for (const bool close_the_last : {false, true}) {
        fresh();
        for (int page = 0; page < 11; ++page) {
            virtual_host::type_at(after_banner + page * 2000 * ms, "h");
            if (page < 10 || close_the_last) {
                virtual_host::type_at(after_banner + page * 2000 * ms + 1000 * ms, "x");
            }
        }
        run_program();
        EXPECT_EQ(windows::window_count, 1) << "the page's window, or the menu's";
        if (close_the_last) {
            EXPECT_EQ(screen_text(), menu_picture) << "the menu after the eleventh page";
            EXPECT_EQ(console::largest_free_block(), heap_at_menu) << "nothing piled up";
        } else {
            EXPECT_EQ(screen_text(), help_picture) << "the eleventh page";
            EXPECT_EQ(attribute_text(legend), help_attributes);
        }
    }
}

TEST(MainLoop, KeysTypedAheadKept) {
    fresh();
    virtual_host::type_at(100 * ms, "r");  // while the banner types in
    virtual_host::run([] { app::run_program(); });
    EXPECT_NE(virtual_host::row_text(8).find("R E G I S T R A T I O N"), std::string::npos);

    fresh();
    virtual_host::type_at(after_banner, "h");
    virtual_host::type_at(after_banner + 1, "x");  // while the page window grows
    virtual_host::run([] { app::run_program(); });
    EXPECT_EQ(highlighted_row(), 11) << "x ended the help page as soon as it stood";
    EXPECT_EQ(screen_text(), menu_picture) << "the title and the menu are back whole";
    EXPECT_EQ(attribute_text(legend), menu_attributes);
}

TEST(MainLoop, UnknownKeyKeepsPage) {
    fresh();
    virtual_host::type_at(after_banner, "h");
    virtual_host::extended_key_at(after_banner + 1000 * ms, scan_escape_like);
    virtual_host::run([] { app::run_program(); });
    EXPECT_NE(virtual_host::row_text(8).find("H E L P"), std::string::npos);
}

// A button pressed and never released (a terminal that lost the release):
// it opens and closes the highlighted page over and over, and the break key
// still ends the program at the next key read.
TEST(MainLoop, BreakWhileAButtonIsHeld) {
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left ? "the left button" : "the right button");
        fresh();
        virtual_host::buttons_at(after_banner, left, !left);
        virtual_host::break_at(after_banner + 2'000 * ms);
        virtual_host::stop_at(after_banner + 10'000 * ms);  // the run's end, were the break lost
        EXPECT_EQ(run_program(), 255);
        EXPECT_LT(virtual_host::now_us(), after_banner + 3'000 * ms);
        EXPECT_EQ(virtual_host::console_lines(), std::vector<std::string>{"^C"});
    }
}

TEST(MainLoop, SmallHeapQuitsWith0) {
    fresh({.heap_free_bytes = 100});
    virtual_host::type_at(after_banner, "q");
    EXPECT_EQ(virtual_host::run([] { app::run_program(); }), 0);
    EXPECT_EQ(windows::last_error, 7);
    EXPECT_NE(virtual_host::row_text(2).find("The Tarnwell BBS!"), std::string::npos)
        << "the title stays";
}

}  // namespace

// The whole program on the other adapters: a monochrome adapter's screen is
// at B000h and nothing is drawn at B800h; a CGA's every video access is made
// inside a retrace wait with interrupts off; and the picture is the VGA's.
TEST(Adapters, MonochromeAndCga) {
    fresh();
    run_program();
    const std::string vga_menu = virtual_host::screen_text();

    for (const console::Adapter adapter : {console::Adapter::monochrome, console::Adapter::cga}) {
        const bool mono = adapter == console::Adapter::monochrome;
        SCOPED_TRACE(mono ? "monochrome" : "CGA");
        console::MachineSettings settings;
        settings.adapter = adapter;
        fresh(settings);
        EXPECT_EQ(run_program(), std::nullopt);
        EXPECT_EQ(console::visible_segment(),
                  mono ? console::mono_segment : console::colour_segment);
        EXPECT_EQ(virtual_host::screen_text(), vga_menu);
        // The whole session again: a page, and Quit.
        fresh(settings);
        virtual_host::key_at(3'000'000, 'h');
        virtual_host::key_at(4'000'000, 'x');
        virtual_host::key_at(5'000'000, 'q');
        std::vector<uint16_t> colour_memory;
        for (uint16_t offset = 0; offset < 4000; offset += 2) {
            colour_memory.push_back(console::read_video_word({console::colour_segment, offset}));
        }
        std::vector<console::TraceEvent> trace;
        console::set_trace(&trace);
        EXPECT_EQ(run_program(), 0);
        console::set_trace(nullptr);
        if (mono) {
            for (uint16_t offset = 0; offset < 4000; offset += 2) {
                ASSERT_EQ(console::read_video_word({console::colour_segment, offset}),
                          colour_memory[offset / 2])
                    << "B800:" << offset;
            }
            continue;
        }
        // From the program's first snow-checked access on: before it, the
        // console's start-up reads the attribute under the cursor, as the
        // run-time's own video BIOS call would.
        const auto first = std::find_if(trace.begin(), trace.end(), [](const auto& e) {
            return e.kind == console::TraceKind::interrupts_off;
        });
        int accesses = 0;
        bool retrace_seen = false;
        for (const console::TraceEvent& e : std::vector(first, trace.end())) {
            if (e.kind == console::TraceKind::port_read) {
                retrace_seen = (e.value & 1) != 0;
            } else if (e.kind == console::TraceKind::video_read ||
                       e.kind == console::TraceKind::video_write) {
                ++accesses;
                ASSERT_FALSE(e.interrupts_on) << "access " << accesses << " at " << e.offset;
                ASSERT_TRUE(retrace_seen) << "access " << accesses << " at " << e.offset;
                retrace_seen = false;
            }
        }
        EXPECT_GT(accesses, 10'000);
    }
}
