// The menu definition's defaults on colour and monochrome screens.
#include "menu/definition.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace {

void some_hook(input::KeyCode&, int16_t, int16_t&) {
}

TEST(MenuDefinition, Defaults) {
    struct Case {
        console::Adapter adapter;
        uint8_t bar_bg, body_bg, frame_fg;
    };
    const Case cases[] = {{console::Adapter::vga, 4, 1, 12},
                          {console::Adapter::cga, 4, 1, 12},
                          {console::Adapter::monochrome, 0, 0, 15}};
    for (const Case& c : cases) {
        fixture::start({.adapter = c.adapter});
        menu::MenuDefinition m;
        m.heading_1 = "old";
        m.topics[0] = "old first";
        m.topics[1] = "kept second";
        m.topics[29] = "kept last";
        m.topic_count = 9;
        m.margin = 0;
        m.escape_allowed = false;
        menu::menu_key_hook = some_hook;
        menu::init_menu_definition(m);
        EXPECT_TRUE(m.heading_1.empty());
        EXPECT_TRUE(m.heading_2.empty());
        EXPECT_TRUE(m.topics[0].empty());
        EXPECT_EQ(m.topics[1].view(), "kept second");
        EXPECT_EQ(m.topics[29].view(), "kept last");
        EXPECT_EQ(m.topic_count, 0);
        EXPECT_EQ(m.columns, 1);
        EXPECT_EQ(m.pick_style, menu::pick_numbers);
        EXPECT_EQ(m.left_column, 0);
        EXPECT_EQ(m.top_row, 0);
        EXPECT_EQ(m.frame_style, 5);
        EXPECT_EQ(m.accent_fg, 15);
        EXPECT_EQ(m.bar_bg, c.bar_bg);
        EXPECT_EQ(m.body_fg, 7);
        EXPECT_EQ(m.body_bg, c.body_bg);
        EXPECT_EQ(m.frame_fg, c.frame_fg);
        EXPECT_EQ(m.margin, 5);
        EXPECT_TRUE(m.escape_allowed);
        EXPECT_EQ(menu::menu_key_hook, nullptr);
    }
}

TEST(MenuDefinition, FortyCharTopics) {
    menu::MenuDefinition m;
    m.topics[0] = "0123456789012345678901234567890123456789 and more";
    EXPECT_EQ(m.topics[0].view(), "0123456789012345678901234567890123456789");
}

}  // namespace
