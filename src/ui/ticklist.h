// The ticker list editor: every symbol of every configured data directory
// in one sorted list; the user marks the wanted ones and the marked symbols
// are written as a .TCK file.
#pragma once
#include <string>

struct TickList {
    std::string name;     // the list being made or changed
    int saved = 0;        // F3 ended the selection screen
};
extern TickList ticklist;

// The "Define or Modify Ticker List" menu, until Esc.
void ticker_menu();
void new_ticker_list();
void modify_ticker_list();
// The selection screen over the ticker list store: 1 when the user saved
// with F3, 0 otherwise.
int select_tickers();
