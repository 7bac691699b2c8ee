// The ticker list editor: its menu, the name prompt of a new list, and the
// selection screen, a pick list over the ticker list store in which each
// symbol is drawn in the colour of its selection byte.
#include "ui/ticklist.h"

#include <cstdio>
#include <string>
#include <vector>

#include "pml/tickers.h"
#include "shell/startup.h"
#include "toolkit/files.h"
#include "toolkit/help.h"
#include "toolkit/input.h"
#include "toolkit/keyboard.h"
#include "toolkit/keycodes.h"
#include "toolkit/msgbox.h"
#include "toolkit/picklist.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"
#include "ui/mainmenu.h"
#include "ui/screens.h"

TickList ticklist;

namespace {

// A key the pick list ignores: it only makes the list draw itself again.
constexpr int KEY_REDRAW = 0xFF00;
constexpr int NAME_WIDTH = 8;
constexpr int LIST_ATTR = 0x1E;

constexpr MenuItemRecord ticker_items[] = {
    {1, 4, "New Ticker List       ", 'N', 1, 0, new_ticker_list, 0, 10},
    {3, 4, "Modify Old Ticker List", 'O', 2, 0, modify_ticker_list, 0, 11},
    {},
};
constexpr WindowRecord ticker_window = {10, 25, 16, 55, 0x1E, 0x5F, 1, 2, "Define or Modify Ticker List"};
constexpr MenuRecord ticker_menu_record = {ticker_items, &ticker_window, 0x5F, 0x5E, 0x72, 0x3F};

constexpr WindowRecord name_window = {10, 10, 14, 70, 0x0E, 0x5F, 0, 2, "Create New Ticker List"};

constexpr PickBox list_box = {3, 3, 20, 77, 1, 2, 0x17, 0x74};

constexpr KeyLabel list_keys[] = {
    {"[F1]=Help", LabelPlace::AT, 1},
    {"[F3]=Save", LabelPlace::AT, 15},
    {"[F8]=Unselect ALL", LabelPlace::AT, 30},
    {"[F9]=Select ALL", LabelPlace::AT, 50},
    {"[ESC]=Quit", LabelPlace::RIGHT, 0},
    {},
};

int toggle_current(int)
{
    int16_t i = static_cast<int16_t>(pick_current());
    if (i >= 0 && i < ticker_store.count) {
        uint8_t& flag = ticker_store.selection[i];
        flag = flag == TICKER_SELECTED ? TICKER_UNSELECTED : TICKER_SELECTED;
    }
    return KEY_REDRAW;
}

int save_and_leave(int)
{
    ticklist.saved = 1;
    return KEY_ESC;
}

int select_every(int)
{
    select_all(TICKER_SELECTED);
    return KEY_ENTER;
}

int unselect_every(int)
{
    select_all(TICKER_UNSELECTED);
    return KEY_ENTER;
}

// The list's titles: the menu's name on top, the file's name at the bottom.
void list_opened()
{
    add_shadow();
    win_title("TICKER List Selection Menu", TITLE_CENTRE, LIST_ATTR);
    std::string name = ticklist.name;
    const size_t room = 73;
    if (name.size() > room) name = "..." + name.substr(name.size() - (room - 3));
    int len = static_cast<int>(name.size());
    win_title_bottom(name.c_str(), 1 + std::max(0, (72 - len) / 2), LIST_ATTR);
}

}  // namespace

void ticker_menu()
{
    run_menu(ticker_menu_record);
}

void new_ticker_list()
{
    open_window(name_window);
    std::string name;
    for (;;) {
        win_clear();
        win_gotoxy(1, 1);
        char buffer[NAME_WIDTH + 1] = {};
        int16_t result = input_line(buffer, sizeof buffer, "'Enter Ticker File Name: ' !R!F!R!FFFFFF'.TCK'");
        if (result == 1) {
            close_window();
            return;
        }
        if (result != 0) show_toolkit_error();
        name = buffer;
        add_default_extension(name, ".TCK");
        if (find_file_nocase(name).empty()) break;
        win_clear();
        win_gotoxy(1, 1);
        char text[128];
        std::snprintf(text, sizeof text, "\a'%s' already exists.", name.c_str());
        win_print(text);
        key_read();
    }
    close_window();
    ticklist.name = name;
    collect_symbols();
    select_tickers();
    // A new list is written whatever the screen ended with.
    save_ticker_list(name.c_str());
    release_ticker_list();
}

void modify_ticker_list()
{
    std::string name = pick_ticker_file();
    if (name.empty()) return;
    ticklist.name = name;
    // A list that cannot be read is not offered for saving: the save would
    // replace it with the marks of nothing.
    if (mark_listed_tickers(name.c_str()) == 0 && select_tickers() == 1) save_ticker_list(name.c_str());
    release_ticker_list();
}

int select_tickers()
{
    ticklist.saved = 0;
    bind_key(KEY_SPACE, toggle_current);
    bind_key(KEY_F3, save_and_leave);
    bind_key(KEY_F9, select_every);
    bind_key(KEY_F8, unselect_every);
    mouse_buttons(KEY_SPACE, KEY_ESC, KEY_F1);
    int key_line = open_key_line(list_keys);

    if (ticker_store.left_out > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "%d symbols did not fit into the list and are left out.",
                      ticker_store.left_out);
        error_box(text);
    }
    std::vector<std::string> entries;
    entries.reserve(ticker_store.count);
    for (int16_t i = 0; i < ticker_store.count; ++i) entries.emplace_back(ticker_symbol(i));
    pick_attributes(ticker_store.selection.data());
    help_category(16);

    int start = 0;
    for (;;) {
        int16_t chosen = string_pick(list_box, entries, start, list_opened);
        if (chosen < 0) {
            if (toolkit_error.code != TK_ESCAPE) show_toolkit_error();
            break;
        }
        start = chosen;   // Enter only draws the list again
    }

    unbind_key(KEY_SPACE);
    unbind_key(KEY_F3);
    unbind_key(KEY_F9);
    unbind_key(KEY_F8);
    mouse_buttons_default();
    pick_attributes(nullptr);
    close_key_line(key_line);
    return ticklist.saved;
}
