// The standard figures of a profit test, and its CSV files.  Figures are
// computed in double from the stored 32-bit values; docs/profit-test.md
// gives each formula.
#include "trading/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/machine.h"

namespace {

constexpr double TRADING_DAYS = 252;   // a year of daily returns

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// Takes the vector by value because the sort reorders it; the caller's list keeps its order. An
// even count averages the two middle values: 1, 3, 5, 9 gives 4.
double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The calendar day number of a YYMMDD date (days since 1 March 1900 of a
// proleptic Gregorian calendar), for the years between two dates.
long day_number(float date)
{
    // The year part counts from 1900, so 1240229 is 29 February 2024. A zero or negative date
    // becomes 0, which still gives a number but no real day.
    const long d = date > 0 ? static_cast<long>(date) : 0;
    long y = 1900 + d / 10000;
    const long m = d / 100 % 100;
    const long day = d % 100;
    const long mp = (m + 9) % 12;   // March = 0
    // January and February count as months 10 and 11 of the year before, so a leap day falls at
    // the end of the counted year. 1240229 and 1240301 thus come out one day apart.
    if (m <= 2) --y;
    // (153 * mp + 2) / 5 is the number of days before the month, counted from March: 0 for March,
    // 31 for April, 61 for May. The integer divisions must stay as they are.
    return 365 * y + y / 4 - y / 100 + y / 400 + (153 * mp + 2) / 5 + day;
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const char* text)
{
    if (!std::strpbrk(text, ",\"\r\n")) return text;
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        // A quote inside the field is doubled, so a"b is written as "a""b".
        if (*c == '"') out += '"';
        out += *c;
    }
    return out + "\"";
}

void write_trade(FILE* f, const char* symbol, const Trade& t)
{
    // Indexed by the numeric value of ExitReason, so the order of these words must follow that
    // enum.
    static const char* const reasons[] = {"rule", "stop", "open"};
    char entry[24];
    char exit[24];
    iso_date(t.entry_date, entry);
    iso_date(t.exit_date, exit);
    std::fprintf(f, "%s,%s,%s,%.4f,%s,%.4f,%d,%.2f,%.2f,%.2f,%d,%s\n", csv_field(symbol).c_str(),
                 t.side == Position::SHORT ? "short" : "long", entry, static_cast<double>(t.entry_price), exit,
                 static_cast<double>(t.exit_price), static_cast<int>(t.shares), static_cast<double>(t.costs),
                 static_cast<double>(t.profit), trade_pct(t), static_cast<int>(t.exit_day - t.entry_day),
                 reasons[static_cast<int>(t.reason)]);
}

// The open position as a trade ending at the last close.
Trade open_trade(const Account& a, float last_close)
{
    Trade t;
    t.side = a.position;
    t.entry_day = a.entry_day;
    t.exit_day = run.active_length;
    // Days count from 1 and the arrays from 0, hence the - 1. Without dates, or without an entry
    // day, the date stays 0.
    t.entry_date = run.dates && a.entry_day > 0 ? run.dates[a.entry_day - 1] : 0.0f;
    t.exit_date = run.dates && run.active_length > 0 ? run.dates[run.active_length - 1] : 0.0f;
    t.entry_price = a.entry_price;
    t.exit_price = last_close;
    t.shares = a.shares;
    t.costs = a.entry_costs;
    // The price change is worked out in double and turned round for a short. A short of 100 shares
    // from 50 with a last close of 45 and entry costs of 10 gives 100 * 5 - 10 = 490; no exit
    // costs are charged, as nothing was sold or bought back.
    double points = static_cast<double>(last_close) - a.entry_price;
    if (a.position == Position::SHORT) points = -points;
    t.profit = static_cast<float>(a.shares * points - a.entry_costs);
    t.reason = ExitReason::OPEN;
    return t;
}

void print_trade_figures(const TradeFigures& t)
{
    print_run(" Closed trades     %8d     Win rate        %8.2f%%\n", static_cast<int>(t.trades), t.win_rate);
    if (t.has_profit_factor())
        print_run(" Profit factor     %8.2f     Expectancy $    %8.2f\n", t.profit_factor(), t.expectancy);
    else
        print_run(" Profit factor          n/a     Expectancy $    %8.2f\n", t.expectancy);
    print_run(" Trade %% average   %8.2f     Best %8.2f     Worst %8.2f\n", t.average_pct, t.best_pct,
              t.worst_pct);
    print_run(" Days held average %8.2f\n", t.average_days);
}

void print_figures(const char* symbol, const Figures& f)
{
    print_run("                         Report for %s\n", symbol);
    print_run("---------------------------------------------------------------\n");
    print_run(" Net profit $      %8.2f     of the cash     %8.2f%%\n", f.net_profit, f.net_pct);
    print_run(" Buy and hold      %8.2f%%    over %d days\n", f.buy_hold_pct, static_cast<int>(f.test_days));
    print_run(" Max drawdown      %8.2f%%    lasting %d days\n", f.drawdown_pct, static_cast<int>(f.drawdown_days));
    print_run(" Exposure          %8.2f%%\n", f.exposure_pct);
    print_trade_figures(f.trades);
    // has_growth is set by security_figures when the span of dates, the starting cash and the
    // final equity are all positive; otherwise there is no rate to show.
    if (f.has_growth) print_run(" Annual growth     %8.2f%%\n", f.growth_pct);
    else print_run(" Annual growth          n/a\n");
    print_run(" Sharpe            %8.2f     Sortino         %8.2f\n", f.sharpe, f.sortino);
    print_run(" (daily equity returns, risk-free rate 0, times the square root of 252)\n\n");
}

}  // namespace

// Writes into a buffer that must hold at least 24 characters. 1240315 becomes 2024-03-15.
void iso_date(float date, char* text)
{
    // The range is tested before the cast, since converting a negative or too large float to an
    // unsigned integer is undefined. Such values, and NaN, become 0 and print as 1900-00-00.
    const uint32_t d = date >= 0.0f && date < 100000000.0f ? static_cast<uint32_t>(date) : 0u;
    std::snprintf(text, 24, "%04u-%02u-%02u", 1900 + d / 10000 % 10000, d / 100 % 100, d % 100);
}

// Profit as a percentage of the position's value at entry, not of the account's cash. An entry
// value of zero gives 0 instead of a division by zero.
double trade_pct(const Trade& t)
{
    const double entry = static_cast<double>(t.shares) * t.entry_price;
    return entry > 0 ? t.profit / entry * 100 : 0;
}

TradeFigures trade_figures(const std::vector<Trade>& trades)
{
    TradeFigures f;
    f.trades = static_cast<int32_t>(trades.size());
    if (trades.empty()) return f;
    int32_t winners = 0;
    double profit = 0;
    double pct = 0;
    double days = 0;
    // Seeded from the first trade rather than from 0, so a run of losing trades reports a negative
    // best and a run of winning ones a positive worst.
    f.best_pct = f.worst_pct = trade_pct(trades[0]);
    for (const Trade& t : trades) {
        if (t.profit > 0) {
            ++winners;
            f.gross_profit += t.profit;
        } else {
            // Losses are summed as a positive amount. A trade that breaks even lands here too: it
            // adds nothing to the loss but does not count as a winner, so profits of 30, -10 and 0
            // give a win rate of 33.33%.
            f.gross_loss -= t.profit;
        }
        profit += t.profit;
        const double p = trade_pct(t);
        pct += p;
        f.best_pct = std::max(f.best_pct, p);
        f.worst_pct = std::min(f.worst_pct, p);
        days += t.exit_day - t.entry_day;
    }
    const double n = f.trades;
    f.win_rate = winners / n * 100;
    f.expectancy = profit / n;
    f.average_pct = pct / n;
    f.average_days = days / n;
    return f;
}

namespace {

// The running sums and the drawdown's state of EquityCurve, in locals while
// a stretch of days is taken.
struct EquityRun {
    // t counts the daily returns taken so far, and the three day fields below are on that same
    // count. A recovered_at of -1 means the deepest drawdown has not yet been made good. Changes
    // reach the EquityCurve through put().
    double sum, squares, downside, last, peak, drawdown;
    int32_t t, peak_at, drawdown_peak, recovered_at;

    explicit EquityRun(const EquityCurve& e)
        : sum(e.return_sum), squares(e.return_squares), downside(e.downside), last(e.last), peak(e.peak),
          drawdown(e.drawdown_pct), t(e.days), peak_at(e.peak_at), drawdown_peak(e.drawdown_peak),
          recovered_at(e.recovered_at)
    {
    }

    // Every branch here is seldom taken: a new peak is chosen without one.
    void take(double value)
    {
        // The return is measured against the previous day's equity, so days must be taken in
        // order. A previous equity of 0 gives a return of 0.
        const double r = last != 0 ? value / last - 1 : 0;
        last = value;
        ++t;
        sum += r;
        squares += r * r;
        downside += r < 0 ? r * r : 0;
        // Must run before the peak is updated, as it compares the value with the peak the drawdown
        // fell from. With equity 100 at the start and then 120, 90, 120, the 25% drawdown has its
        // peak at day 1 and is recovered at day 3.
        if (recovered_at < 0 && drawdown > 0 && value >= peak && drawdown_peak == peak_at) recovered_at = t;
        const bool higher = value > peak;
        peak_at = higher ? t : peak_at;
        peak = higher ? value : peak;
        // Deeper than the deepest, or nearly (for the rounding): the
        // division only then.
        if (peak > 0 && (peak - value) * 100 > drawdown * peak * (1 - 1e-9)) {
            const double dd = (peak - value) / peak * 100;
            // The exact test decides; the one above merely lets near ties through. Being strict,
            // it keeps the earlier of two equal drawdowns, and a deeper one starts the wait for
            // recovery anew.
            if (dd > drawdown) {
                drawdown = dd;
                drawdown_peak = peak_at;
                recovered_at = -1;
            }
        }
    }

    void put(EquityCurve& e) const
    {
        e.return_sum = sum;
        e.return_squares = squares;
        e.downside = downside;
        e.last = last;
        e.peak = peak;
        e.drawdown_pct = drawdown;
        e.days = t;
        e.peak_at = peak_at;
        e.drawdown_peak = drawdown_peak;
        e.recovered_at = recovered_at;
    }
};

}  // namespace

// Takes the days from..to, both included and counted from 1, during which cash and holding do not
// change. Stretches must be passed in date order, because the first return of each is measured
// against the last equity of the one before.
void equity_days(EquityCurve& e, int32_t from, int32_t to, double cash, int32_t held)
{
    if (from > to) return;
    const double shares = held;
    const float* closes = run.c;
    int32_t day = from;
    // The start day sets the base for the first return. It is not itself counted in the curve's
    // days and gets no row in the equity file.
    if (day == e.start_day) {
        e.first = e.last = e.peak = static_cast<float>(cash + shares * closes[day - 1]);
        ++day;
    }
    // Copied only after the start day has been set above; made earlier, it would carry the old
    // last and peak, and put() would write them back.
    EquityRun equity(e);
    FILE* const rows = run.dates ? profit_tester.equity_file : nullptr;
    if (rows) {
        for (; day <= to; ++day) {
            const double value = static_cast<float>(cash + shares * closes[day - 1]);
            equity.take(value);
            char date[24];
            iso_date(run.dates[day - 1], date);
            std::fprintf(rows, "%s,%s,%.2f,%d\n", csv_field(run.current.symbol).c_str(), date, value,
                         static_cast<int>(held));
        }
    } else if (held == 0) {
        // Flat, the equity is the cash from the first day on: the later
        // days' returns are 0 and change no peak.
        if (day <= to) {
            // The first flat day is taken in full because its equity may differ from the day
            // before. The rest just raise the count: for days 11 to 15, take() counts one and to -
            // day adds the other 4.
            equity.take(static_cast<float>(cash));
            equity.t += to - day;
        }
    } else {
        for (; day <= to; ++day) equity.take(static_cast<float>(cash + shares * closes[day - 1]));
    }
    equity.put(e);
    // Leaves out the start day, so held_days matches the count of returns. With a start day of 20,
    // a stretch from 20 to 25 adds 25 - 21 + 1 = 5.
    if (held != 0) e.held_days += to - std::max(from, e.start_day + 1) + 1;
    e.next_day = to + 1;
}

Figures security_figures(const Account& a, const float* closes, const float* dates)
{
    Figures f;
    f.net_profit = a.open_profit;
    f.net_pct = a.initial_cash != 0 ? f.net_profit / a.initial_cash * 100 : 0;
    f.trades = trade_figures(a.trades);
    const EquityCurve& e = a.curve;
    const int32_t days = e.days;
    f.test_days = days;
    // Without a tested day or the quotes, the profit and trade figures above are still returned
    // and the rest keep their defaults.
    if (days < 1 || !closes || !dates) return f;
    // first_day counts from 1, so - 1 would index its own quote and - 2 the one before it. With
    // first_day 21 and 100 days, base is 19 and base + days is 119, the quote of day 120.
    const int32_t base = a.first_day - 2;   // E(0)'s quote
    const double first_close = closes[base];
    if (first_close > 0) f.buy_hold_pct = (closes[base + days] / first_close - 1) * 100;
    f.drawdown_pct = e.drawdown_pct;
    // Length from the peak to the recovery, or to the end of the test when the equity never got
    // back to that peak.
    if (e.drawdown_pct > 0) f.drawdown_days = (e.recovered_at >= 0 ? e.recovered_at : days) - e.drawdown_peak;
    f.exposure_pct = static_cast<double>(e.held_days) / days * 100;

    const double years = (day_number(dates[base + days]) - day_number(dates[base])) / 365.25;
    if (years > 0 && a.initial_cash > 0 && e.last > 0) {
        f.has_growth = true;
        // The compound yearly rate: 10000 growing to 12100 in two years gives 10%.
        f.growth_pct = (std::pow(e.last / a.initial_cash, 1 / years) - 1) * 100;
    }
    // Daily returns are small: the sums lose nothing that shows.
    const double mean = e.return_sum / days;
    // The sum of squared deviations from the mean, got from the running sums without keeping the
    // returns. For 0.01 and 0.03 it is 0.001 - 0.04 * 0.02 = 0.0002. Rounding can push it to zero
    // or below, which the next line catches.
    const double squares = e.return_squares - e.return_sum * mean;
    const double sd = days > 1 && squares > 0 ? std::sqrt(squares / (days - 1)) : 0;
    // Divided by all the days, not just the losing ones; days with a gain count as 0.
    const double dd = std::sqrt(e.downside / days);
    if (sd > 0) f.sharpe = mean / sd * std::sqrt(TRADING_DAYS);
    if (dd > 0) f.sortino = mean / dd * std::sqrt(TRADING_DAYS);
    return f;
}

// Call once for each security, while run still holds its quotes: every call appends to the totals
// and to the trades file.
void account_results(float last_close)
{
    ProfitTester& pt = profit_tester;
    Account& a = pt.account;
    const TradeSettings& s = pt.settings;
    if (s.report) {
        const Figures f = security_figures(a, run.c, run.dates);
        print_figures(run.current.symbol, f);
        pt.totals.securities.push_back({run.current.symbol, f.net_pct, f.drawdown_pct, f.buy_hold_pct});
        pt.totals.trades.insert(pt.totals.trades.end(), a.trades.begin(), a.trades.end());
        pt.totals.initial_cash = static_cast<float>(static_cast<double>(pt.totals.initial_cash) + a.initial_cash);
    }
    if (pt.trades_file) {
        for (const Trade& t : a.trades) write_trade(pt.trades_file, run.current.symbol, t);
        // A position still open goes to the file as a last row with reason "open". It is not added
        // to the totals, whose trades are the closed ones.
        if (a.position != Position::FLAT) write_trade(pt.trades_file, run.current.symbol, open_trade(a, last_close));
        std::fflush(pt.trades_file);
    }
    if (pt.equity_file) std::fflush(pt.equity_file);
}

void print_run_figures(const RunTotals& totals)
{
    print_run("\n                         Report for ALL SYMBOLS\n");
    print_run("---------------------------------------------------------------\n");
    const double cash = totals.initial_cash;
    print_run(" Net profit $      %8.2f     of the cash     %8.2f%%\n", static_cast<double>(totals.open_profit),
              cash != 0 ? totals.open_profit / cash * 100 : 0.0);
    print_trade_figures(trade_figures(totals.trades));
    std::vector<double> returns;
    std::vector<double> drawdowns;
    std::vector<double> buy_hold;
    for (const SecurityResult& r : totals.securities) {
        returns.push_back(r.return_pct);
        drawdowns.push_back(r.drawdown_pct);
        buy_hold.push_back(r.buy_hold_pct);
    }
    print_run(" Securities        %8d\n", static_cast<int>(totals.securities.size()));
    print_run(" Return mean       %8.2f%%    median          %8.2f%%\n", mean(returns), median(returns));
    print_run(" Drawdown mean     %8.2f%%    median          %8.2f%%\n", mean(drawdowns), median(drawdowns));
    print_run(" Buy and hold mean %8.2f%%\n", mean(buy_hold));

    // Best first; equal returns keep the run's order.
    std::vector<size_t> order(totals.securities.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return totals.securities[x].return_pct > totals.securities[y].return_pct;
    });
    const size_t shown = std::min<size_t>(10, order.size());
    print_run(" Best by return:\n");
    for (size_t k = 0; k < shown; ++k)
        print_run("   %-12s %8.2f%%\n", totals.securities[order[k]].symbol.c_str(),
                  totals.securities[order[k]].return_pct);
    print_run(" Worst by return:\n");
    for (size_t k = 0; k < shown; ++k) {
        // Walks back from the end, worst first. With fewer than 20 securities some appear in both
        // lists; shown is never above the size, so the index cannot drop below 0.
        const SecurityResult& r = totals.securities[order[order.size() - 1 - k]];
        print_run("   %-12s %8.2f%%\n", r.symbol.c_str(), r.return_pct);
    }
    print_run("\n");
}

namespace {

// Replaces a file that is already open, and overwrites an existing one of that name. On failure
// the pointer is left null, which the writers take as no file wanted.
bool open_csv(FILE*& file, const char* name, const char* header)
{
    if (file) std::fclose(file);
    file = std::fopen(name, "w");
    if (!file) return false;
    std::fputs(header, file);
    // Puts the header on disk at once, so the file is readable before the first security is done.
    std::fflush(file);
    return true;
}

}  // namespace

bool open_trades_file(const char* name)
{
    return open_csv(profit_tester.trades_file, name,
                    "symbol,side,entry_date,entry_price,exit_date,exit_price,shares,costs,profit,profit_pct,days,"
                    "exit_reason\n");
}

bool open_equity_file(const char* name)
{
    return open_csv(profit_tester.equity_file, name, "symbol,date,equity,position\n");
}

// Clearing each pointer makes a second call harmless and stops later writes to a closed file.
void close_trade_files()
{
    for (FILE** f : {&profit_tester.trades_file, &profit_tester.equity_file})
        if (*f) {
            std::fclose(*f);
            *f = nullptr;
        }
}
