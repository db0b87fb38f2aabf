// Hot letters: the first capital A to Z of a topic.
#include "menu/hot_letters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HotLetters, FirstCapitalOfTexts) {
    struct Case {
        std::string text;
        uint8_t position;
        char letter;
    };
    const Case cases[] = {
        {"  Help", 3, 'H'},
        {"quit Now", 6, 'N'},      // lower-case letters are passed over
        {"12 [@] Zebra", 8, 'Z'},  // '@' and '[' sit just outside A to Z
        {"no capital at all", 0, '\0'},
        {"", 0, '\0'},
        {std::string(255, 'x'), 0, '\0'},
        {std::string(254, 'x') + "Q", 255, 'Q'},
        {"\x8E\x99"
         "Ab",
         3, 'A'},  // code page 437 capitals with accents are no hot letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu::first_capital_position(c.text), c.position) << c.text;
        EXPECT_EQ(menu::first_capital(c.text), c.letter) << c.text;
    }
}

}  // namespace
