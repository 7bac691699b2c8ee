// Vertical menus: begin with the window and an open routine, add items,
// end with the initial item and the four attributes, run.
#pragma once
#include <cstdint>

using MenuRoutine = void (*)();

// Each returns 0, or -1 with the toolkit error set.
int16_t menu_begin(int top, int left, int bottom, int right, int border, int border_attr, int window_attr,
                   void (*opened)());
int16_t menu_item(int row, int col, const char* text, char select_char, int tag, MenuRoutine routine,
                  int hot_key, int help_category);
int16_t menu_end(int initial_tag, int text_attr, int select_attr, int nonselect_attr, int bar_attr);

// Runs the menu defined last: Up, Down, Home and End move the bar; Enter,
// an item's selection character (either case) or its hot key chooses it.
// A chosen item's routine runs and the menu stays; an item without one
// ends the menu with its tag.  Esc gives 0; -1 on error.
int16_t menu_run();
