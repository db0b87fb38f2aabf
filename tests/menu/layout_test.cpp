// The menu layout as a table of definitions and their windows, and the menus
// drawn, as whole pictures of the screen.
#include "menu/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "screen/frames.h"

namespace {

using menu::MenuDefinition;
using menu::MenuState;

MenuState laid_out(const MenuDefinition& m, uint8_t rows = 25) {
    MenuState s;
    s.menu = m;
    menu::lay_out(s, rows);
    return s;
}

MenuDefinition topics_of_width(int count, int width) {
    MenuDefinition m = fixture::default_menu({});
    for (int n = 0; n < count; ++n) {
        m.topics[n].assign(
            std::string(static_cast<std::size_t>(width), static_cast<char>('a' + n % 26)));
    }
    m.topic_count = static_cast<int16_t>(count);
    return m;
}

// ---- The layout table -----------------------------------------------------------------

struct LayoutCase {
    const char* name;
    MenuDefinition (*definition)();
    int16_t topic_count;
    uint8_t columns, pick_style, topic_width;
    int16_t left, top, right, bottom, heading_rows;
};

const LayoutCase layout_cases[] = {
    {"the information program's menu", [] { return fixture::program_menu(); }, 7, 1, 4, 28, 21, 10,
     60, 18, 0},
    {"the defaults with Yes, No and Maybe",
     [] {
         return fixture::default_menu({"Yes", "No", "Maybe"});
     },
     3, 1, 1, 7, 30, 10, 49, 15, 1},
    {"moved against the right edge",
     [] {
         MenuDefinition m = fixture::program_menu();
         m.left_column = 41;
         return m;
     },
     7, 1, 4, 28, 42, 10, 80, 18, 0},
    {"three columns of 25 do not fit: two columns",
     [] {
         MenuDefinition m = topics_of_width(6, 25);
         m.columns = 3;
         m.pick_style = menu::pick_none;
         m.frame_style = 2;
         return m;
     },
     6, 2, 0, 25, 8, 11, 72, 15, 0},
    // Margin 4: available width 69. Four columns of 22 do not fit (4 x 23 = 92),
    // nor shortened (4 x 20 = 80); three fit exactly (3 x 23 = 69). The window
    // is then 79 wide and goes against the right edge.
    {"four columns of 22: three fit exactly",
     [] {
         MenuDefinition m = topics_of_width(6, 22);
         m.columns = 4;
         m.pick_style = menu::pick_none;
         m.frame_style = 2;
         m.margin = 4;
         m.left_column = 1;
         return m;
     },
     6, 3, 0, 22, 2, 11, 80, 14, 0},
    {"two columns of 33 are shortened to 32",
     [] {
         MenuDefinition m = topics_of_width(4, 33);
         m.columns = 2;
         m.pick_style = menu::pick_none;
         m.frame_style = 2;
         return m;
     },
     4, 2, 0, 32, 1, 11, 79, 14, 0},
    {"30 topics cut to 23",
     [] {
         MenuDefinition m = topics_of_width(30, 5);
         m.frame_style = 2;
         return m;
     },
     23, 1, 0, 5, 31, 1, 49, 25, 0},
    {"two headings over style 5",
     [] {
         MenuDefinition m = fixture::default_menu({"Yes", "No"});
         m.heading_1 = "Choose";
         m.heading_2 = "one";
         return m;
     },
     2, 1, 1, 5, 31, 9, 48, 16, 4},
    {"one heading in a double frame",
     [] {
         MenuDefinition m = fixture::default_menu({"Yes", "No"});
         m.heading_2 = "Choose";
         m.frame_style = 2;
         return m;
     },
     2, 1, 1, 5, 31, 10, 49, 16, 2},
};

TEST(Layout, Table) {
    for (const LayoutCase& c : layout_cases) {
        const MenuState s = laid_out(c.definition());
        EXPECT_EQ(s.menu.topic_count, c.topic_count) << c.name;
        EXPECT_EQ(s.menu.columns, c.columns) << c.name;
        EXPECT_EQ(s.menu.pick_style, c.pick_style) << c.name;
        EXPECT_EQ(s.topic_width, c.topic_width) << c.name;
        EXPECT_EQ(s.menu.left_column, c.left) << c.name;
        EXPECT_EQ(s.menu.top_row, c.top) << c.name;
        EXPECT_EQ(s.right_column, c.right) << c.name;
        EXPECT_EQ(s.bottom_row, c.bottom) << c.name;
        EXPECT_EQ(s.heading_rows, c.heading_rows) << c.name;
        for (int n = 1; n <= s.menu.topic_count; ++n) {
            EXPECT_EQ(s.menu.topics[n - 1].length, s.topic_width) << c.name << ", topic " << n;
        }
    }
}

TEST(Layout, PositionsOfTheProgramsMenu) {
    const MenuState s = laid_out(fixture::program_menu());
    for (int16_t n = 1; n <= 7; ++n) {
        EXPECT_EQ(menu::topic_row(s, n), 10 + n);
        EXPECT_EQ(menu::topic_text_column(s, n), 27);
        EXPECT_EQ(menu::marker_column(s, n), 26);
    }
    EXPECT_EQ(s.menu.topics[3].view(), "  Information about Tarnwell");
}

TEST(Layout, ColumnsAndHeadings) {
    MenuDefinition m = fixture::default_menu({"a", "b", "c", "d", "e", "f", "g"});
    m.columns = 3;
    m.heading_1 = "Choose";
    m.heading_2 = "one";
    const MenuState s = laid_out(m);  // style 5: heading_rows 4, rule on its last row
    EXPECT_EQ(menu::heading_1_row(s), s.menu.top_row + 1);
    EXPECT_EQ(menu::heading_2_row(s), s.menu.top_row + 2);
    EXPECT_EQ(menu::rule_row(s), s.menu.top_row + 3);
    EXPECT_EQ(menu::topic_row(s, 1), s.menu.top_row + 5);
    EXPECT_EQ(menu::topic_row(s, 3), s.menu.top_row + 5);
    EXPECT_EQ(menu::topic_row(s, 4), s.menu.top_row + 6);
    EXPECT_EQ(menu::topic_row(s, 7), s.menu.top_row + 7);
    EXPECT_EQ(s.bottom_row, s.menu.top_row + 8);  // a blank row below the last topic row
    // Columns of topic_width + 1 cells: the marker and the text "1 a".
    EXPECT_EQ(s.topic_width, 3);
    EXPECT_EQ(menu::topic_text_column(s, 1), s.menu.left_column + 7);
    EXPECT_EQ(menu::topic_text_column(s, 2), s.menu.left_column + 11);
    EXPECT_EQ(menu::topic_text_column(s, 6), s.menu.left_column + 15);
    EXPECT_EQ(menu::topic_text_column(s, 7), s.menu.left_column + 7);

    m.heading_1 = "";  // heading 2 alone under style 5 falls on the rule row
    const MenuState alone = laid_out(m);
    EXPECT_EQ(menu::heading_2_row(alone), menu::rule_row(alone));
}

TEST(Layout, LabelsByPickStyle) {
    struct Case {
        int count;
        uint8_t pick_style;
        uint8_t normalised;
        std::vector<std::string> first_labels;  // of topics 1, 9, 10, 11 where they exist
    };
    const Case cases[] = {
        {5, menu::pick_numbers, 1, {"1 x"}},
        {10, menu::pick_numbers, 3, {"F1  x", "F9  x", "F10 x"}},
        {10, menu::pick_function_keys, 3, {"F1  x", "F9  x", "F10 x"}},
        {9, menu::pick_function_keys, 3, {"F1 x", "F9 x"}},
        {11, menu::pick_numbers, 2, {"A x", "I x", "J x", "K x"}},
        {11, menu::pick_function_keys, 2, {"A x", "I x", "J x", "K x"}},
        {26, menu::pick_letters, 2, {"A x", "I x", "J x", "K x"}},
        {27, menu::pick_letters, 0, {"x", "x", "x", "x"}},
        {27, menu::pick_capitals, 0, {"x", "x", "x", "x"}},
        {5, 9, 0, {"x"}},
        {5, menu::pick_capitals, 4, {"x"}},
    };
    for (const Case& c : cases) {
        MenuDefinition m = topics_of_width(c.count, 1);
        for (int n = 0; n < c.count; ++n) {
            m.topics[n] = "x";
        }
        m.pick_style = c.pick_style;
        const MenuState s = laid_out(m);
        EXPECT_EQ(s.menu.pick_style, c.normalised) << c.count << " topics, style " << +c.pick_style;
        const int numbers[] = {1, 9, 10, 11};
        for (std::size_t i = 0; i < c.first_labels.size(); ++i) {
            std::string topic = s.menu.topics[numbers[i] - 1].str();
            topic.erase(topic.find_last_not_of(' ') + 1);
            EXPECT_EQ(topic, c.first_labels[i]) << c.count << " topics, topic " << numbers[i];
        }
    }
}

// ---- Definitions outside the limits --------------------------------------------------------

TEST(Layout, ImpossibleStayOnScreen) {
    struct Case {
        const char* name;
        MenuDefinition (*definition)();
    };
    const Case cases[] = {
        {"no topics", [] { return fixture::default_menu({}); }},
        {"40 topics",
         [] {
             MenuDefinition m = topics_of_width(30, 3);
             m.topic_count = 40;
             return m;
         }},
        {"more columns than topics",
         [] {
             MenuDefinition m = fixture::default_menu({"a", "b", "c"});
             m.columns = 5;
             return m;
         }},
        {"more columns than the width",
         [] {
             MenuDefinition m = topics_of_width(10, 1);
             m.columns = 10;
             m.margin = 37;
             m.frame_style = 0;
             return m;
         }},
        {"a margin that leaves no room",
         [] {
             MenuDefinition m = fixture::default_menu({"Yes", "No"});
             m.margin = 60;
             m.frame_style = 2;
             return m;
         }},
        {"the widest margin of style 9",
         [] {
             MenuDefinition m = fixture::default_menu({"Yes", "No"});
             m.margin = 255;
             m.frame_style = 9;
             return m;
         }},
        {"a centred window 79 wide",
         [] {
             MenuDefinition m = topics_of_width(1, 40);
             m.pick_style = menu::pick_none;
             m.frame_style = 0;
             m.margin = 19;
             return m;
         }},
        {"as tall as the screen, top row 5",
         [] {
             MenuDefinition m = topics_of_width(30, 3);
             m.frame_style = 2;
             m.top_row = 5;
             return m;
         }},
        {"as tall as the screen with a shadow, top row 5",
         [] {
             MenuDefinition m = topics_of_width(30, 3);
             m.frame_style = 7;
             m.top_row = 5;
             return m;
         }},
        {"left column and top row off the screen",
         [] {
             MenuDefinition m = fixture::default_menu({"Yes", "No"});
             m.left_column = 200;
             m.top_row = 200;
             return m;
         }},
        {"frame style 12 taken as 0",
         [] {
             MenuDefinition m = fixture::default_menu({"Yes", "No"});
             m.frame_style = 12;
             return m;
         }},
    };
    for (const Case& c : cases) {
        const MenuState s = laid_out(c.definition());
        const MenuDefinition& m = s.menu;
        const int shadow = m.frame_style >= 5 && m.frame_style <= 9 ? 1 : 0;
        EXPECT_GE(m.topic_count, 1) << c.name;
        EXPECT_LE(m.topic_count, 30) << c.name;
        EXPECT_GE(m.columns, 1) << c.name;
        EXPECT_LE(m.columns, m.topic_count) << c.name;
        EXPECT_LE(m.frame_style, 9) << c.name;
        EXPECT_GE(m.left_column - shadow, 1) << c.name;
        EXPECT_LE(m.left_column, s.right_column) << c.name;
        EXPECT_LE(s.right_column, 80) << c.name;
        EXPECT_GE(m.top_row, 1) << c.name;
        EXPECT_LE(m.top_row, s.bottom_row) << c.name;
        EXPECT_LE(s.bottom_row + shadow, 25) << c.name;
        for (int16_t n = 1; n <= m.topic_count; ++n) {
            EXPECT_GE(menu::marker_column(s, n), m.left_column) << c.name << ", topic " << n;
            EXPECT_LE(menu::topic_text_column(s, n) + s.topic_width - 1, s.right_column)
                << c.name << ", topic " << n;
            EXPECT_LE(menu::topic_row(s, n), s.bottom_row) << c.name << ", topic " << n;
        }
    }
}

// ---- Pictures ---------------------------------------------------------------------------------

std::string glyphs(int c1, int r1, int c2, int r2) {
    return virtual_host::region_text(c1, r1, c2, r2);
}

std::string attributes(int c1, int r1, int c2, int r2,
                       const std::vector<std::pair<uint8_t, char>>& legend) {
    return virtual_host::region_attributes(c1, r1, c2, r2, legend);
}

TEST(Drawing, TheProgramsMenu) {
    fixture::start();
    const fixture::Outcome out = fixture::run(fixture::program_menu(), 1);
    ASSERT_FALSE(out.ended);  // waiting for a key with the menu up
    // Columns 20 to 61, rows 9 to 19: the window and one cell around it.
    EXPECT_EQ(glyphs(20, 9, 61, 19),
              "                                          \n"
              " ╔══════════════════════════════════════╗ \n"
              " ║    ►  Help                           ║ \n"
              " ║       Registering                    ║ \n"
              " ║       Available access               ║ \n"
              " ║       Information about Tarnwell     ║ \n"
              " ║       Contacting the Sysop           ║ \n"
              " ║       About Quartzfeathers           ║ \n"
              " ║       Quit                           ║ \n"
              " ╚══════════════════════════════════════╝ \n"
              "                                          \n");
    // W white on green (frame, hot letters), g black on green, B white on blue.
    EXPECT_EQ(attributes(20, 9, 61, 19, {{0x07, '.'}, {0x2F, 'W'}, {0x20, 'g'}, {0x1F, 'B'}}),
              "..........................................\n"
              ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.\n"
              ".WggggBBBBBBBBBBBBBBBBBBBBBBBBBBBBBgggggW.\n"
              ".WgggggggWggggggggggggggggggggggggggggggW.\n"
              ".WgggggggWggggggggggggggggggggggggggggggW.\n"
              ".WgggggggWggggggggggggggggggggggggggggggW.\n"
              ".WgggggggWggggggggggggggggggggggggggggggW.\n"
              ".WgggggggWggggggggggggggggggggggggggggggW.\n"
              ".WgggggggWggggggggggggggggggggggggggggggW.\n"
              ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.\n"
              "..........................................\n");
}

TEST(Drawing, TheDefaultMenuWithItsShadow) {
    fixture::start();
    const fixture::Outcome out = fixture::run(fixture::default_menu({"Yes", "No", "Maybe"}), 1);
    ASSERT_FALSE(out.ended);
    // Columns 28 to 50, rows 9 to 17. The rule covers the bar on the top row.
    EXPECT_EQ(glyphs(28, 9, 50, 17),
              "                       \n"
              "  ──────────────────── \n"
              " █                     \n"
              " █      ►1 Yes         \n"
              " █       2 No          \n"
              " █       3 Maybe       \n"
              " █                     \n"
              " ███████████████████   \n"
              "                       \n");
    // r light red on blue (rule, marker's column uses the bar), b grey on blue,
    // H white on red (the bar), M light red on red (the marker), s shadow.
    EXPECT_EQ(
        attributes(28, 9, 50, 17,
                   {{0x07, '.'}, {0x1C, 'r'}, {0x17, 'b'}, {0x4F, 'H'}, {0x4C, 'M'}, {0x08, 's'}}),
        ".......................\n"
        "..rrrrrrrrrrrrrrrrrrrr.\n"
        ".sbbbbbbbbbbbbbbbbbbbb.\n"
        ".sbbbbbbMHHHHHHHbbbbbb.\n"
        ".sbbbbbbbbbbbbbbbbbbbb.\n"
        ".sbbbbbbbbbbbbbbbbbbbb.\n"
        ".sbbbbbbbbbbbbbbbbbbbb.\n"
        ".sssssssssssssssssss...\n"
        ".......................\n");
}

// The corners, the row under the heading and the cell where a pop-up's
// shadow falls, for every frame style, with one heading "Pick".
TEST(Drawing, FrameStyles) {
    struct Case {
        uint8_t style;
        uint8_t top_left, top_right, row_7, shadow;
        int heading_row;
    };
    // Style 5: the bar on the top row, the rule on row 7 (the heading block's
    // last row); the others: row 7 is a side of the frame.
    const Case cases[] = {
        {0, ' ', ' ', ' ', ' ', 5},    {1, 0xDA, 0xBF, 0xB3, ' ', 6}, {2, 0xC9, 0xBB, 0xBA, ' ', 6},
        {3, 0xD6, 0xB7, 0xBA, ' ', 6}, {4, 0xD5, 0xB8, 0xB3, ' ', 6}, {5, 223, 223, 196, 219, 6},
        {6, 0xDA, 0xBF, 0xB3, 219, 6}, {7, 0xC9, 0xBB, 0xBA, 219, 6}, {8, 0xD6, 0xB7, 0xBA, 219, 6},
        {9, 0xD5, 0xB8, 0xB3, 219, 6},
    };
    for (const Case& c : cases) {
        fixture::start();
        MenuDefinition m = fixture::default_menu({"Yes", "No"});
        m.heading_1 = "Pick";
        m.frame_style = c.style;
        m.left_column = 10;
        m.top_row = 5;
        ASSERT_FALSE(fixture::run(m, 1).ended);
        const int right = menu::menu_state.right_column;
        EXPECT_EQ(virtual_host::char_at(10, 5), c.top_left) << "style " << +c.style;
        EXPECT_EQ(virtual_host::char_at(right, 5), c.top_right) << "style " << +c.style;
        EXPECT_EQ(virtual_host::char_at(10, 7), c.row_7) << "style " << +c.style;
        EXPECT_EQ(virtual_host::char_at(9, 6), c.shadow) << "style " << +c.style;
        EXPECT_NE(virtual_host::row_text(c.heading_row).find("Pick"), std::string::npos)
            << "style " << +c.style;
    }
}

TEST(Drawing, StyleFiveAtColumnOne) {
    fixture::start();
    MenuDefinition m = fixture::default_menu({"Yes", "No"});
    m.left_column = 1;
    m.top_row = 5;
    ASSERT_FALSE(fixture::run(m, 1).ended);
    const MenuState& s = menu::menu_state;
    EXPECT_EQ(virtual_host::char_at(1, 5), 196);  // the rule over the bar
    EXPECT_EQ(virtual_host::char_at(1, 6), 5);    // the store's frame of style 5
    EXPECT_EQ(virtual_host::char_at(s.right_column, s.bottom_row), 5);
    EXPECT_EQ(virtual_host::char_at(2, s.bottom_row + 1), ' ');  // no shadow row
}

TEST(Drawing, InPlaceShadowBlank) {
    fixture::start();
    windows::fill_region(1, 1, 80, 25, 14, 1, 176);
    const fixture::Outcome out = fixture::run(fixture::default_menu({"Yes", "No", "Maybe"}), 2,
                                              /*pop_up=*/false);
    ASSERT_FALSE(out.ended);
    EXPECT_EQ(glyphs(28, 15, 50, 16),
              "░                     ░\n"
              "░                   ░░░\n");
    EXPECT_EQ(attributes(28, 15, 50, 16, {{0x1E, '.'}, {0x17, 'b'}, {0x07, 's'}}),
              ".sbbbbbbbbbbbbbbbbbbbb.\n"
              ".sssssssssssssssssss...\n");
    EXPECT_EQ(windows::window_count, 0);
}

}  // namespace
