// The profit tester: an account per security, driven by buy/sell/stop, with
// run totals over the securities from first_ticker to last_ticker.
#pragma once
#include <cstdint>

#include "machine/machine.h"

enum class Position : int16_t { FLAT, LONG, SHORT };

// What a summary shows: the trades by side, of one security or of the run.
struct TradeCounts {
    int16_t long_trades = 0;        // positions opened on each side
    int16_t short_trades = 0;
    int16_t profitable_longs = 0;   // closed with a gain
    int16_t profitable_shorts = 0;
    int16_t long_stops = 0;         // closed by a stop
    int16_t short_stops = 0;
    float long_profit = 0;          // profit of the closed trades by side
    float short_profit = 0;
};

// The account of the current security; pt_init resets it.
struct Account {
    char mode = 0;                  // 'l', 's' or 'b'; 0 before any pt_init
    Position position = Position::FLAT;
    float cash = 0;
    int16_t shares = 0;
    float entry_price = 0;
    float realized_profit = 0;      // closed trades
    float open_profit = 0;          // realized + the open position, set by pt_total
    TradeCounts counts;
    int16_t stop_flag = 0;          // 1 while a stop closes the position
};

// Added to by every pt_total; reset by pt_init when first_ticker is 1.
struct RunTotals {
    TradeCounts counts;
    float open_profit = 0;          // including the positions left open
};

struct ProfitTester {
    Account account;
    RunTotals totals;
    // The header's clock; tests replace it to get a fixed time.
    long long (*clock)() = nullptr;   // seconds since the epoch; nullptr = time()
};
extern ProfitTester profit_tester;

// The start of a run: no account and no totals left from the run before
// (buy, sell and pt_total work without a #profit_test too).  The clock stays.
void pt_reset();

// The built-ins.  Letters arrive as the first character of the argument.
float pt_init(float* cash, int16_t side);   // side 'l' long, 's' short, 'b' both
float pt_buy();
float pt_sell();
float pt_stop(int16_t letter);
float pt_stopl();
float pt_stops();
float pt_total();
float pt_price();


// printf's "%*.*f" of the float (converted to double) into text, exactly,
// for 1 to 4 decimals, without printf for every finite value below about
// 10^15; returns the length.  text holds at least 64 characters.
int fixed_text(char* text, float value, int width, int decimals);

// The local time in the 24-character form "Wed Jun 30 21:49:08 1993".
void clock_text(long long seconds, char* text);   // text holds 32 characters
