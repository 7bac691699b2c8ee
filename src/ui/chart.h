// The chart screen: one security's candles (or a line of closes) with an
// overlay, its volume and a study below, drawn in text cells; opened from
// the main menu, from the selection results and after a profit test.
// Overlay and study are KELSL expressions computed by the run driver over
// the security, so that a chart shows what a script computes.
#pragma once
#include <string>
#include <vector>

#include "pml/datasource.h"

// One security's quotes, oldest first (at most the 32767 latest).
struct ChartQuotes {
    std::string symbol;
    std::string name;
    std::vector<float> dates, opens, highs, lows, closes, volumes;
    std::string problem;       // why there are no quotes, "" when read
    int count() const { return static_cast<int>(dates.size()); }
};

// Values the engine computed, one per quote of the run that computed them;
// `offset` is the chart quote of the first value (the run may hold fewer).
struct ChartSeries {
    std::vector<float> values;
    int offset = 0;
    std::string error;         // what could not be drawn, "" when all is drawn
};

// A trade of the profit test's journal on a chart quote.
struct ChartTrade {
    int day = 0;
    bool buying = false;       // Buy or Cover (or a stop of a short)
};
struct ProfitChart {
    std::vector<ChartTrade> trades;
    ChartSeries equity;        // the account's cash plus its open position
    float initial_cash = 0;
};

// The securities of the configured data directories, in their order: all
// of them for an empty `ticker_list`, else those the list names.
std::vector<SecurityRecord> chart_securities(const std::string& ticker_list);
// The quotes of `symbol` from the first directory that holds it.
ChartQuotes read_chart_quotes(const std::string& symbol);
// `expression` over the security, as the script "x : array; x := expression;"
// computes it; a run that fails, a value that is no array or a math error
// says so in `error`.  `what` names the expression in a compile error's
// report (which shows the expression and a caret under the fault).
ChartSeries compute_chart_series(const ChartQuotes& quotes, const std::string& expression,
                                 const char* what = "Expression");
// Runs the profit-test script over the security alone: its journal's trades
// and the account's equity on every quote.
ProfitChart compute_profit_chart(const ChartQuotes& quotes, const std::string& script);

// The screen over `securities`, starting at `index`; N and P move through
// the list.  With a profit-test script the trades are marked and the study
// pane shows the equity.  Returns the index shown last.
int chart_screen(const std::vector<SecurityRecord>& securities, int index, const std::string& profit_script = "");
// The security pick in front of the screen, until Esc.
void chart_pick_and_show(const std::vector<SecurityRecord>& securities, const std::string& profit_script = "");
// After a profit test run from the menu: the charts of the list's
// securities with the script's trades and equity.
void chart_profit_test(const std::string& script, const std::string& ticker_list);
// Overlay and study stay what the user last made them while kel runs;
// this sets them back to the 20-day average and rsi(14).
void chart_default_expressions();
// The main menu's "View Charts": all securities or a ticker list's.
void view_charts_item();

constexpr int CHART_HELP = 70;          // the chart screen's help category
constexpr int VIEW_CHARTS_HELP = 8;     // the main menu item's
