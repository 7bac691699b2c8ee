// Costs, next-open fills, sizing, the report's figures, the trades and
// equity files and #scan_date, through real scripts and the run driver.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trading/script_fixture.h"

namespace {

using CostsTest = ScriptRunTest;

int count_lines(const std::string& text, const std::string& start)
{
    int n = 0;
    for (size_t at = text.find("\n" + start); at != std::string::npos; at = text.find("\n" + start, at + 1)) ++n;
    return n;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number after `label` on the line of the report that starts with it
// (the n-th number of that line).
double figure(const std::string& out, const std::string& label, int nth = 0)
{
    const size_t at = out.find("\n " + label);
    if (at == std::string::npos) return NAN;
    std::string line = out.substr(at + 2 + label.size(), out.find('\n', at + 1) - at - 2 - label.size());
    for (char& ch : line)
        if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-')) ch = ' ';
    std::istringstream numbers(line);
    double v = NAN;
    for (int k = 0; k <= nth; ++k)
        if (!(numbers >> v)) return NAN;
    return v;
}

// Ten days.  Decisions on days 3, 5, 7 and 9 fill at the opens of days 4,
// 6, 8 and 10, which differ from the deciding days' closes; the buy decided
// on day 10 is left pending.
const TestSecurity TEN_DAYS = {"TEN",
                               {10, 10, 11, 12, 11.5f, 9, 10.5f, 12, 13, 12},
                               {10, 10, 10, 10, 12, 11, 9, 10, 12, 9.5f}};

const char* const TEN_DAY_RULES =
    "plot;\n"
    "buy when quote_count = 3 or quote_count = 7 or quote_count = 10;\n"
    "sell when quote_count = 5 or quote_count = 9;\n";

TEST_F(CostsTest, TenHandMadeDaysGiveEveryFigureAsComputedByHand)
{
    make_data({TEN_DAYS});
    const std::string trades = dir_ + "/trades.csv";
    ASSERT_EQ(run_script("#profit_test long 10000\n#fill next_open\n#commission 1 5\n#position_size percent 50\n"
                         "#report\n#trades_file '" + trades + "'\n" + TEN_DAY_RULES),
              0);
    EXPECT_EQ(reported, "");

    // By hand.  Buy on day 4 at its open of 10 with 50% of 10000: the most
    // shares k with 10k + 0.01 * 10k + 5 <= 5000 is 494; value 4940,
    // commission 49.40 + 5 = 54.40, cash 10000 - 4940 - 54.40 = 5005.60.
    // Sell on day 6 at 11: value 5434, commission 59.34, cash 10380.26,
    // profit 494 - 54.40 - 59.34 = 380.26.
    // Buy on day 8 at 10 with 5190.13: (5190.13 - 5) / 10.1 = 513.38, so
    // 513; value 5130, commission 56.30, cash 5193.96.  Sell on day 10 at
    // 9.50: value 4873.50, commission 53.735, cash 10013.725, profit
    // -256.50 - 56.30 - 53.735 = -366.535.  The half cents print as the
    // 32-bit reals that hold them round: -366.54, 10013.72, 13.73.
    const std::string lines = "05/04/01 Buy      494  10.000   0.000 5005.60     0.00     0.00\n"
                              "05/06/01 Sell     494  11.000   1.000 10380.26   380.26   380.26\n"
                              "05/08/01 Buy      513  10.000   0.000 5193.96     0.00   380.26\n"
                              "05/10/01 Sell     513   9.500  -0.500 10013.72  -366.54    13.73\n";
    EXPECT_NE(printed.find(lines), std::string::npos) << printed;
    EXPECT_NE(printed.find(" (*) The Buy decided on 05/10/01 is pending: it fills at the next open"),
              std::string::npos);

    // The equity at the closes of days 2 (before the first test day) to 10.
    const double e[] = {10000, 10000, 5005.60 + 494 * 12, 5005.60 + 494 * 11.5, 10380.26, 10380.26,
                        5193.96 + 513 * 12, 5193.96 + 513 * 13, 10013.725};
    const double net = 13.725;
    EXPECT_NEAR(figure(printed, "Net profit $"), net, 0.006);
    EXPECT_NEAR(figure(printed, "Net profit $", 1), net / 10000 * 100, 0.006);
    EXPECT_NEAR(figure(printed, "Buy and hold"), (12.0 / 10 - 1) * 100, 0.006);
    EXPECT_EQ(figure(printed, "Buy and hold", 1), 8);   // test days
    // Worst drawdown: from the peak of day 9 to day 10, never regained.
    EXPECT_NEAR(figure(printed, "Max drawdown"), (e[7] - e[8]) / e[7] * 100, 0.006);
    EXPECT_EQ(figure(printed, "Max drawdown", 1), 1);
    EXPECT_NEAR(figure(printed, "Exposure"), 4.0 / 8 * 100, 0.006);   // days 4, 5, 8, 9
    EXPECT_EQ(figure(printed, "Closed trades"), 2);
    EXPECT_NEAR(figure(printed, "Closed trades", 1), 50, 0.006);
    EXPECT_NEAR(figure(printed, "Profit factor"), 380.26 / 366.535, 0.006);
    EXPECT_NEAR(figure(printed, "Profit factor", 1), (380.26 - 366.535) / 2, 0.006);
    const double pct1 = 380.26 / 4940 * 100;
    const double pct2 = -366.535 / 5130 * 100;
    EXPECT_NEAR(figure(printed, "Trade % average"), (pct1 + pct2) / 2, 0.006);
    EXPECT_NEAR(figure(printed, "Trade % average", 1), pct1, 0.006);
    EXPECT_NEAR(figure(printed, "Trade % average", 2), pct2, 0.006);
    EXPECT_NEAR(figure(printed, "Days held average"), 2, 0.006);
    // 8 calendar days from 2 May to 10 May.
    EXPECT_NEAR(figure(printed, "Annual growth"), (std::pow(10013.725 / 10000, 365.25 / 8) - 1) * 100, 0.006);
    double r[8];
    double mean = 0;
    for (int t = 0; t < 8; ++t) mean += (r[t] = e[t + 1] / e[t] - 1) / 8;
    double squares = 0;
    double downside = 0;
    for (double x : r) {
        squares += (x - mean) * (x - mean);
        if (x < 0) downside += x * x;
    }
    EXPECT_NEAR(figure(printed, "Sharpe"), mean / std::sqrt(squares / 7) * std::sqrt(252), 0.006);
    EXPECT_NEAR(figure(printed, "Sharpe", 1), mean / std::sqrt(downside / 8) * std::sqrt(252), 0.006);

    // The run's report: one security.
    const std::string run_report = printed.substr(printed.find("Report for ALL SYMBOLS"));
    EXPECT_NEAR(figure(run_report, "Return mean"), net / 100, 0.006);
    EXPECT_NEAR(figure(run_report, "Return mean", 1), net / 100, 0.006);
    EXPECT_NEAR(figure(run_report, "Buy and hold mean"), 20, 0.006);
    EXPECT_NE(run_report.find("Best by return:\n   TEN              0.14%\n"), std::string::npos) << run_report;

    // The trades file: a header and a row per closed trade whose profits
    // add up to the summary's.
    EXPECT_EQ(file_text(trades),
              "symbol,side,entry_date,entry_price,exit_date,exit_price,shares,costs,profit,profit_pct,days,"
              "exit_reason\n"
              "TEN,long,2001-05-04,10.0000,2001-05-06,11.0000,494,113.74,380.26,7.70,2,rule\n"
              "TEN,long,2001-05-08,10.0000,2001-05-10,9.5000,513,110.04,-366.54,-7.14,2,rule\n");
    EXPECT_NE(printed.find(" Profit $           13.73            0.00           13.73\n"), std::string::npos);
}

// A day's decisions meet the position the ones before them leave, and all
// fill at the next open in their order, as at the close they would have.
TEST_F(CostsTest, DecisionsOfOneDayFillInOrderAtTheNextOpen)
{
    make_data({TEN_DAYS});
    const char* rules = "plot;\nbuy when quote_count = 4;\nstop long when quote_count = 4;\n"
                        "sell when quote_count = 4;\nbuy when quote_count = 6;\nbuy when quote_count = 6;\n";
    ASSERT_EQ(run_script(std::string("#profit_test long 1000\n") + rules), 0);
    EXPECT_EQ(count_lines(printed, "05/04/01 Buy"), 1);
    EXPECT_EQ(count_lines(printed, "05/04/01 Stop"), 1);
    EXPECT_EQ(count_lines(printed, "05/06/01 Buy"), 1);
    ASSERT_EQ(run_script(std::string("#profit_test long 1000\n#fill next_open\n") + rules), 0);
    // Day 5 opens at 12, day 7 at 9: 83 shares, then 111.
    EXPECT_NE(printed.find("05/05/01 Buy       83  12.000   0.000    4.00     0.00     0.00\n"
                           "05/05/01 Stop      83  12.000   0.000 1000.00     0.00     0.00\n"
                           "05/07/01 Buy      111   9.000   0.000    1.00     0.00     0.00\n"),
              std::string::npos)
        << printed;
}

TEST_F(CostsTest, ZeroCostsPrintWhatNoDirectivesPrint)
{
    use_bundled_sample();
    std::ifstream in(KEL_SOURCE_DIR "/samples/profit.kel");
    const std::string script((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(run_script(script, {"ALFA", "ECHO", "ZULU"}), 0);
    const std::string plain = printed;
    ASSERT_EQ(run_script("#commission 0 0 0\n#slippage 0\n#fill close\n" + script, {"ALFA", "ECHO", "ZULU"}), 0);
    EXPECT_EQ(printed, plain);
    EXPECT_NE(plain.find(" Stop "), std::string::npos);
}

// Slippage moves each fill against the trade; a short pays commission on
// both fills; the cash sizing is not capped at 32767 shares.
TEST_F(CostsTest, SlippageShortsAndSizing)
{
    make_data({{"LOW", {1, 1, 1, 1, 0.5f, 0.5f}}});
    ASSERT_EQ(run_script("#profit_test short 30000\n#slippage 10\n#commission 0 2\n#position_size cash 30000\n"
                         "plot;\nsell when quote_count = 3;\nbuy when quote_count = 5;\n"),
              0);
    // Short at 1 - 10% = 0.90: (30000 - 2) / 0.90 = 33331.1 shares, cash
    // 30000 + 29997.90 - 2.  Cover at 0.50 + 10% = 0.55: value 18332.05,
    // cash 59995.90 - 18332.05 - 2, profit 33331 * 0.35 - 4 = 11661.85.
    EXPECT_NE(printed.find("05/03/01 Short   33331   0.900   0.000 59995.90     0.00     0.00\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("05/05/01 Cover   33331   0.550  -0.350 41661.85  11661.85  11661.85\n"),
              std::string::npos)
        << printed;
}

// Over the bundled sample: a row per trade, the closed ones' profits adding
// up to the summaries' (to the rounding of each row).
TEST_F(CostsTest, TradesFileAddsUpToTheSummaries)
{
    use_bundled_sample();
    const std::string trades = dir_ + "/trades.csv";
    std::ifstream in(KEL_SOURCE_DIR "/samples/costs.kel");
    std::string script((std::istreambuf_iterator<char>(in)), {});
    script.replace(script.find("'trades.csv'"), 12, "'" + trades + "'");
    ASSERT_EQ(run_script(script, {"ALFA", "ECHO", "ZULU"}), 0);
    std::istringstream rows(file_text(trades));
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row, "symbol,side,entry_date,entry_price,exit_date,exit_price,shares,costs,profit,profit_pct,days,"
                   "exit_reason");
    int closed = 0;
    int open = 0;
    double profit = 0;
    while (std::getline(rows, row)) {
        SCOPED_TRACE(row);
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string f; std::getline(cells, f, ',');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 12u);
        for (int k : {2, 4}) {
            ASSERT_EQ(fields[k].size(), 10u);
            EXPECT_TRUE(fields[k][4] == '-' && fields[k][7] == '-' && fields[k].substr(0, 2) == "20");
        }
        if (fields[11] == "open") {
            ++open;
            continue;
        }
        EXPECT_TRUE(fields[11] == "rule" || fields[11] == "stop");
        ++closed;
        profit += std::stod(fields[8]);
    }
    const size_t at = printed.find("Summary for ALL SYMBOLS");
    ASSERT_NE(at, std::string::npos);
    const std::string all = printed.substr(at);
    EXPECT_EQ(closed + open, figure(all, "Trades", 2));
    EXPECT_NEAR(profit, figure(all, "Profit $", 2), 0.005 * closed);
    EXPECT_EQ(figure(printed.substr(printed.find("Report for ALL SYMBOLS")), "Closed trades"), closed);
}

TEST_F(CostsTest, AFileThatCannotBeMadeIsReportedOnceAndTheTestRuns)
{
    make_data({TEN_DAYS, {"TWO", {5, 6, 7, 8, 9}}});
    ASSERT_EQ(run_script("#profit_test long 1000\n#trades_file '" + dir_ + "/none/t.csv'\n" + TEN_DAY_RULES), 0);
    EXPECT_EQ(printed.find("Cannot create " + dir_ + "/none/t.csv for TRADES_FILE\n"), 0u) << printed;
    EXPECT_EQ(printed.find("Cannot create", 1), std::string::npos);
    EXPECT_NE(printed.find("Summary for ALL SYMBOLS"), std::string::npos);
}

TEST_F(CostsTest, EquityFileHasEveryTestDay)
{
    make_data({TEN_DAYS});
    const std::string equity = dir_ + "/equity.csv";
    ASSERT_EQ(run_script("#profit_test long 10000\n#equity_file '" + equity + "'\n" + TEN_DAY_RULES), 0);
    // At the closes: 909 shares bought at 11 on day 3 leave 1 of cash;
    // sold at 11.50 on day 5: 10454.50; 995 bought at 10.50 on day 7 leave
    // 7; sold at 13 on day 9: 12942; 1078 bought at 12 on day 10.
    EXPECT_EQ(file_text(equity),
              "symbol,date,equity,position\n"
              "TEN,2001-05-03,10000.00,909\n"
              "TEN,2001-05-04,10909.00,909\n"
              "TEN,2001-05-05,10454.50,0\n"
              "TEN,2001-05-06,10454.50,0\n"
              "TEN,2001-05-07,10454.50,995\n"
              "TEN,2001-05-08,11947.00,995\n"
              "TEN,2001-05-09,12942.00,0\n"
              "TEN,2001-05-10,12942.00,1078\n");
}

// A screen as of a past date prints what it prints over the data cut there.
TEST_F(CostsTest, ScanDateRunsAsOnThatDay)
{
    const std::vector<TestSecurity> full = {{"UPP", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4}},
                                            {"DWN", {9, 8, 7, 6, 5, 4, 3, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                            {"LTE", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 8, 9}}};
    const std::string screen = "m : array;\nm := mov(c, 4, 's');\nif c > m then writeln(ticker, date, c, m);\n";
    make_data(full);
    ASSERT_EQ(run_script("#scan_date 20010510\n" + screen), 0);
    const std::string as_of = printed;
    ASSERT_EQ(run_script("#scan_date 1010510\n" + screen), 0);
    EXPECT_EQ(printed, as_of);
    // With fewer quotes loaded than the history holds, the last ones up to the date.
    ASSERT_EQ(run_script("#max_quotes 6\n#scan_date 20010510\n" + screen), 0);
    const std::string as_of_six = printed;
    ASSERT_EQ(run_script("#scan_date 20000101\n" + screen), 0);
    EXPECT_EQ(printed,
              "Less than 2 quotes for symbol UPP..skipping\nLess than 2 quotes for symbol DWN..skipping\n"
              "Less than 2 quotes for symbol LTE..skipping\n");

    std::filesystem::remove_all(dir_ + "/data");
    std::vector<TestSecurity> cut = full;
    for (TestSecurity& s : cut) s.closes.resize(10);
    make_data(cut);
    ASSERT_EQ(run_script(screen), 0);
    EXPECT_EQ(as_of, printed);
    EXPECT_NE(printed.find("UPP"), std::string::npos) << printed;
    ASSERT_EQ(run_script("#max_quotes 6\n" + screen), 0);
    EXPECT_EQ(as_of_six, printed);
    EXPECT_NE(printed.find("UPP"), std::string::npos) << printed;
}

}  // namespace
