// The bar menu's layout and drawing: the working state of one run_menu call,
// the layout that fits the menu to the screen, and the drawing of the window,
// its frame, its headings and its topics.
//
// The screen is 80 columns wide; its rows are the store's screen_rows. The
// layout keeps every window on the screen and every topic count within 1 to
// 30 also for definitions outside the limits that callers are asked to keep.
#pragma once

#include <cstdint>

#include "menu/definition.h"

namespace menu {

// ---- Working state ---------------------------------------------------------------------

struct MenuState {
    MenuDefinition menu;       // the working copy: labelled, fitted, placed
    uint8_t topic_width = 0;   // every topic's width after labelling and fitting
    int16_t heading_rows = 0;  // headings, the blank row under them, the rule of style 5
    int16_t right_column = 0;  // the window's right edge
    int16_t bottom_row = 0;    // the window's bottom edge, the shadow row not counted
    bool pop_up = false;
    int16_t* choice = nullptr;  // the caller's choice variable: the highlighted topic
};

// The working state of the run_menu in progress.
extern MenuState menu_state;

// ---- Layout -----------------------------------------------------------------------------

// The room that the frame and the shadow take, by frame_style (above 9: 0).
int16_t frame_rows(uint8_t frame_style);
int16_t frame_columns(uint8_t frame_style);

// Lays out state.menu for a screen of screen_rows rows: normalises the
// options, labels the topics, fits the columns or shortens the topics, places
// the window and cuts the menu to the screen. Pure: touches nothing else.
void lay_out(MenuState& state, uint8_t screen_rows);
// lay_out(menu_state, windows::screen_rows).
void lay_out_menu();

// Positions of a laid-out menu.
int16_t heading_1_row(const MenuState& state);
int16_t heading_2_row(const MenuState& state);
int16_t rule_row(const MenuState& state);
int16_t topic_row(const MenuState& state, int16_t n);
int16_t topic_text_column(const MenuState& state, int16_t n);
int16_t marker_column(const MenuState& state, int16_t n);

// ---- Drawing ------------------------------------------------------------------------------

// The window (a pop-up through open_window, otherwise straight onto the
// screen with a shadow of its own), the frame, the headings, every topic and
// the highlight on topic *choice.
void draw_menu();
// Topic n highlighted (the bar and the marker, character 16) or plain (with
// its hot letter in pick_capitals). Numbers outside the menu draw nothing.
void draw_topic(int16_t n, bool highlighted);

}  // namespace menu
