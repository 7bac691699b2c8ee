// Menus.  The definition being built is taken over by menu_run, so a
// routine of a running menu may define and run another one.
#include "toolkit/menu.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "toolkit/help.h"
#include "toolkit/keyboard.h"
#include "toolkit/keycodes.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"

namespace {

// One line of a menu as menu_item recorded it. Only the pointer to the text is kept, so the
// caller's string must stay alive until menu_run has returned.
struct MenuItem {
    int row = 0, col = 0;
    const char* text = nullptr;
    char select_char = 0;
    int tag = 0;
    MenuRoutine routine = nullptr;
    // Compared with the whole key code in chosen_by; 0 means the item has none.
    int hot_key = 0;
    int help = 0;
};

// A menu from its definition to the end of its run. `begun` and `ended` record which steps have
// been made, so menu_run can refuse a half-built definition.
struct Menu {
    int top = 0, left = 0, bottom = 0, right = 0, border = 0, border_attr = 0, window_attr = 0;
    void (*opened)() = nullptr;
    std::vector<MenuItem> items;
    int initial_tag = 0;
    int attrs[4] = {};   // text, selection character, non-selectable, bar
    bool begun = false;
    bool ended = false;
};
// The one definition under construction, shared by the four public calls: begin, items, end and
// run must come in that order. menu_begin throws away whatever an unfinished definition left here.
Menu pending;

// Records the reason in toolkit_error and supplies the -1 that the public calls return.
int fail(int16_t code)
{
    toolkit_error.code = code;
    return -1;
}

// Zero matches nothing, so an item without a selection character is never chosen by a letter. The
// casts keep characters above 127 from reaching tolower as negative numbers.
bool same_letter(int a, int b)
{
    return a != 0 && std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

void draw_item(const Menu& menu, const MenuItem& item, bool bar)
{
    // Under the bar the whole text has one attribute, selection character included.
    if (bar) {
        win_write(item.row, item.col, bar_over(menu.attrs[3], menu.attrs[0]), item.text);
        return;
    }
    win_write(item.row, item.col, menu.attrs[0], item.text);
    for (const char* p = item.text; *p; ++p) {
        // Only the first match is recoloured: in "Save as" with 's', the S in column 0 changes and
        // the later ones stay.
        if (same_letter(*p, item.select_char)) {
            char one[2] = {*p, '\0'};
            win_write(item.row, item.col + static_cast<int>(p - item.text), menu.attrs[1], one);
            break;
        }
    }
}

void draw_menu(const Menu& menu, int current)
{
    // Every item is drawn again, which also wipes the bar off the item it has left.
    for (size_t i = 0; i < menu.items.size(); ++i)
        draw_item(menu, menu.items[i], static_cast<int>(i) == current);
    // Needs at least one item; menu_end sees to that by refusing an empty menu.
    win_gotoxy(menu.items[current].row, menu.items[current].col);
}

// The item a key chooses, or -1.
int chosen_by(const Menu& menu, int key)
{
    // Hot keys of all items are tried before any selection character, so a hot key on the last
    // item beats a matching letter on the first.
    for (size_t i = 0; i < menu.items.size(); ++i)
        if (menu.items[i].hot_key != 0 && menu.items[i].hot_key == key)
            return static_cast<int>(i);
    int ch = key_char(key);
    for (size_t i = 0; i < menu.items.size(); ++i)
        if (ch != 0 && same_letter(ch, menu.items[i].select_char))
            return static_cast<int>(i);
    return -1;
}

// The item a mouse press hit, or -1.
int item_at(const Menu& menu, int mouse)
{
    MouseEvent at = mouse_event(mouse);
    int row = 0, col = 0;
    // win_point measures against the active window, so the menu's window must be on top here.
    if (!win_point(at.row, at.col, &row, &col))
        return -1;
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        // Only the text itself can be hit: "Open" at column 4 takes columns 4 to 7, not the rest
        // of the row.
        if (row == item.row && col >= item.col && col < item.col + static_cast<int>(std::strlen(item.text)))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

int16_t menu_begin(int top, int left, int bottom, int right, int border, int border_attr, int window_attr,
                   void (*opened)())
{
    pending = {};
    pending.top = top;
    pending.left = left;
    pending.bottom = bottom;
    pending.right = right;
    pending.border = border;
    pending.border_attr = border_attr;
    pending.window_attr = window_attr;
    pending.opened = opened;
    pending.begun = true;
    return 0;
}

int16_t menu_item(int row, int col, const char* text, char select_char, int tag, MenuRoutine routine, int hot_key,
                  int help_category)
{
    if (!pending.begun)
        return fail(TK_NO_MENU_BEGIN);
    if (text == nullptr)
        return fail(TK_NO_MENU_ITEMS);
    pending.items.push_back({row, col, text, select_char, tag, routine, hot_key, help_category});
    return 0;
}

int16_t menu_end(int initial_tag, int text_attr, int select_attr, int nonselect_attr, int bar_attr)
{
    if (!pending.begun)
        return fail(TK_NO_MENU_BEGIN);
    if (pending.items.empty())
        return fail(TK_NO_MENU_ITEMS);
    pending.initial_tag = initial_tag;
    pending.attrs[0] = text_attr;
    pending.attrs[1] = select_attr;
    pending.attrs[2] = nonselect_attr;
    pending.attrs[3] = bar_attr;
    pending.ended = true;
    return 0;
}

int16_t menu_run()
{
    if (!pending.begun)
        return fail(TK_NO_MENU);
    if (!pending.ended)
        return fail(TK_NO_MENU_END);
    // The definition is used up from here on, even when the window cannot be opened, so each run
    // needs a new one.
    Menu menu = std::move(pending);
    pending = {};
    if (win_open(menu.top, menu.left, menu.bottom, menu.right, menu.border, menu.border_attr, menu.window_attr) == 0)
        return fail(TK_BAD_COORDINATES);
    int handle = win_active();
    if (menu.opened)
        menu.opened();
    int count = static_cast<int>(menu.items.size());
    // The first item with the initial tag gets the bar; if no tag matches it starts on the first
    // item.
    int current = 0;
    for (int i = 0; i < count; ++i) {
        if (menu.items[i].tag == menu.initial_tag) {
            current = i;
            break;
        }
    }
    // Each item sets its own help category while the bar is on it, so both exits of the loop put
    // this one back.
    int saved_help = help_current_category();
    for (;;) {
        cursor_show(false);
        draw_menu(menu, current);
        help_category(menu.items[current].help);
        int key = toolkit_event();
        if (is_mouse_key(key)) {
            // A press on an item puts the bar there first; the left button then chooses it.
            int hit = item_at(menu, key);
            if (hit >= 0) {
                current = hit;
                draw_menu(menu, current);
                help_category(menu.items[current].help);
            }
            key = mouse_click_key(key, hit >= 0);
            if (key == 0)
                continue;
        }
        int choice = -1;
        if (key == KEY_ESC) {
            win_close();
            help_category(saved_help);
            return 0;
        } else if (key == KEY_UP) {
            // Adding count keeps the remainder from going negative: with 3 items, Up from 0 gives
            // (0 + 3 - 1) % 3 = 2, the last.
            current = (current + count - 1) % count;
        } else if (key == KEY_DOWN) {
            current = (current + 1) % count;
        } else if (key == KEY_HOME) {
            current = 0;
        } else if (key == KEY_END) {
            current = count - 1;
        } else if (key == KEY_ENTER) {
            choice = current;
        } else {
            choice = chosen_by(menu, key);
        }
        if (choice < 0)
            continue;
        current = choice;
        const MenuItem& item = menu.items[choice];
        if (item.routine == nullptr) {
            win_close();
            help_category(saved_help);
            // Esc returns 0 and errors return -1, so an item that ends the menu needs another tag
            // to be told apart from them.
            return static_cast<int16_t>(item.tag);
        }
        // The bar must show on the chosen item while its routine runs; the loop draws again only
        // after the routine has returned.
        draw_menu(menu, current);
        item.routine();
        // The routine may have left another window active, and both drawing and mouse hits work on
        // the active one.
        win_activate(handle);
    }
}
