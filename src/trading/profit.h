// The profit tester: an account per security, driven by buy/sell/stop, with
// run totals over the securities from first_ticker to last_ticker.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"

enum class Position : int16_t { FLAT, LONG, SHORT };

// What a summary shows: the trades by side, of one security or of the run.
struct TradeCounts {
    // 32-bit: a run's totals over many securities pass 32767 trades.
    int32_t long_trades = 0;        // positions opened on each side
    int32_t short_trades = 0;
    int32_t profitable_longs = 0;   // closed with a gain
    int32_t profitable_shorts = 0;
    int32_t long_stops = 0;         // closed by a stop
    int32_t short_stops = 0;
    float long_profit = 0;          // profit of the closed trades by side
    float short_profit = 0;
};

// How trades are filled and sized, set by the script's directives (all
// zero: at the close, no costs, all the cash, at most 32767 shares).
enum class Sizing : int8_t { ALL, CASH, PERCENT };
struct TradeSettings {
    double commission_pct = 0;      // of each fill's value
    double commission_fixed = 0;    // added to each fill
    double commission_min = 0;      // the least a fill pays
    double slippage_pct = 0;        // each fill's price moves against the trade
    bool next_open = false;         // fill at the next day's open
    bool sized = false;             // #position_size given: no 32767 cap
    Sizing sizing = Sizing::ALL;
    double size = 0;                // Sizing::CASH the amount, PERCENT the percent
    bool report = false;            // the standard figures after each summary
    std::string trades_file;
    std::string equity_file;
    bool costs() const { return commission_pct != 0 || commission_fixed != 0 || commission_min != 0; }
};

enum class ExitReason : int8_t { RULE, STOP, OPEN };

// One position from its entry fill to its exit fill (or to the last close
// while it is open).  Days count from 1 as the active length does.
struct Trade {
    Position side = Position::LONG;
    int32_t entry_day = 0;
    int32_t exit_day = 0;
    float entry_date = 0;           // YYMMDD
    float exit_date = 0;
    float entry_price = 0;          // as filled, after slippage
    float exit_price = 0;
    int32_t shares = 0;
    float costs = 0;                // of both fills
    float profit = 0;               // after costs
    ExitReason reason = ExitReason::RULE;
};

// What the report needs of the daily equity E(0) .. E(T), E(0) at the
// close of the day before the first test day, taken a day at a time.
struct EquityCurve {
    int32_t start_day = 0;          // E(0)'s day
    int32_t next_day = 0;           // the day the next value is for
    int32_t days = 0;               // test days taken (T)
    double first = 0;               // E(0)
    double last = 0;                // E(T)
    double peak = 0;
    int32_t peak_at = 0;
    double drawdown_pct = 0;        // the deepest so far
    int32_t drawdown_peak = 0;      // where its peak was
    int32_t recovered_at = -1;      // the first day back at that peak, -1 none
    int32_t held_days = 0;          // with a position at the close
    double return_sum = 0;          // of the daily returns
    double return_squares = 0;
    double downside = 0;            // the sum of the negative returns' squares
};

// An action decided on one day that fills at the next day's open.
enum class Pending : int8_t { BUY, SELL, STOP_LONG, STOP_SHORT };

// The account of the current security; pt_init resets it.
struct Account {
    char mode = 0;                  // 'l', 's' or 'b'; 0 before any pt_init
    Position position = Position::FLAT;
    float cash = 0;
    int32_t shares = 0;
    float entry_price = 0;
    float realized_profit = 0;      // closed trades
    float open_profit = 0;          // realized + the open position, set by pt_total
    TradeCounts counts;
    int16_t stop_flag = 0;          // 1 while a stop closes the position

    float initial_cash = 0;
    float entry_costs = 0;          // the open position's entry fill
    int32_t entry_day = 0;
    std::vector<Trade> trades;      // closed, in order
    // Next-open fills: the actions decided on pending_day, and the position
    // they will leave.
    std::vector<Pending> pending;
    int32_t pending_day = 0;
    Position planned = Position::FLAT;
    // The daily equity at each test day's close, from the day before the
    // first test day (followed only for the report and the equity file).
    int32_t first_day = 0;          // 0: no test days begun
    EquityCurve curve;
};

// One security's figures, kept for the run's report.
struct SecurityResult {
    std::string symbol;
    double return_pct = 0;
    double drawdown_pct = 0;
    double buy_hold_pct = 0;
};

// Added to by every pt_total; reset by pt_init when first_ticker is 1.
struct RunTotals {
    TradeCounts counts;
    float open_profit = 0;          // including the positions left open
    float initial_cash = 0;         // summed over the securities
    std::vector<Trade> trades;      // closed, of every security
    std::vector<SecurityResult> securities;
};

struct ProfitTester {
    TradeSettings settings;
    Account account;
    RunTotals totals;
    FILE* trades_file = nullptr;    // open from the directive to the last pt_total
    FILE* equity_file = nullptr;
    // The header's clock; tests replace it to get a fixed time.
    long long (*clock)() = nullptr;   // seconds since the epoch; nullptr = time()
};
extern ProfitTester profit_tester;

// The start of a run: no account and no totals left from the run before
// (buy, sell and pt_total work without a #profit_test too), default
// settings, no files.  The clock stays.
void pt_reset();

// The profit test's days: `first` is the first test day's length.  Each
// test day `day` begins with pt_open_day, which fills at its open what the
// day before decided.
void pt_begin_days(int32_t first);
void pt_open_day(int32_t day);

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
