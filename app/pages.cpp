#include "app/pages.h"

#include <string>

#include "app/title.h"
#include "input/keys.h"
#include "screen/output.h"
#include "windows/popup.h"
#include "windows/store.h"

namespace app {

const char* const postal_address[3] = {
    " PO Box 1993,",
    " Tarnwell Heights 2750,",
    " New South Wales, Australia.",
};
const char* const telephone_number = "(02) 555 0193";

namespace {

constexpr uint8_t white = 15, light_grey = 7;

const std::string ring_line = std::string(" The number to ring is ") + telephone_number + ".";

const PageLine help_page[] = {
    {8, "H E L P"},
    {12, " To get information on a particular"},
    {13, " menu option, simply press enter when"},
    {14, " your choice is highlighted."},
    {16, " A dialog box will be displayed showing"},
    {17, " you the relevant information."},
};

const PageLine registration_page[] = {
    {8, "R E G I S T R A T I O N"},
    {10, " To become a registered  user of the BBS,"},
    {11, " you must fill in an application form, be"},
    {12, " it the one supplied with this executable"},
    {13, " or one you have downloaded from the BBS."},
    {15, " Make cheques payable to Colin Parry, and"},
    {16, " have them sent to the address below:"},
    {18, " The Tarnwell BBS,"},
    {19, postal_address[0]},
    {20, postal_address[1]},
    {21, postal_address[2]},
};

const PageLine access_page[] = {
    {8, "A C C E S S"},
    {11, " The following access is available:"},
    {13, " Speeds < 2400           Speeds > 9600"},
    {14, " 1 year $50.00           1 year $50"},
    {15, " 2.5Mb D/L limit         5.0Mb D/L limit"},
    {16, " 120min Online           120min Online"},
    {18, " Access is available for other times"},
    {19, " such as half and quarter years, as well"},
    {20, " as multiples of these."},
};

const PageLine information_page[] = {
    {8, "I N F O R M A T I O N"},
    {10, " The Tarnwell BBS  officially went online"},
    {11, " on the 1st May 1993.   The BBS caters to"},
    {12, " the needs of all users alike,  with many"},
    {13, " interesting file and message areas."},
    {15, " The Tarnwell  is sponsored by one of the"},
    {16, " industry's leading computer companies:"},
    {17, " Ember Electronics."},
    {19, " The modems are made by Netharbor and are"},
    {20, " supplied by Coastal Telecom Supply."},
};

const PageLine sysop_page[] = {
    {8, "S Y S O P"},
    {10, " The SysOp can  be contacted  online by"},
    {11, " paging or by posting a message to him."},
    {12, " Keep a look  out on some  other boards"},
    {13, " for 'Nightwatcherman' (SysOp), or"},
    {14, " 'Zephyr' if you have any queries about"},
    {15, " the BBS or this program."},
    {16, " Either of the  Co-SysOps (Mark Dunn or"},
    {17, " 'The Navigator') can also help with"},
    {18, " any questions you may have."},
    {20, ring_line.c_str()},
    {21, " 23 Hours online."},
};

const PageLine about_page[] = {
    {8, "Q u a r t z f e a t h e r s"},
    {11, " The Quartzfeathers Crew are just a"},
    {12, " bunch of boring old tertiary students,"},
    {13, " and some unemployed bludgers who have"},
    {14, " nothing better to do than try and crack"},
    {15, " programs and write amateur-ish demos,"},
    {16, " intros and interesting but useless info"},
    {17, " programs ..... sounds like fun!"},
};

// Every page is the same but for its lines: the title is kept in its slot
// while the window is up, and both come back after one key.
void show_page(int page) {
    windows::save_screen(title_slot);
    windows::open_growing_window(page_left, page_top, page_right, page_bottom, white, light_grey,
                                 2);
    for (const PageLine& line : page_lines(page)) {
        screen::write_centered(line.row, white, light_grey, line.text);
    }
    input::get_key();
    windows::close_window();
    windows::restore_screen(title_slot);
}

}  // namespace

std::span<const PageLine> page_lines(int page) {
    switch (page) {
        case 1:
            return help_page;
        case 2:
            return registration_page;
        case 3:
            return access_page;
        case 4:
            return information_page;
        case 5:
            return sysop_page;
        case 6:
            return about_page;
        default:
            return {};
    }
}

void show_help_page() {
    show_page(1);
}
void show_registration_page() {
    show_page(2);
}
void show_access_page() {
    show_page(3);
}
void show_information_page() {
    show_page(4);
}
void show_sysop_page() {
    show_page(5);
}
void show_about_page() {
    show_page(6);
}

}  // namespace app
