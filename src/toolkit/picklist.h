// Pick lists: a scrolling list of strings with a bar, and the file pick
// built on it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PickBox {
    int top = 0, left = 0, bottom = 0, right = 0;
    int border = 0, border_attr = 0, window_attr = 0, bar_attr = 0;
};

// Up, Down, PgUp, PgDn, Home and End move the bar; a typed character moves
// it to the next entry starting with it (without regard to case); Enter
// returns the entry's index; Esc gives -1.  `opened` runs when the list
// window has been drawn.
int16_t string_pick(const PickBox& box, const std::vector<std::string>& entries, int start, void (*opened)());

// Per-entry attributes of the string pick (nullptr: the window's own);
// the array must hold one byte per entry while it is installed.
void pick_attributes(const uint8_t* attributes);
// The entry under the bar of the running string pick (for key bindings).
int pick_current();

// The file pick over `pattern` starting in the current directory: choosing
// a directory lists it, choosing a file returns its full path; Esc gives
// "".  The title shows the directory and pattern listed.  The current
// directory of the process is never changed.  A file named `hidden` (in
// any case) is not listed.
std::string file_pick(const PickBox& box, const char* pattern, void (*opened)(), const char* hidden = nullptr);
