// The bar menu's layout and drawing.
#include "menu/layout.h"

#include <algorithm>
#include <string>

#include "menu/hot_letters.h"
#include "screen/frames.h"
#include "screen/output.h"
#include "windows/popup.h"
#include "windows/store.h"

namespace menu {

MenuState menu_state;

namespace {

constexpr char marker_character = 16;  // the right-pointing triangle in front of the bar

bool has_shadow(uint8_t frame_style) {
    return frame_style >= 5 && frame_style <= 9;
}

// 1 when the menu has a frame line on the top and the left, else 0.
int16_t frame_offset(const MenuState& state) {
    return state.menu.frame_style != 0 ? 1 : 0;
}

std::string label_for(uint8_t pick_style, int16_t n, int16_t topic_count) {
    switch (pick_style) {
        case pick_numbers:
            return std::to_string(n) + " ";
        case pick_letters:
            return std::string(1, static_cast<char>('A' + n - 1)) + " ";
        case pick_function_keys:
            // With ten topics every label is four wide, so the texts line up.
            if (topic_count == 10 && n < 10) {
                return "F" + std::to_string(n) + "  ";
            }
            return "F" + std::to_string(n) + " ";
        default:
            return "";
    }
}

void write(int16_t column, int16_t row, uint8_t foreground, uint8_t background,
           std::string_view text) {
    screen::write_at(static_cast<uint8_t>(column), static_cast<uint8_t>(row), foreground,
                     background, text);
}

}  // namespace

int16_t frame_rows(uint8_t frame_style) {
    if (frame_style >= 1 && frame_style <= 5) {
        return 2;
    }
    if (frame_style >= 6 && frame_style <= 9) {
        return 3;
    }
    return 0;
}

int16_t frame_columns(uint8_t frame_style) {
    if (frame_style >= 1 && frame_style <= 4) {
        return 2;
    }
    if (frame_style == 5) {
        return 1;
    }
    if (frame_style >= 6 && frame_style <= 9) {
        return 3;
    }
    return 0;
}

namespace {

// ---- The stages of lay_out -------------------------------------------------------------

// The options in line with the number of topics and with each other: 1 to 30
// topics, one column at least and no more than there are topics, a pick style
// with a label for every topic, a frame style of 0 to 9 and a margin that
// leaves room between the frame sides.
void normalise(MenuDefinition& m) {
    // A menu always has a topic 1 to highlight, and never more than the
    // record holds: a count below 1 is taken as 1, above 30 as 30.
    m.topic_count = std::clamp<int16_t>(m.topic_count, 1, max_topics);
    if (m.columns == 0) {
        m.columns = 1;
    }
    if (m.topic_count == 10 && m.pick_style == pick_numbers) {
        m.pick_style = pick_function_keys;
    }
    if (m.topic_count > 10 &&
        (m.pick_style == pick_numbers || m.pick_style == pick_function_keys)) {
        m.pick_style = pick_letters;
    }
    if (m.pick_style > pick_capitals || m.topic_count > 26) {
        m.pick_style = pick_none;
    }
    // More columns than topics would leave up and down moving off the menu:
    // at most one column per topic.
    if (m.columns > m.topic_count) {
        m.columns = static_cast<uint8_t>(m.topic_count);
    }
    if (m.frame_style > 9) {
        m.frame_style = 0;
    }
    // A margin that leaves no room is narrowed until one column of topics of
    // width 0 (just the marker) fits between the frame sides.
    const int16_t widest_margin = static_cast<int16_t>((78 - frame_columns(m.frame_style)) / 2);
    if (m.margin > widest_margin) {
        m.margin = static_cast<uint8_t>(widest_margin);
    }
}

// Every topic's label in front of its text (the whole cut to 40 characters).
void label(MenuDefinition& m) {
    for (int16_t n = 1; n <= m.topic_count; ++n) {
        TopicText& topic = m.topics[n - 1];
        topic.assign(label_for(m.pick_style, n, m.topic_count) + topic.str());
    }
}

// The columns and the topic width that fit between the margins: the columns
// asked for when the widest topic fits, or fits shortened by up to three
// characters; otherwise as many columns as fit at that width, and when not
// even one does, one column of topics cut to the room. Every topic is then
// padded or cut to that width.
void fit(MenuState& state) {
    MenuDefinition& m = state.menu;
    int16_t width = 0;
    for (int16_t n = 1; n <= m.topic_count; ++n) {
        width = std::max<int16_t>(width, m.topics[n - 1].length);
    }
    const int16_t available =
        static_cast<int16_t>(79 - 2 * m.margin - frame_columns(m.frame_style));
    // At least one cell per column, so a shortened topic is never below 0 wide.
    if (m.columns > available) {
        m.columns = static_cast<uint8_t>(available);
    }

    int16_t columns = m.columns;
    if (columns * (width + 1) <= available) {
        // fits as it is
    } else if (columns * (width - 2) <= available) {
        // Shortening by up to three characters keeps the columns.
        width = static_cast<int16_t>(available / columns - 1);
    } else {
        while (columns > 0 && columns * (width + 1) > available) {
            --columns;
        }
        if (columns == 0) {
            width = static_cast<int16_t>(available - 1);
            columns = 1;
        }
    }
    m.columns = static_cast<uint8_t>(columns);
    state.topic_width = static_cast<uint8_t>(width);

    for (int16_t n = 1; n <= m.topic_count; ++n) {
        TopicText& topic = m.topics[n - 1];
        std::string text = topic.str();
        text.resize(state.topic_width, ' ');
        topic.assign(text);
    }
}

// The window's left and right edges: one column more right of the topics than
// left of them, centred when left_column is 0, moved against the right edge of
// the screen when it would reach past it.
void place_across(MenuState& state) {
    MenuDefinition& m = state.menu;
    // The fitting keeps window_width at most 79.
    const int16_t window_width = static_cast<int16_t>(
        2 * m.margin + m.columns * (state.topic_width + 1) + frame_columns(m.frame_style));
    int16_t left = m.left_column;
    if (left == 0) {
        // A centred window of width 79 would start left of the screen; from
        // column 1 it reaches column 80 and moves against the right edge,
        // spanning columns 2 to 80.
        left = static_cast<int16_t>(std::max(1, (80 - window_width) / 2));
    }
    if (left + window_width < 80) {
        state.right_column = static_cast<int16_t>(left + window_width);
    } else {
        state.right_column = 80;
        left = static_cast<int16_t>(81 - window_width);
    }
    m.left_column = static_cast<uint8_t>(left);
}

// The heading rows and the window's top and bottom edges: centred when top_row
// is 0, moved up against the bottom of the screen, and the menu cut to the
// topic rows that fit on it.
void place_down(MenuState& state, uint8_t screen_rows) {
    MenuDefinition& m = state.menu;
    const int16_t columns = m.columns;
    const int16_t fr = frame_rows(m.frame_style);
    const int16_t topic_rows = static_cast<int16_t>((m.topic_count + columns - 1) / columns);
    int16_t heading_rows =
        static_cast<int16_t>((m.heading_1.empty() ? 0 : 1) + (m.heading_2.empty() ? 0 : 1));
    if (heading_rows > 0) {
        heading_rows += 1;  // the blank row under the headings
    }
    if (m.frame_style == 5) {
        heading_rows += 1;  // the rule
    }
    state.heading_rows = heading_rows;
    const int16_t below = heading_rows > 0 ? 1 : 0;  // the blank row below the last topic row
    int16_t window_height = static_cast<int16_t>(fr + topic_rows + heading_rows + below);
    const int16_t rows = screen_rows;
    if (window_height > rows) {
        // Cut to the topic rows that fit. On a screen too short for even one
        // row (not a text mode of the PC) one row is kept all the same.
        const int16_t fitting_rows =
            std::max<int16_t>(1, static_cast<int16_t>(rows - fr - heading_rows - below));
        m.topic_count =
            std::min<int16_t>(m.topic_count, static_cast<int16_t>(columns * fitting_rows));
        window_height = rows;
    }
    int16_t top = m.top_row;
    if (top == 0) {
        top = static_cast<int16_t>((rows - window_height) / 2 + 1);
    }
    const int16_t shadow_row = has_shadow(m.frame_style) ? 1 : 0;
    if (top + window_height - 1 <= rows) {
        state.bottom_row = static_cast<int16_t>(top + window_height - 1 - shadow_row);
    } else {
        state.bottom_row = static_cast<int16_t>(rows - shadow_row);
        // A window as tall as the screen would start on row 0: row 1.
        top = static_cast<int16_t>(std::max(1, rows - window_height));
    }
    m.top_row = static_cast<uint8_t>(top);
}

}  // namespace

void lay_out(MenuState& state, uint8_t screen_rows) {
    normalise(state.menu);
    label(state.menu);
    fit(state);
    place_across(state);
    place_down(state, screen_rows);
}

void lay_out_menu() {
    lay_out(menu_state, windows::screen_rows);
}

int16_t heading_1_row(const MenuState& state) {
    return static_cast<int16_t>(state.menu.top_row + frame_offset(state));
}

int16_t heading_2_row(const MenuState& state) {
    // With one heading the second one alone takes the first heading row (or,
    // under style 5, the rule row).
    return static_cast<int16_t>(heading_1_row(state) + (state.heading_rows == 2 ? 0 : 1));
}

int16_t rule_row(const MenuState& state) {
    return static_cast<int16_t>(state.menu.top_row + state.heading_rows - 1);
}

int16_t topic_row(const MenuState& state, int16_t n) {
    const int16_t columns = state.menu.columns;
    const int16_t menu_row = static_cast<int16_t>((n + columns - 1) / columns);
    return static_cast<int16_t>(state.menu.top_row + menu_row + state.heading_rows +
                                frame_offset(state) - 1);
}

int16_t topic_text_column(const MenuState& state, int16_t n) {
    const int16_t column = static_cast<int16_t>((n - 1) % state.menu.columns);
    return static_cast<int16_t>(state.menu.left_column + frame_offset(state) + state.menu.margin +
                                1 + column * (state.topic_width + 1));
}

int16_t marker_column(const MenuState& state, int16_t n) {
    return static_cast<int16_t>(topic_text_column(state, n) - 1);
}

void draw_menu() {
    const MenuState& s = menu_state;
    const MenuDefinition& m = s.menu;
    const int16_t left = m.left_column;
    const int16_t top = m.top_row;
    const int16_t right = s.right_column;
    const int16_t bottom = s.bottom_row;

    if (s.pop_up) {
        // The store saves what the window and its shadow cover and draws the shadow.
        windows::open_window(left, top, right, bottom, m.body_fg, m.body_bg, m.frame_style);
    } else {
        screen::clear_region(left, top, right, bottom, m.body_fg, m.body_bg);
        // Drawn in place, the menu stays after run_menu: its shadow is plain
        // blanks on black, and nothing under it is kept.
        if (has_shadow(m.frame_style) && left > 1) {
            for (int16_t row = static_cast<int16_t>(top + 1); row <= bottom + 1; ++row) {
                write(static_cast<int16_t>(left - 1), row, m.body_fg, 0, " ");
            }
            write(left, static_cast<int16_t>(bottom + 1), m.body_fg, 0,
                  screen::repeat_char(static_cast<uint8_t>(right - left - 1), ' '));
        }
    }

    if (m.frame_style >= 1 && m.frame_style <= 4) {
        screen::draw_frame(left, top, right, bottom, m.frame_fg, m.body_bg, m.frame_style);
    } else if (m.frame_style == 5) {
        const auto width = static_cast<uint8_t>(right - left + 1);
        write(left, top, m.frame_fg, m.body_bg, screen::repeat_char(width, 223));
        write(left, rule_row(s), m.frame_fg, m.body_bg, screen::repeat_char(width, 196));
    } else if (m.frame_style >= 6 && m.frame_style <= 9) {
        screen::draw_frame(left, top, right, bottom, m.frame_fg, m.body_bg,
                           static_cast<screen::FrameStyle>(m.frame_style - 5));
    }

    if (!m.heading_1.empty()) {
        screen::write_centered_between(static_cast<uint8_t>(left), static_cast<uint8_t>(right),
                                       static_cast<uint8_t>(heading_1_row(s)), m.accent_fg,
                                       m.body_bg, m.heading_1);
    }
    if (!m.heading_2.empty()) {
        screen::write_centered_between(static_cast<uint8_t>(left), static_cast<uint8_t>(right),
                                       static_cast<uint8_t>(heading_2_row(s)), m.accent_fg,
                                       m.body_bg, m.heading_2);
    }

    for (int16_t n = 1; n <= m.topic_count; ++n) {
        draw_topic(n, false);
    }
    if (s.choice != nullptr) {
        draw_topic(*s.choice, true);
    }
}

void draw_topic(int16_t n, bool highlighted) {
    const MenuState& s = menu_state;
    const MenuDefinition& m = s.menu;
    if (n < 1 || n > m.topic_count) {
        return;
    }
    const TopicText& topic = m.topics[n - 1];
    const int16_t row = topic_row(s, n);
    const int16_t column = topic_text_column(s, n);
    if (highlighted) {
        write(column, row, m.accent_fg, m.bar_bg, topic);
        write(static_cast<int16_t>(column - 1), row, m.frame_fg, m.bar_bg,
              std::string_view(&marker_character, 1));
        return;
    }
    write(column, row, m.body_fg, m.body_bg, topic);
    write(static_cast<int16_t>(column - 1), row, m.body_fg, m.body_bg, " ");
    if (m.pick_style == pick_capitals) {
        const uint8_t position = first_capital_position(topic);
        if (position != 0) {
            const char letter = first_capital(topic);
            write(static_cast<int16_t>(column + position - 1), row, m.accent_fg, m.body_bg,
                  std::string_view(&letter, 1));
        }
    }
}

}  // namespace menu
