// The profit tester and the sorted report driven by real scripts through the
// run driver, the compiler and the pmachine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/config.h"
#include "common/options.h"
#include "pml/datasource.h"
#include "trading/report.h"
#include "trading/script_fixture.h"

namespace {

// Journal lines of the output, in order.
std::string journal(const std::string& out)
{
    std::string lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // Output may end without a line break; the rest then counts as the last line.
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        // A journal line starts with a date such as "05/03/01 Buy", so the slashes stand at 2 and
        // 5 and a blank at 8. The length test keeps these reads inside the line. A heading that
        // has its dates further right does not match.
        if (line.size() > 9 && line[2] == '/' && line[5] == '/' && line[8] == ' ') lines += line + "\n";
        at = end + 1;
    }
    return lines;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search goes on one character after the start of each match, so overlapping matches count
    // too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using ProfitScriptTest = ScriptRunTest;

TEST_F(ProfitScriptTest, LongExampleBuysAtTheCloseAndSellsWhole)
{
    // The test days start after the look-back of 2.
    make_data({{"ABC", {20, 22, 25, 30}}});
    EXPECT_EQ(run_script("#profit_test long 10000\n"
                         "plot;\n"
                         "buy when c = 25;\n"
                         "sell when c = 30;\n"),
              0);
    EXPECT_EQ(reported, "");
    // The heading can be compared as a whole because the fixture fixes the clock and the time
    // zone. The comparison ends before the column titles.
    EXPECT_EQ(printed.substr(0, printed.find("  Date ")),
              "\t\tKelvane (KEL) Profit Test\n"
              "\t\t\t\tWed Jun 30 21:49:08 1993\n\n"
              "\t\tABC CORP (ABC) From 05/01/01 To 05/04/01\n"
              "\t\tInitial Cash $10000.00. (Long Positions Only)\n\n"
              "                                                Trade    Total\n");
    // 10000 / 25 buys 400 shares and leaves no cash. Selling them at 30 brings 12000, which is 5
    // points on 400 shares, or 2000 profit.
    EXPECT_EQ(journal(printed),
              "05/03/01 Buy      400  25.000   0.000    0.00     0.00     0.00\n"
              "05/04/01 Sell     400  30.000   5.000 12000.00  2000.00  2000.00\n");
    EXPECT_NE(printed.find(" Profitable             1 (100.00%)     0 (  0.00%)     1 (100.00%)\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(" Profit $         2000.00            0.00         2000.00\n"), std::string::npos);
}

TEST_F(ProfitScriptTest, ShortModeShortsAndCovers)
{
    make_data({{"ABC", {48, 49, 50, 45, 40}}});
    EXPECT_EQ(run_script("#profit_test short 10000\n"
                         "plot;\n"
                         "sell when c = 50;\n"
                         "buy when c = 45;\n"
                         "buy when c = 40;\n"),
              0);
    // 10000 / 50 shorts 200 shares, and the proceeds raise the cash to 20000. Covering at 45 costs
    // 9000 and leaves 11000. The points column shows the price move, -5, while the profit is
    // +1000. On the last day the buy rule for 40 holds too, but there is no short left to cover
    // and short mode opens no long.
    EXPECT_EQ(journal(printed),
              "05/03/01 Short    200  50.000   0.000 20000.00     0.00     0.00\n"
              "05/04/01 Cover    200  45.000  -5.000 11000.00  1000.00  1000.00\n");
    EXPECT_NE(printed.find(" Profitable             0 (  0.00%)     1 (100.00%)     1 (100.00%)\n"),
              std::string::npos)
        << printed;
}

TEST_F(ProfitScriptTest, StopsSayStopAndCountPerSide)
{
    make_data({{"ABC", {10, 10, 10, 9, 12}}});
    EXPECT_EQ(run_script("#profit_test long 1000\n"
                         "plot;\n"
                         "buy when c = 10;\n"
                         "stop short when c < 10;\n"   // long: does nothing
                         "stop long when c < pt_price();\n"),
              0);
    // The closes of 10 on the first two days lie before the test days, so the purchase comes on
    // day 3. On day 4 both stop conditions hold, since 9 is below 10 and below the entry price,
    // but only the long stop has a position to close. On day 5 the account is flat, pt_price()
    // gives 0 and 12 < 0 is false.
    EXPECT_EQ(journal(printed),
              "05/03/01 Buy      100  10.000   0.000    0.00     0.00     0.00\n"
              "05/04/01 Stop     100   9.000  -1.000  900.00  -100.00  -100.00\n");
    EXPECT_NE(printed.find(" Stops                  1               0               1\n"), std::string::npos)
        << printed;
}

// The plot pass runs over all quotes before the test days: the trading
// built-ins do nothing there and give 0, so that a script without `plot`
// trades on its test days only, in date order, day by day or not.
TEST_F(ProfitScriptTest, PlotPassNeverTrades)
{
    make_data({{"ABC", {10, 10, 12, 11, 13}}});
    struct Case {
        const char* script;
        const char* journal;
        const char* plot_pass;   // a line the plot pass prints, if any
    };
    // First case: 10000 / 12 buys 833 shares for 9996 and leaves 4. Selling at 11 gives 9167,
    // which buys 705 shares at 13 and leaves 2. Second case: after the cover 10833 is left, so 833
    // shares go short at 13, and the stop rule closes them at the same close. That short's profit
    // is a negative zero, which prints as -0.00.
    const Case cases[] = {
        // without plot the rules run in the plot pass too: its last day would buy at 13
        {"#profit_test long 10000\nbuy when c > c[-1];\nsell when c < c[-1];\n",
         "05/03/01 Buy      833  12.000   0.000    4.00     0.00     0.00\n"
         "05/04/01 Sell     833  11.000  -1.000 9167.00  -833.00  -833.00\n"
         "05/05/01 Buy      705  13.000   0.000    2.00     0.00  -833.00\n",
         ""},
        {"#profit_test short 10000\nsell when c > c[-1];\nbuy when c < c[-1];\nstop short when c > 12;\n",
         "05/03/01 Short    833  12.000   0.000 19996.00     0.00     0.00\n"
         "05/04/01 Cover    833  11.000  -1.000 10833.00   833.00   833.00\n"
         "05/05/01 Short    833  13.000   0.000 21662.00     0.00   833.00\n"
         "05/05/01 Stop     833  13.000   0.000 10833.00    -0.00   833.00\n",
         ""},
        // each built-in called in the plot pass of an account that could trade
        {"#profit_test long 1000\nif plot_phase then begin\npt_init(1000, 'b');\n"
         "writeln(pt_buy(), pt_sell(), pt_sell(), pt_buy(), pt_stopl(), pt_stops(), pt_stop('l'));\nend\n",
         "", "   0.000   0.000   0.000   0.000   0.000   0.000   0.000\n"},
    };
    ScopedOptions kept;
    // Both ways of evaluating a profit test have to give the same journal, so one expected text
    // serves for the two passes of this loop.
    for (bool literal : {false, true}) {
        engine_options.literal_profit_test = literal;
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(literal ? "day by day: " : "prefix evaluation: ") + k.script);
            EXPECT_EQ(run_script(k.script), 0);
            EXPECT_EQ(reported, "");
            EXPECT_EQ(journal(printed), k.journal) << printed;
            // Searching for an empty text would succeed on any output, so cases without a plot
            // pass line skip the check.
            if (*k.plot_pass) {
                EXPECT_NE(printed.find(k.plot_pass), std::string::npos) << printed;
            }
        }
    }
}

TEST_F(ProfitScriptTest, PercentagesAreSharesOfAllTrades)
{
    // One profitable long and one losing short; the plot pass opens the
    // account again in mode b, which no directive can ask for.
    make_data({{"ABC", {10, 10, 10, 12, 14, 15}}});
    EXPECT_EQ(run_script("#profit_test long 1200\n"
                         "plot pt_init(1200, 'B');\n"
                         "buy when c = 10;\n"
                         "if c = 12 then begin pt_sell(); pt_sell(); end\n"
                         "buy when c = 14;\n"),
              0);
    EXPECT_EQ(reported, "");
    // The heading proves that the plot pass's pt_init replaced the long account which the
    // directive had opened.
    EXPECT_EQ(count(printed, "(Both Long and Short)"), 1);
    // 1200 / 10 buys 120 shares. On day 4 the first pt_sell closes the long for 1440, and the
    // second, now flat, shorts 1440 / 12 = 120 shares. Covering at 14 costs 1680 and loses 240,
    // which brings the total back to 0. The buy on day 5 only covers and does not open a long in
    // the same call.
    EXPECT_EQ(journal(printed),
              "05/03/01 Buy      120  10.000   0.000    0.00     0.00     0.00\n"
              "05/04/01 Sell     120  12.000   2.000 1440.00   240.00   240.00\n"
              "05/04/01 Short    120  12.000   0.000 2880.00     0.00   240.00\n"
              "05/05/01 Cover    120  14.000   2.000 1200.00  -240.00     0.00\n");
    // Each side's winners are divided by the trades of both sides: one winning long out of two
    // trades is 50%, although it is the only long trade.
    EXPECT_NE(printed.find(" Profitable             1 ( 50.00%)     0 (  0.00%)     1 ( 50.00%)\n"),
              std::string::npos)
        << printed;
}

TEST_F(ProfitScriptTest, OpenPositionAndRunSummaryOnlyAfterTheLastTicker)
{
    make_data({{"ABC", {10, 10, 10, 11}}, {"XYZ", {20, 20, 20, 25}}});
    EXPECT_EQ(run_script("#profit_test long 100\n"
                         "plot;\n"
                         "buy when c < 21;\n"),
              0);
    // One summary for each of the two securities and one for the whole run.
    EXPECT_EQ(count(printed, "Summary for "), 3);
    size_t xyz = printed.find("Summary for XYZ");
    size_t all = printed.find("Summary for ALL SYMBOLS");
    ASSERT_NE(xyz, std::string::npos);
    EXPECT_GT(all, xyz);
    // 100 / 10 buys 10 shares of ABC, which gain 1 point each by the last close. For XYZ 100 / 20
    // buys 5 shares that gain 5 points each, or 25.
    EXPECT_NE(printed.find("\n (*) There is an OPEN Long Position. If it were liquidated\n"
                           " at today's price of 11.000, the profit would be $   10.00\n\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(" at today's price of 25.000, the profit would be $   25.00\n\n"), std::string::npos);
    EXPECT_NE(printed.find(" Trades                 2               0               2\n"), std::string::npos);
    // No position was closed, so the run's figure is the open profits alone: 10 + 25 = 35.
    EXPECT_NE(printed.find(" Profit (Including Open Positions) $                35.00\n"), std::string::npos);
}

// The run's last security is skipped: the summary comes with the last one
// computed, and the skip message after it, where XYZ stands.
TEST_F(ProfitScriptTest, RunSummaryWhenTheLastSecurityIsSkipped)
{
    make_data({{"ABC", {10, 10, 10, 11}}, {"XYZ", {20}}});
    EXPECT_EQ(run_script("#profit_test long 100\nplot;\nbuy when c < 21;\n"), 0);
    size_t all = printed.find("Summary for ALL SYMBOLS");
    size_t skip = printed.find("Less than 2 quotes for symbol XYZ..skipping\n");
    ASSERT_NE(all, std::string::npos) << printed;
    ASSERT_NE(skip, std::string::npos) << printed;
    EXPECT_GT(skip, all);
    // The search starts at the run's summary, because ABC's own summary above it holds the same
    // line.
    EXPECT_NE(printed.find(" Trades                 1               0               1\n", all), std::string::npos);
}

TEST_F(ProfitScriptTest, PriceWhileFlatPerMode)
{
    make_data({{"ABC", {10, 11}}});
    // The price while flat keeps a stop rule quiet. In long mode c < pt_price() cannot hold
    // against 0, and in short mode c > pt_price() cannot hold for prices up to 999999.
    struct { const char* side; const char* price; } cases[] = {
        {"l", "   0.000\n"}, {"b", "   0.000\n"}, {"s", "999999.000\n"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.side);
        EXPECT_EQ(run_script(std::string("pt_init(100, '") + c.side + "'); writeln(pt_price());\n"), 0);
        // The script's own output follows the last dashed line. The 8 skips the seven dashes
        // matched and their line break.
        EXPECT_EQ(printed.substr(printed.rfind("-------\n") + 8), c.price);
    }
}

TEST_F(ProfitScriptTest, BadModesAndClosesOfZero)
{
    make_data({{"ABC", {10, 10, 0, 0}}});
    EXPECT_EQ(run_script("\n#profit_test both 10000\nbuy when c = 0;\n"), -1);
    EXPECT_NE(printed.find("Expected LONG or SHORT on PROFIT_TEST\n"), std::string::npos) << printed;
    EXPECT_EQ(reported, "##line 2 : Incorrect 'type' parameter to pt_init \n");

    EXPECT_EQ(run_script("pt_init(100, 'x');\n"), -1);
    EXPECT_EQ(reported, "##line 1 : Incorrect 'type' parameter to pt_init \n");

    // A close of 0 opens nothing, long or short.
    for (const char* side : {"long", "short"}) {
        SCOPED_TRACE(side);
        // Both rules hold on days 3 and 4, where a share count of cash divided by the close does
        // not exist. The run still has to end normally and count no trade.
        EXPECT_EQ(run_script(std::string("#profit_test ") + side + " 10000\nplot;\nbuy when c = 0;\nsell when c = 0;\n"), 0);
        EXPECT_EQ(reported, "");
        EXPECT_EQ(journal(printed), "");
        EXPECT_NE(printed.find(" Trades                 0               0               0\n"), std::string::npos);
    }
}

using ReportScriptTest = ScriptRunTest;

TEST_F(ReportScriptTest, RsiReportSortedHighestFirst)
{
    // Closes that only rise give an RSI of 100 and closes that only fall give 0. The third series
    // cycles through 20, 22 and 21, so its gains and losses mix and it has to land between the
    // two.
    std::vector<float> up, down, mixed;
    for (int i = 0; i < 30; ++i) {
        up.push_back(10.0f + static_cast<float>(i));
        down.push_back(50.0f - static_cast<float>(i));
        mixed.push_back(20.0f + (i % 3 == 0 ? 0.0f : i % 3 == 1 ? 2.0f : 1.0f));
    }
    make_data({{"DOWN", down}, {"MIXED", mixed}, {"UP", up}});
    // The ticker value is padded to eight characters, so the literal it is compared with is padded
    // too. The doubled backslash leaves the two characters of the line break escape in the script
    // text.
    EXPECT_EQ(run_script("sortout(ticker, rsi(14));\n"
                         "if ticker = 'MIXED   ' then writeln(rsi(14));\n"
                         "if last_ticker then\n"
                         "begin\n"
                         "    sorton(2, 'd');\n"
                         "    sortprint('%s %8.2f\\n');\n"
                         "end\n"),
              0);
    EXPECT_EQ(reported, "");
    // The mixed security's RSI as writeln shows it ("%8.3f").
    size_t end = printed.find('\n');
    ASSERT_NE(end, std::string::npos);
    // Only MIXED writes a line of its own and the table is printed at the last ticker, so the
    // first output line is that RSI. Reading it back spares the test a copy of the RSI formula.
    float mixed_rsi = std::stof(printed.substr(0, end));
    EXPECT_GT(mixed_rsi, 1.0f);
    EXPECT_LT(mixed_rsi, 99.0f);
    char middle[32];
    std::snprintf(middle, sizeof middle, "MIXED    %8.2f\n", static_cast<double>(mixed_rsi));
    EXPECT_EQ(printed.substr(end + 1), std::string("UP         100.00\n") + middle + "DOWN         0.00\n");
}

TEST_F(ReportScriptTest, TwoEntryListRefusesTheFourthRow)
{
    make_data({{"AAA", {1, 2}}, {"BBB", {3, 4}}, {"CCC", {5, 6}}});
    // Two listed securities with two calls each try to add four rows, and BBB is not in the list.
    // The fourth row is refused with a message that has no line break, so the row count 3 from
    // writeln follows on the same line.
    EXPECT_EQ(run_script("sortout(ticker, c);\nsortout(ticker, c);\n"
                         "if last_ticker then writeln(sorton(2, 'd'));\n"
                         "if last_ticker then sortprint('%s %.0f|');\n",
                         {"AAA", "CCC"}),
              0);
    EXPECT_EQ(printed, "sortout : too many tickers 3    3\nCCC      6|AAA      2|AAA      2|");
}

TEST_F(ReportScriptTest, ANewRunStartsWithAnEmptyTable)
{
    make_data({{"AAA", {1, 2}}});
    EXPECT_EQ(run_script("sortout(ticker, c);\n"), 0);
    EXPECT_EQ(sort_row_count(), 1);   // the table outlives its run
    // The count is written before this run adds its row, so a row left from the run before would
    // show as 1. The new row also has one column instead of two, which a table that kept its old
    // shape would refuse.
    EXPECT_EQ(run_script("writeln(sorton(1, 'a')); sortout(c);\n"), 0);
    EXPECT_EQ(printed, "    0\n");
    EXPECT_EQ(sort_column_count(), 1);
}

TEST_F(ReportScriptTest, ScriptErrorsAreFatalWithTheirLine)
{
    make_data({{"AAA", {1, 2}}, {"BBB", {3, 4}}});
    // One value and 40 more make a call with 41 parameters.
    std::string many = "sortout(1";
    for (int i = 1; i < 41; ++i) many += ", 1";
    many += ");\n";
    // Columns count from 1, so with two columns both 0 and 3 are out of range. The cases with
    // first_ticker need two securities: AAA's row sets the number and kinds of the columns, and
    // BBB's row then breaks them. The sortprint cases name the conversion by its position in the
    // format, also counted from 1.
    struct { std::string script; const char* report; } cases[] = {
        {"sortout(ticker, c);\nsorton(0, 'a');\n", "##line 2 : sorton : Incorrect column number \n"},
        {"sortout(ticker, c);\nsorton(3, 'a');\n", "##line 2 : sorton : Incorrect column number \n"},
        {"sortout(ticker, c);\nsorton(1, 'x');\n", "##line 2 : sorton: Incorrect direction \n"},
        {many, "##line 1 : Too many parameters for function SORTOUT\n \n"},
        {"if first_ticker then sortout(ticker, c) else sortout(c, ticker);\n",
         "##line 1 : sortout : value 1 is a number, the first row had a string \n"},
        {"if first_ticker then sortout(ticker, c) else sortout(ticker);\n",
         "##line 1 : sortout : 1 values, the first row had 2 \n"},
        {"sortout(ticker, c);\n\nsortprint('%s %n');\n", "##line 3 : sortprint : %n (conversion 2) is not allowed \n"},
        {"sortout(ticker, c);\nsortprint('%s %s');\n", "##line 2 : sortprint : conversion 2 does not fit a real column \n"},
        {"sortout(ticker, c);\nsortprint('%s %f %d');\n", "##line 2 : sortprint : more conversions than the 2 columns \n"},
        {"sortout(ticker, c);\nsortprint('%s');\n", "##line 2 : sortprint : fewer conversions than the 2 columns \n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run_script(c.script), -1);
        EXPECT_EQ(reported, c.report);
    }
}

TEST_F(ReportScriptTest, LongLinesAreCutToTheLine)
{
    make_data({{"AAA", {1, 2}}});
    std::string literal(60, 'x');
    EXPECT_EQ(run_script("sortout(ticker);\nsortprint('" + literal + "%-100s\\n');\n"), 0);
    EXPECT_EQ(reported, "");
    // Uncut, the line would have 60 + 100 = 160 characters. It keeps 60 + 3 + 75 = 138 of them,
    // and the line break still follows.
    EXPECT_EQ(printed, literal + "AAA" + std::string(75, ' ') + "\n");
}

}  // namespace

namespace {

// The last `count` closes and dates of a security of the bundled sample, as
// the MetaStock reader delivers them.
bool sample_quotes(const std::string& directory, const char* symbol, size_t count, std::vector<float>& closes,
                   std::vector<float>& dates)
{
    DirectoryHandle dir = data_source.open_directory(directory.c_str());
    if (!dir) return false;
    SecurityRecord record;
    bool found = false;
    while (!found && data_source.read_security(dir, &record)) {
        if (std::strcmp(record.symbol, symbol) != 0) continue;
        SecurityHandle security = data_source.open_security(dir, &record, record.master_position);
        // Leaves the loop instead of returning, so that the directory is closed below and the
        // result stays false.
        if (!security) break;
        data_source.security_info(security, &record);
        QuoteRecord quote;
        while (data_source.read_quote(security, &quote)) {
            closes.push_back(quote.close);
            dates.push_back(quote.date);
        }
        data_source.close_security(security);
        found = true;
    }
    data_source.close_directory(dir);
    if (closes.size() > count) {
        // Drops the oldest quotes. Both vectors lose the same number at the front, so that an
        // index still means the same day in closes and in dates.
        closes.erase(closes.begin(), closes.end() - static_cast<long>(count));
        dates.erase(dates.begin(), dates.end() - static_cast<long>(count));
    }
    return found;
}

std::string date_of(float date)
{
    // For 1010501 the month is 10105 % 100 = 5, the day 1 and the year 101 % 100 = 1, which gives
    // 05/01/01. A float holds whole numbers of this size exactly.
    auto d = static_cast<long>(date);
    char text[16];
    std::snprintf(text, sizeof text, "%02ld/%02ld/%02ld", d / 100 % 100, d % 100, d / 10000 % 100);
    return text;
}

}  // namespace

// A five-day average crossover on one security of the bundled sample, with
// the journal and the summary worked out here day by day.
TEST_F(ProfitScriptTest, BundledSampleSecurityChecksByHand)
{
    use_bundled_sample();
    // The limit equals the number of quotes read below, so the script and the hand calculation
    // work on the same 60 days.
    config.MAX_QUOTES = 60;
    std::vector<float> closes, dates;
    ASSERT_TRUE(sample_quotes(dir_ + "/data", "ALFA", 60, closes, dates));
    ASSERT_EQ(closes.size(), 60u);

    EXPECT_EQ(run_script("#profit_test long 10000\n"
                         "avg : array;\n"
                         "avg := mov(c, 5, 's');\n"
                         "plot;\n"
                         "buy when c > avg;\n"
                         "sell when c < avg;\n",
                         {"ALFA"}),
              0);
    EXPECT_EQ(reported, "");
    EXPECT_NE(printed.find("From " + date_of(dates.front()) + " To "), std::string::npos) << printed;

    // Day d (from 6: after the look-back of 5) trades at its close against the
    // mean of the last five closes.  Money is kept in 32-bit reals.
    float cash = 10000, entry = 0, total = 0, long_profit = 0;
    int shares = 0, trades = 0, winners = 0;
    std::string expected;
    char line[128];
    for (size_t d = 6; d <= closes.size(); ++d) {
        float close = closes[d - 1];
        double mean = 0;
        for (size_t i = d - 5; i < d; ++i) mean += closes[i];
        mean /= 5;
        // The script's average may differ from this double in its last digits. Without this check
        // a close almost equal to the mean could trade on one side only and fail the journal
        // comparison for no real reason.
        ASSERT_GT(std::fabs(close - mean), 1e-3) << "a near tie on day " << d;
        if (shares == 0 && close > mean) {
            // The cast drops the fraction, so whole shares are bought and the rest stays in cash.
            shares = static_cast<int>(cash / close);
            // The product is formed in double and only the result is rounded to float. Rounding at
            // another step could change the last cent and, later on, a share count.
            cash = static_cast<float>(cash - static_cast<double>(shares) * close);
            entry = close;
            ++trades;
            // A purchase shows no points and no profit, but it repeats the running total of the
            // trades closed so far.
            std::snprintf(line, sizeof line, "%s Buy    %5d  %6.3f   0.000 %7.2f     0.00  %7.2f\n",
                          date_of(dates[d - 1]).c_str(), shares, close, cash, total);
            expected += line;
        } else if (shares > 0 && close < mean) {
            cash = static_cast<float>(cash + static_cast<double>(shares) * close);
            float points = close - entry;
            float profit = static_cast<float>(shares * static_cast<double>(points));
            total = static_cast<float>(total + static_cast<double>(profit));
            long_profit = static_cast<float>(long_profit + static_cast<double>(profit));
            if (points > 0) ++winners;
            std::snprintf(line, sizeof line, "%s Sell   %5d  %6.3f  %6.3f %7.2f  %7.2f  %7.2f\n",
                          date_of(dates[d - 1]).c_str(), shares, close, points, cash, profit, total);
            expected += line;
            shares = 0;
        }
    }
    ASSERT_GT(trades, 2) << "the sample should trade a few times";
    EXPECT_EQ(journal(printed), expected);
    // A trade is counted when it opens, so a position still held at the end is included here,
    // while profit and winners change only on a sale.
    std::snprintf(line, sizeof line, " Trades              %4d               0            %4d\n", trades, trades);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    std::snprintf(line, sizeof line, " Profit $        %8.2f            0.00        %8.2f\n", long_profit, long_profit);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    std::snprintf(line, sizeof line, " Profitable          %4d (%6.2f%%)     0 (  0.00%%)  %4d (%6.2f%%)\n", winners,
                  100.0 * winners / trades, winners, 100.0 * winners / trades);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
}

// The demo's two scripts run over the bundled sample and its ticker list.
TEST_F(ReportScriptTest, DemoScriptsRunOverTheBundledSample)
{
    use_bundled_sample();
    std::vector<std::string> list;
    std::ifstream tck(KEL_SOURCE_DIR "/samples/demo.tck");
    for (std::string symbol; std::getline(tck, symbol);)
        if (!symbol.empty()) list.push_back(symbol);
    // The counts further down, 8 headings and 9 summaries, depend on the length of this list.
    ASSERT_EQ(list.size(), 8u);

    auto read = [](const char* name) {
        std::ifstream in(std::string(KEL_SOURCE_DIR "/samples/") + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(run_script(read("profit.kel"), list), 0);
    EXPECT_EQ(reported, "");
    EXPECT_EQ(count(printed, "Kelvane (KEL) Profit Test"), 8);
    EXPECT_EQ(count(printed, "Summary for "), 9);
    EXPECT_NE(printed.find(" Profit (Including Open Positions) $"), std::string::npos);
    EXPECT_GT(count(printed, " Buy "), 8u) << printed;

    EXPECT_EQ(run_script(read("report.kel"), list), 0);
    EXPECT_EQ(reported, "");
    // A heading, then one row per security, best momentum first.
    std::vector<float> momentum;
    // Skips the heading line, so that each line left is the row of one security.
    std::istringstream rows(printed.substr(printed.find('\n') + 1));
    for (std::string row; std::getline(rows, row);) {
        SCOPED_TRACE(row);
        // The columns are 8, 10, 9 and 12 wide with one blank between them. The momentum therefore
        // starts at 8 + 1 + 10 + 1 = 20 and is 9 characters long.
        ASSERT_EQ(row.size(), 8u + 1 + 10 + 1 + 9 + 1 + 12);
        momentum.push_back(std::stof(row.substr(20, 9)));
    }
    EXPECT_EQ(momentum.size(), 8u);
    // Ascending order read from the back means highest first; equal values are accepted.
    EXPECT_TRUE(std::is_sorted(momentum.rbegin(), momentum.rend())) << printed;
}
