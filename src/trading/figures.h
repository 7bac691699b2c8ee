// The profit test's standard figures (docs/profit-test.md defines each),
// its trades and daily equity as CSV files.
#pragma once
#include <cstdint>
#include <vector>

#include "trading/profit.h"

// The figures of a set of trades.
struct TradeFigures {
    int32_t trades = 0;
    double win_rate = 0;            // percent of the trades with a profit
    double gross_profit = 0;
    double gross_loss = 0;          // positive
    double expectancy = 0;          // profit per trade
    double average_pct = 0;
    double best_pct = 0;
    double worst_pct = 0;
    double average_days = 0;
    bool has_profit_factor() const { return gross_loss > 0; }
    double profit_factor() const { return gross_profit / gross_loss; }
};

// One security's figures.
struct Figures {
    double net_profit = 0;
    double net_pct = 0;
    double buy_hold_pct = 0;
    double drawdown_pct = 0;
    int32_t drawdown_days = 0;
    double exposure_pct = 0;
    int32_t test_days = 0;
    TradeFigures trades;
    bool has_growth = false;
    double growth_pct = 0;          // a year's growth rate
    double sharpe = 0;
    double sortino = 0;
};

// A trade's profit as a percent of its entry value.
double trade_pct(const Trade& t);
TradeFigures trade_figures(const std::vector<Trade>& trades);
// From the account's daily equity, its trades, the profit including the
// open position, and the quotes.
Figures security_figures(const Account& account, const float* closes, const float* dates);

// Takes the equity of the days from..to at the closes, with `cash` and the
// shares held (short ones negative) the same all along; writes the equity
// file's rows.
void equity_days(EquityCurve& curve, int32_t from, int32_t to, double cash, int32_t held);

// pt_total's part after the summary: the figures (under #report), the
// files' rows, the run's results.
void account_results(float last_close);
void print_run_figures(const RunTotals& totals);

// Opens a CSV file and writes its header; false when it cannot be made.
bool open_trades_file(const char* name);
bool open_equity_file(const char* name);
void close_trade_files();

// A YYMMDD date as YYYY-MM-DD; text holds at least 24 characters.
void iso_date(float date, char* text);
