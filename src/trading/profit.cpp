// The profit tester.  Trades happen at the close of the current day
// (c[N - 1], N the active length); every money value is computed in extended
// precision and rounded to a 32-bit real where it is stored.
#include "trading/profit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "machine/errors.h"
#include "machine/machine.h"
#include "pmachine/pcode.h"
#include "trading/figures.h"

ProfitTester profit_tester;

namespace {

using Wide = long double;

constexpr int16_t MAX_SHARES = 32767;

Account& account = profit_tester.account;

int16_t lower(int16_t letter)
{
    return letter >= 'A' && letter <= 'Z' ? static_cast<int16_t>(letter - 'A' + 'a') : letter;
}

// A profit test's plot pass runs over all quotes before the test days: a
// trade there would be dated the last day and come before the test's first.
bool plot_pass()
{
    return pcode.plot_phase != 0 && pcode.test_phase == 0;
}

// The close of the current day; false when there is no current day.
bool current_close(float* price)
{
    if (!run.c || run.active_length < 1) return false;
    *price = run.c[run.active_length - 1];
    return true;
}

TradeSettings& settings = profit_tester.settings;

// The commission of a fill of `value`: a percentage plus a fixed part, at
// least the minimum.
Wide commission(Wide value)
{
    if (!settings.costs()) return 0;
    const double fee = static_cast<double>(value) * settings.commission_pct / 100 + settings.commission_fixed;
    return fee < settings.commission_min ? settings.commission_min : fee;
}

// The price a fill gets: the quote moved by the slippage against the trade.
float filled_price(float quote, bool buying)
{
    if (settings.slippage_pct == 0) return quote;
    const Wide move = static_cast<Wide>(quote) * settings.slippage_pct / 100;
    return static_cast<float>(buying ? quote + move : quote - move);
}

// The shares a new position can take at price: all the cash (or what the
// sizing allows), its commission included, at most 32767 shares unless the
// sizing was given (the rest stays cash).  0 when nothing can be opened: a
// price of 0 or below, or less money than one share costs.
int32_t shares_for(float price)
{
    if (!(price > 0)) return 0;
    Wide budget = account.cash;
    if (settings.sizing == Sizing::CASH) budget = std::min<Wide>(budget, settings.size);
    else if (settings.sizing == Sizing::PERCENT) budget = budget * settings.size / 100;
    const Wide cap = settings.sized ? Wide{INT32_MAX} : Wide{MAX_SHARES};
    if (!settings.costs()) {
        const Wide count = budget / price;
        if (!(count >= 1)) return 0;
        if (count >= cap) return static_cast<int32_t>(cap);
        return static_cast<int32_t>(count);
    }
    // The most shares whose value and commission the budget pays, in double.
    const double money = static_cast<double>(budget);
    const double pct = settings.commission_pct / 100;
    const double count = std::min({money / price, (money - settings.commission_min) / price,
                                   (money - settings.commission_fixed) / (price * (1 + pct))});
    if (!(count >= 1)) return 0;
    if (count >= static_cast<double>(cap)) return static_cast<int32_t>(cap);
    auto shares = static_cast<int32_t>(count);
    // The divisions above may round up by a share.
    while (shares > 0 && static_cast<double>(shares) * price +
                                 static_cast<double>(commission(static_cast<Wide>(shares) * price)) >
                             money)
        --shares;
    return shares;
}

// The daily equity up to day `last`, at the position held until then.
void record_equity(int32_t last)
{
    if (account.first_day == 0 || !run.c) return;
    const double cash = account.cash;
    const int32_t held = account.position == Position::LONG    ? account.shares
                         : account.position == Position::SHORT ? -account.shares
                                                               : 0;
    equity_days(account.curve, account.curve.next_day, std::min<int32_t>(last, run.quote_count), cash, held);
}

bool keeps_equity()
{
    return settings.report || !settings.equity_file.empty();
}

// Before a fill changes the position: the days before this one keep the old.
void before_fill()
{
    if (keeps_equity()) record_equity(run.active_length - 1);
}

float current_date()
{
    return run.dates && run.active_length > 0 ? run.dates[run.active_length - 1] : 0.0f;
}

// A position closed on the current day at `price` with `profit` after costs.
void close_trade(float price, float exit_costs, float profit)
{
    Trade t;
    t.side = account.position;
    t.entry_day = account.entry_day;
    t.exit_day = run.active_length;
    t.entry_date = run.dates && t.entry_day > 0 ? run.dates[t.entry_day - 1] : 0.0f;
    t.exit_date = current_date();
    t.entry_price = account.entry_price;
    t.exit_price = price;
    t.shares = account.shares;
    t.costs = static_cast<float>(static_cast<Wide>(account.entry_costs) + exit_costs);
    t.profit = profit;
    t.reason = account.stop_flag == 1 ? ExitReason::STOP : ExitReason::RULE;
    account.trades.push_back(t);
    account.entry_costs = 0;
}

// Appends text, then blanks up to `width` characters (printf's "%-*s").
char* put_left(char* out, const char* text, int width)
{
    while (*text) {
        *out++ = *text++;
        --width;
    }
    for (; width > 0; --width) *out++ = ' ';
    return out;
}

// Appends the integer right-aligned in `width` characters (printf's "%*d").
char* put_int(char* out, int value, int width)
{
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) digits[n++] = '-';
    for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
    while (n) *out++ = digits[--n];
    return out;
}

char* put_fixed(char* out, float value, int width, int decimals)
{
    return out + fixed_text(out, value, width, decimals);
}

// One journal line, "%s %-6s  %4d  %6.3f  %6.3f %7.2f  %7.2f  %7.2f\n" of
// the date, action, shares, price, points, cash, profit and realized
// profit, formatted without printf: a trade prints one per day it happens.
void print_journal_line(const char* action, int32_t shares, float price, float points,
                        float profit)
{
    char line[512];
    date_text(run.dates ? run.dates[run.active_length - 1] : 0.0f, line);
    char* out = line + 8;   // a date is eight characters
    *out++ = ' ';
    out = put_left(out, action, 6);
    out = put_left(out, "  ", 0);
    out = put_int(out, shares, 4);
    out = put_left(out, "  ", 0);
    out = put_fixed(out, price, 6, 3);
    out = put_left(out, "  ", 0);
    out = put_fixed(out, points, 6, 3);
    *out++ = ' ';
    out = put_fixed(out, account.cash, 7, 2);
    out = put_left(out, "  ", 0);
    out = put_fixed(out, profit, 7, 2);
    out = put_left(out, "  ", 0);
    out = put_fixed(out, account.realized_profit, 7, 2);
    *out++ = '\n';
    *out = '\0';
    print_run("%s", line);
}

// A count as a share of all the trades, in percent.
double percent(int part, int trades)
{
    return trades == 0 ? 0.0 : static_cast<double>(static_cast<Wide>(part) / trades * 100);
}

// The summary table of a security or of the whole run.
void print_summary(const char* symbol, const TradeCounts& n)
{
    int trades = n.long_trades + n.short_trades;
    int profitable = n.profitable_longs + n.profitable_shorts;
    print_run("\n");
    print_run("                         Summary for %s\n", symbol);
    print_run("                       Long           Short            Total\n"
              "---------------------------------------------------------------\n");
    print_run(" Trades              %4d            %4d            %4d\n", n.long_trades, n.short_trades,
              trades);
    print_run(" Profitable          %4d (%6.2f%%)  %4d (%6.2f%%)  %4d (%6.2f%%)\n", n.profitable_longs,
              percent(n.profitable_longs, trades), n.profitable_shorts, percent(n.profitable_shorts, trades),
              profitable, percent(profitable, trades));
    print_run(" Stops               %4d            %4d            %4d\n", n.long_stops, n.short_stops,
              n.long_stops + n.short_stops);
    float total = static_cast<float>(static_cast<Wide>(n.long_profit) + n.short_profit);
    print_run(" Profit $        %8.2f        %8.2f        %8.2f\n", static_cast<double>(n.long_profit),
              static_cast<double>(n.short_profit), static_cast<double>(total));
}

void add_to(int32_t& total, int32_t value)
{
    total += value;
}

void add_to(float& total, float value)
{
    total = static_cast<float>(static_cast<Wide>(total) + value);
}

void add_counts(TradeCounts& total, const TradeCounts& n)
{
    add_to(total.long_trades, n.long_trades);
    add_to(total.short_trades, n.short_trades);
    add_to(total.profitable_longs, n.profitable_longs);
    add_to(total.profitable_shorts, n.profitable_shorts);
    add_to(total.long_stops, n.long_stops);
    add_to(total.short_stops, n.short_stops);
    add_to(total.long_profit, n.long_profit);
    add_to(total.short_profit, n.short_profit);
}

}  // namespace

namespace {

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
constexpr uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                      100000000, 1000000000, 10000000000, 100000000000,
                                      1000000000000, 10000000000000, 100000000000000,
                                      1000000000000000, 10000000000000000, 100000000000000000,
                                      1000000000000000000};

// q / 10^DECIMALS with DECIMALS decimals (and a minus), right-aligned in
// `width`, written straight into the text from the right (a copy through a
// buffer would read back the bytes just stored): the decimals two digits
// at a time, the point, the whole number two digits at a time (at least
// one digit), the sign, the blanks before.  The divisions are by
// constants: multiplications.
template <int DECIMALS>
int fixed_digits(char* text, uint64_t q, bool negative, int width)
{
    constexpr uint64_t scale = powers_of_ten[DECIMALS];
    uint64_t whole = q / scale;
    auto fraction = static_cast<uint32_t>(q - whole * scale);
    int whole_digits = 1;
    while (whole_digits < 19 && whole >= powers_of_ten[whole_digits]) ++whole_digits;
    const int n = negative + whole_digits + 1 + DECIMALS;
    const int length = std::max(width, n);
    for (int k = 0; k < length - n; ++k) text[k] = ' ';
    char* d = text + length;
    *d = '\0';
    for (int k = 0; k + 2 <= DECIMALS; k += 2) {
        d -= 2;
        std::memcpy(d, digit_pairs + 2 * (fraction % 100), 2);
        fraction /= 100;
    }
    if (DECIMALS % 2) *--d = static_cast<char>('0' + fraction);
    *--d = '.';
    while (whole >= 100) {
        const auto pair = static_cast<unsigned>(whole % 100);
        whole /= 100;
        d -= 2;
        std::memcpy(d, digit_pairs + 2 * pair, 2);
    }
    if (whole >= 10) {
        d -= 2;
        std::memcpy(d, digit_pairs + 2 * whole, 2);
    } else {
        *--d = static_cast<char>('0' + whole);
    }
    if (negative) *--d = '-';
    return length;
}

}  // namespace

int fixed_text(char* text, float value, int width, int decimals)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 31;
    const int exponent = static_cast<int>(bits >> 23 & 0xff);
    uint64_t mantissa = bits & 0x7fffff;
    int shift = -149;   // value = mantissa x 2^shift
    if (exponent != 0) {
        mantissa |= 0x800000;
        shift = exponent - 150;
    }
    // Past 2^26 x 2^24 (about 10^15) the scaled value may not fit 64 bits;
    // NaN and the infinities are printf's own texts.
    if (exponent == 0xff || shift > 26 || decimals < 1 || decimals > 4)
        return std::snprintf(text, 64, "%*.*f", width, decimals, static_cast<double>(value));
    // The value x 10^decimals rounded to the nearest integer, ties to even,
    // from its exact binary value, as printf rounds.
    const uint64_t scaled = mantissa * powers_of_ten[decimals];
    uint64_t q = 0;
    if (shift >= 0) {
        q = scaled << shift;
    } else if (-shift < 63) {
        const int k = -shift;
        q = scaled >> k;
        const uint64_t rest = scaled & ((uint64_t{1} << k) - 1);
        const uint64_t half = uint64_t{1} << (k - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }   // else: below 2^-62 x 2^34, far under half a unit: 0
    switch (decimals) {
    case 1: return fixed_digits<1>(text, q, negative, width);
    case 2: return fixed_digits<2>(text, q, negative, width);
    case 3: return fixed_digits<3>(text, q, negative, width);
    default: return fixed_digits<4>(text, q, negative, width);
    }
}

void clock_text(long long seconds, char* text)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) local = std::tm{};
    std::snprintf(text, 32, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[local.tm_wday % 7],
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
}

float pt_init(float* cash, int16_t side)
{
    int16_t mode = lower(side);
    if (mode != 'l' && mode != 's' && mode != 'b')
        script_error("Incorrect 'type' parameter to pt_init");

    account = Account{};
    account.mode = static_cast<char>(mode);
    account.cash = *cash;
    account.initial_cash = *cash;
    if (run.first_ticker == 1) profit_tester.totals = RunTotals{};

    char now[32];
    clock_text(profit_tester.clock ? profit_tester.clock() : static_cast<long long>(std::time(nullptr)),
               now);
    // Two buffers: the first and last dates appear on one line.
    char first[16];
    char last[16];
    date_text(run.dates && run.quote_count > 0 ? run.dates[0] : 0.0f, first);
    date_text(run.current.last_date, last);
    const char* kind = mode == 'l'   ? "(Long Positions Only)"
                       : mode == 's' ? "(Short Positions Only)"
                                     : "(Both Long and Short)";

    print_run("\t\tKelvane (KEL) Profit Test\n");
    print_run("\t\t\t\t%s\n\n", now);
    print_run("\t\t%s (%s) From %s To %s\n", run.current.name, run.current.symbol, first, last);
    print_run("\t\tInitial Cash $%8.2f. %s\n\n", static_cast<double>(account.cash), kind);
    print_run("                                                Trade    Total\n");
    print_run("  Date   Action  Shrs   Price  Points    Cash   Profit   Profit\n");
    print_run("------- -------- ---- -------- ------ -------  -------  -------\n");
    return 0;
}

void pt_reset()
{
    profit_tester.account = Account{};
    profit_tester.totals = RunTotals{};
    profit_tester.settings = TradeSettings{};
    close_trade_files();
}

namespace {

// Opens a long position or covers a short one at `quote`.
float fill_buy(float quote)
{
    if (account.position == Position::LONG ||
        (account.position == Position::FLAT && account.mode != 'l' && account.mode != 'b'))
        return 0;
    const float price = filled_price(quote, true);
    bool opening = account.position == Position::FLAT;
    int32_t shares = account.shares;
    if (opening) {
        shares = shares_for(price);
        if (shares == 0) return 0;
    }
    before_fill();
    if (opening) {
        account.shares = shares;
        account.position = Position::LONG;
        ++account.counts.long_trades;
    }
    const Wide value = static_cast<Wide>(account.shares) * price;
    const float cost = static_cast<float>(commission(value));
    account.cash = static_cast<float>(static_cast<Wide>(account.cash) - value - cost);
    if (opening) {
        account.entry_price = price;
        account.entry_costs = cost;
        account.entry_day = run.active_length;
    }
    float points = static_cast<float>(static_cast<Wide>(price) - account.entry_price);
    bool covering = account.position == Position::SHORT;
    float profit = covering ? static_cast<float>(static_cast<Wide>(account.shares) * -points -
                                                 account.entry_costs - cost)
                            : static_cast<float>(static_cast<Wide>(account.shares) * points);
    if (covering && (settings.costs() ? profit > 0 : points < 0)) ++account.counts.profitable_shorts;
    add_to(account.realized_profit, profit);

    print_journal_line(account.stop_flag == 1 ? "Stop" : opening ? "Buy" : "Cover",
                       account.shares, price, points, profit);
    if (covering) {
        close_trade(price, cost, profit);
        account.shares = 0;
        account.position = Position::FLAT;
        add_to(account.counts.short_profit, profit);
    }
    return static_cast<float>(account.shares);
}

// Closes a long position or opens a short one at `quote`.
float fill_sell(float quote)
{
    if (account.position == Position::SHORT ||
        (account.position == Position::FLAT && account.mode != 's' && account.mode != 'b'))
        return 0;
    const float price = filled_price(quote, false);
    bool opening = account.position == Position::FLAT;
    int32_t k = account.shares;
    if (opening) {
        k = shares_for(price);
        if (k == 0) return 0;
    }
    before_fill();
    if (opening) {
        account.entry_price = price;
        account.position = Position::SHORT;
        ++account.counts.short_trades;
        account.entry_day = run.active_length;
    }
    const Wide value = static_cast<Wide>(k) * price;
    const float cost = static_cast<float>(commission(value));
    account.cash = static_cast<float>(static_cast<Wide>(account.cash) + value - cost);
    if (opening) account.entry_costs = cost;
    float points = static_cast<float>(static_cast<Wide>(price) - account.entry_price);
    bool closing = account.position == Position::LONG;
    float profit = closing ? static_cast<float>(static_cast<Wide>(k) * points - account.entry_costs - cost)
                           : static_cast<float>(static_cast<Wide>(k) * points);
    if (closing && (settings.costs() ? profit > 0 : points > 0)) ++account.counts.profitable_longs;
    add_to(account.realized_profit, profit);

    print_journal_line(account.stop_flag == 1 ? "Stop" : closing ? "Sell" : "Short", k, price,
                       points, profit);
    if (closing) {
        close_trade(price, cost, profit);
        account.shares = 0;
        account.position = Position::FLAT;
        add_to(account.counts.long_profit, profit);
    } else {
        account.shares = k;
    }
    return static_cast<float>(k);
}

float fill_stop(int16_t letter, float quote)
{
    if (account.shares == 0) return 0;
    account.stop_flag = 1;
    if (letter == 'l' && account.position == Position::LONG) {
        fill_sell(quote);
        ++account.counts.long_stops;
    } else if (letter == 's' && account.position == Position::SHORT) {
        fill_buy(quote);
        ++account.counts.short_stops;
    }
    account.stop_flag = 0;
    return static_cast<float>(account.shares);
}

// Under next-open fills a test day's action is decided now and filled at
// the next day's open: it is taken when the position it would meet (after
// the actions already decided today) allows it.
bool deciding()
{
    return settings.next_open && run.profit_test && pcode.test_phase != 0;
}

float decide(Pending action)
{
    if (account.pending.empty()) account.planned = account.position;
    const Position p = account.planned;
    const bool may_open = p == Position::FLAT;
    bool allowed = false;
    Position next = Position::FLAT;
    switch (action) {
    case Pending::BUY:
        allowed = p == Position::SHORT || (may_open && (account.mode == 'l' || account.mode == 'b'));
        next = may_open ? Position::LONG : Position::FLAT;
        break;
    case Pending::SELL:
        allowed = p == Position::LONG || (may_open && (account.mode == 's' || account.mode == 'b'));
        next = may_open ? Position::SHORT : Position::FLAT;
        break;
    case Pending::STOP_LONG: allowed = p == Position::LONG; break;
    case Pending::STOP_SHORT: allowed = p == Position::SHORT; break;
    }
    if (!allowed) return 0;
    account.pending.push_back(action);
    account.pending_day = run.active_length;
    account.planned = next;
    return static_cast<float>(account.shares);   // nothing has filled yet
}

const char* pending_name(Pending action)
{
    switch (action) {
    case Pending::BUY: return "Buy";
    case Pending::SELL: return "Sell";
    default: return "Stop";
    }
}

}  // namespace

void pt_begin_days(int32_t first)
{
    account.first_day = first;
    account.curve = EquityCurve{};
    account.curve.start_day = account.curve.next_day = first - 1;
    if (keeps_equity() && first >= 2) record_equity(first - 1);
}

void pt_open_day(int32_t day)
{
    if (account.pending.empty() || account.pending_day >= day || !run.o || day < 1) return;
    float quote = run.o[day - 1];
    if (!(quote > 0)) quote = run.c[day - 1];   // no open in the data: the day's close
    const std::vector<Pending> actions = std::move(account.pending);
    account.pending.clear();
    for (Pending action : actions) {
        switch (action) {
        case Pending::BUY: fill_buy(quote); break;
        case Pending::SELL: fill_sell(quote); break;
        case Pending::STOP_LONG: fill_stop('l', quote); break;
        case Pending::STOP_SHORT: fill_stop('s', quote); break;
        }
    }
}

float pt_buy()
{
    if (plot_pass()) return 0;
    if (deciding()) return decide(Pending::BUY);
    float price;
    if (!current_close(&price)) return 0;
    return fill_buy(price);
}

float pt_sell()
{
    if (plot_pass()) return 0;
    if (deciding()) return decide(Pending::SELL);
    float price;
    if (!current_close(&price)) return 0;
    return fill_sell(price);
}

float pt_stop(int16_t letter)
{
    letter = lower(letter);
    if (plot_pass()) return 0;
    if (deciding()) {   // against the position the day's decisions leave
        if (letter == 'l') decide(Pending::STOP_LONG);
        else if (letter == 's') decide(Pending::STOP_SHORT);
        return static_cast<float>(account.shares);   // nothing has filled yet
    }
    if (account.shares == 0) return 0;
    float price;
    if (!current_close(&price)) return 0;
    return fill_stop(letter, price);
}

float pt_stopl()
{
    return pt_stop('l');
}

float pt_stops()
{
    return pt_stop('s');
}

float pt_price()
{
    if (account.position != Position::FLAT) return account.entry_price;
    return account.mode == 's' ? 999999.0f : 0.0f;
}

float pt_total()
{
    print_summary(run.current.symbol, account.counts);

    float price = 0;
    current_close(&price);
    float open = static_cast<float>(static_cast<Wide>(price) - account.entry_price);
    if (account.position == Position::SHORT) open = -open;
    account.open_profit = static_cast<float>(static_cast<Wide>(account.shares) * open -
                                             account.entry_costs + account.realized_profit);
    if (account.position != Position::FLAT)
        print_run("\n (*) There is an OPEN %s Position. If it were liquidated\n"
                  " at today's price of %6.3f, the profit would be $ %7.2f",
                  account.position == Position::SHORT ? "Short" : "Long",
                  static_cast<double>(price), static_cast<double>(account.open_profit));
    if (!account.pending.empty()) {
        char decided[16];
        date_text(run.dates ? run.dates[account.pending_day - 1] : 0.0f, decided);
        for (Pending action : account.pending)
            print_run("\n (*) The %s decided on %s is pending: it fills at the next open", pending_name(action),
                      decided);
    }
    print_run("\n\n");

    RunTotals& totals = profit_tester.totals;
    add_counts(totals.counts, account.counts);
    add_to(totals.open_profit, account.open_profit);
    if (keeps_equity()) record_equity(run.active_length);
    account_results(price);

    if (run.last_ticker == 1) {
        print_summary("ALL SYMBOLS", totals.counts);
        print_run(" Profit (Including Open Positions) $             %8.2f\n",
                  static_cast<double>(totals.open_profit));
        if (settings.report) print_run_figures(totals);
        close_trade_files();
    }
    return account.realized_profit;
}
