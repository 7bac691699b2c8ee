// The profit tester through its built-ins, with a capturing printer.
#include <gtest/gtest.h>

#include <sstream>

#include "machine/errors.h"
#include "shell/run.h"
#include "trading/profit.h"
#include "trading/trading_fixture.h"

namespace {

// Tests check a call in three places: its return value, the text gathered in printed, and the
// account inside the global profit_tester. The account member is a reference, so it shows the
// state after the latest call and need not be fetched again.
class ProfitTest : public TradingTest {
protected:
    // Call this after load, because pt_init takes the security's name and dates for its header.
    // The header ends up in printed and is cleared here, so later comparisons see just the trade
    // lines.
    void open_account(float cash, char side)
    {
        pt_init(&cash, side);
        printed.clear();
    }
    const Account& account = profit_tester.account;
};

TEST_F(ProfitTest, HeaderNamesTheSecurityTheClockAndTheMode)
{
    // Two closes make two daily bars, 05/01/01 and 05/02/01, which is the range the header must
    // show.
    load({25, 30});
    float cash = 10000;
    EXPECT_EQ(pt_init(&cash, 'L'), 0);
    EXPECT_EQ(printed,
              "\t\tKelvane (KEL) Profit Test\n"
              "\t\t\t\tWed Jun 30 21:49:08 1993\n\n"
              "\t\tABC CORP (ABC) From 05/01/01 To 05/02/01\n"
              "\t\tInitial Cash $10000.00. (Long Positions Only)\n\n"
              "                                                Trade    Total\n"
              "  Date   Action  Shrs   Price  Points    Cash   Profit   Profit\n"
              "------- -------- ---- -------- ------ -------  -------  -------\n");
    // The mode was passed as 'L' but is kept in lower case.
    EXPECT_EQ(account.mode, 'l');

    struct { char side; const char* text; } modes[] = {
        {'s', "(Short Positions Only)"}, {'S', "(Short Positions Only)"}, {'b', "(Both Long and Short)"}};
    for (auto& m : modes) {
        SCOPED_TRACE(m.side);
        // Without this, the header of an earlier mode would still be in printed and the search
        // below could match the wrong one.
        printed.clear();
        pt_init(&cash, m.side);
        EXPECT_NE(printed.find(std::string("Initial Cash $10000.00. ") + m.text + "\n\n"), std::string::npos);
    }
}

TEST_F(ProfitTest, BadModeLetterIsFatal)
{
    load({25});
    error_state.line = 4;
    // None of these is l, s or b in either case. The 4 in the message comes from error_state.line,
    // set above.
    for (char side : {'x', '0', 'M', ' '}) {
        SCOPED_TRACE(side);
        reported.clear();
        float cash = 1000;
        EXPECT_THROW(pt_init(&cash, side), ScriptError);
        EXPECT_EQ(reported, "##line 4 : Incorrect 'type' parameter to pt_init \n");
    }
}

TEST_F(ProfitTest, LongTradeBuysWithAllTheCashAndSellsWhole)
{
    load({25, 30});
    open_account(10000, 'l');
    day(1);
    EXPECT_EQ(pt_sell(), 0);   // flat in mode l: nothing
    EXPECT_EQ(printed, "");
    // 10000 / 25 buys 400 shares and leaves no cash.
    EXPECT_EQ(pt_buy(), 400);
    EXPECT_EQ(printed, "05/01/01 Buy      400  25.000   0.000    0.00     0.00     0.00\n");
    EXPECT_EQ(account.cash, 0);
    EXPECT_EQ(pt_price(), 25);
    EXPECT_EQ(pt_buy(), 0);    // already long
    printed.clear();
    day(2);
    // Closing a long returns the shares sold, although the account is flat afterwards. Covering a
    // short with pt_buy returns 0 instead.
    EXPECT_EQ(pt_sell(), 400);
    // 400 shares at 30 bring 12000, which is 2000 more than the cash before the purchase. Points
    // is the price move, 30 - 25.
    EXPECT_EQ(printed, "05/02/01 Sell     400  30.000   5.000 12000.00  2000.00  2000.00\n");
    EXPECT_EQ(account.cash, 12000);
    EXPECT_EQ(account.counts.profitable_longs, 1);
    EXPECT_EQ(account.counts.long_profit, 2000);
    EXPECT_EQ(account.position, Position::FLAT);
    EXPECT_EQ(pt_total(), 2000);
}

TEST_F(ProfitTest, ShortTradeShortsAndCovers)
{
    load({50, 45});
    open_account(10000, 's');
    day(1);
    EXPECT_EQ(pt_buy(), 0);
    EXPECT_EQ(printed, "");
    // A flat account in short-only mode reports this high price instead of 0.
    EXPECT_EQ(pt_price(), 999999);
    EXPECT_EQ(pt_sell(), 200);
    // 10000 / 50 gives 200 shares. The proceeds are added to the cash at once, so it doubles to
    // 20000 while the short is open.
    EXPECT_EQ(printed, "05/01/01 Short    200  50.000   0.000 20000.00     0.00     0.00\n");
    EXPECT_EQ(pt_sell(), 0);   // already short
    printed.clear();
    day(2);
    EXPECT_EQ(pt_buy(), 0);    // the shares held afterwards
    // Covering costs 200 * 45 = 9000, so 20000 falls to 11000 and the profit is 1000. Points stays
    // the plain price move, 45 - 50, so a winning short shows it as negative.
    EXPECT_EQ(printed, "05/02/01 Cover    200  45.000  -5.000 11000.00  1000.00  1000.00\n");
    EXPECT_EQ(account.counts.profitable_shorts, 1);
    EXPECT_EQ(account.counts.short_profit, 1000);
    EXPECT_EQ(account.counts.short_trades, 1);
    EXPECT_EQ(pt_buy(), 0);    // flat in mode s
}

TEST_F(ProfitTest, StopsCloseOnlyTheirSide)
{
    // The long takes 1000 / 20 = 50 shares and is stopped at 18 for 900, a loss of 100. The short
    // then takes 900 / 18 = 50 shares and is stopped at 22.
    load({20, 18, 22});
    open_account(1000, 'b');
    day(1);
    EXPECT_EQ(pt_stopl(), 0);  // flat
    pt_buy();
    printed.clear();
    day(2);
    EXPECT_EQ(pt_stops(), 50); // long: a short stop does nothing
    EXPECT_EQ(printed, "");
    EXPECT_EQ(pt_stop('L'), 0);
    EXPECT_EQ(printed, "05/02/01 Stop      50  18.000  -2.000  900.00  -100.00  -100.00\n");
    EXPECT_EQ(account.counts.long_stops, 1);
    pt_sell();                 // opens a short of 50 at 18
    printed.clear();
    // A long stop leaves the short alone and returns its size as a positive number.
    EXPECT_EQ(pt_stopl(), 50);
    EXPECT_EQ(printed, "");
    day(3);
    EXPECT_EQ(pt_stops(), 0);
    // Cash was 900 + 900 = 1800 while short; covering costs 50 * 22 = 1100 and leaves 700. That
    // loses 200, and with the earlier 100 the total is -300.
    EXPECT_EQ(printed, "05/03/01 Stop      50  22.000   4.000  700.00  -200.00  -300.00\n");
    EXPECT_EQ(account.counts.short_stops, 1);
    EXPECT_EQ(account.counts.profitable_shorts, 0);
}

// A value wider than its column (prices of 1000 and more, five-digit share
// counts, cash in the millions) pushes the rest of the line right: every
// column still stands apart from the next.
TEST_F(ProfitTest, WideValuesKeepABlankBetweenColumns)
{
    // Splitting at blanks makes the check independent of exact widths. If two values touched, they
    // would become one word and the word count would no longer match.
    auto columns = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream in(line);
        for (std::string word; in >> word;) out.push_back(word);
        return out;
    };
    load({2500.125f, 1000.5f, 12345.5f, 99999.75f});
    open_account(10000000, 'l');
    day(1);
    pt_buy();
    day(2);
    pt_sell();
    day(3);
    pt_buy();
    day(4);
    pt_sell();
    using Words = std::vector<std::string>;
    // The amounts show float rounding. The first purchase leaves 2000.125, printed as 2000.12. The
    // last sale adds 324 * 99999.75 = 32399919 to 3057.50, and the nearest float to the sum is
    // 32402976, since floats of that size are 2 apart.
    const Words expected[] = {
        {"05/01/01", "Buy", "3999", "2500.125", "0.000", "2000.12", "0.00", "0.00"},
        {"05/02/01", "Sell", "3999", "1000.500", "-1499.625", "4002999.50", "-5997000.50", "-5997000.50"},
        {"05/03/01", "Buy", "324", "12345.500", "0.000", "3057.50", "0.00", "-5997000.50"},
        {"05/04/01", "Sell", "324", "99999.750", "87654.250", "32402976.00", "28399976.00", "22402976.00"},
    };
    std::istringstream lines(printed);
    std::string line;
    for (const Words& want : expected) {
        ASSERT_TRUE(std::getline(lines, line));
        SCOPED_TRACE(line);
        EXPECT_EQ(columns(line), want);
    }
    // The run summary's columns likewise.
    printed.clear();
    pt_total();
    EXPECT_NE(printed.find(" Profit $        22402976.00            0.00        22402976.00\n"), std::string::npos) << printed;
}

TEST_F(ProfitTest, OpeningNeedsAPositiveCloseAndOneShare)
{
    struct Case { float close; float cash; char side; int16_t shares; float cash_after; };
    // The share count is an int16_t, so 1000000 / 10 = 100000 shares is cut to 32767. These cost
    // 327670, leaving 672330 for a long; a short adds the same amount and reaches 1327670.
    const Case cases[] = {
        {0, 10000, 'l', 0, 10000},
        {-5, 10000, 'l', 0, 10000},
        {0, 10000, 's', 0, 10000},
        {30, 20, 'l', 0, 20},           // less than one share
        {30, 20, 's', 0, 20},
        {10, 1e6f, 'l', 32767, 672330}, // capped, the rest stays cash
        {10, 1e6f, 's', 32767, 1327670},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.close << " " << c.cash << " " << c.side);
        load({c.close});
        open_account(c.cash, c.side);
        EXPECT_EQ(c.side == 'l' ? pt_buy() : pt_sell(), c.shares);
        EXPECT_EQ(account.shares, c.shares);
        EXPECT_EQ(account.cash, c.cash_after);
        EXPECT_EQ(printed.empty(), c.shares == 0);
        // A trade is counted when it opens, so a refused opening must leave both counters at 0.
        // Opening the account again for the next case clears the counts of the last one.
        EXPECT_EQ(account.counts.long_trades + account.counts.short_trades, c.shares == 0 ? 0 : 1);
    }
}

TEST_F(ProfitTest, PriceWhileFlatDependsOnTheMode)
{
    load({10});
    // Naming std::pair on the first entry fixes the element type, which lets the other entries be
    // plain braces.
    for (auto [side, price] : {std::pair{'l', 0.0f}, {'b', 0.0f}, {'s', 999999.0f}}) {
        SCOPED_TRACE(side);
        open_account(100, side);
        EXPECT_EQ(pt_price(), price);
    }
}

TEST_F(ProfitTest, SummaryCountsSharesOfAllTrades)
{
    load({10, 12, 14});
    open_account(1200, 'b');
    day(1);
    pt_buy();                  // 120 at 10
    day(2);
    // In mode b a sell closes the long without reversing it, so going short takes a second call.
    pt_sell();                 // sells at 12: +240
    pt_sell();                 // shorts 120 at 12
    day(3);
    pt_buy();                  // covers at 14: -240
    printed.clear();
    EXPECT_EQ(pt_total(), 0);
    // The percentages are taken of both sides' trades together: the one profitable long is 50% of
    // 2 trades, not 100% of the 1 long trade.
    EXPECT_EQ(printed,
              "\n"
              "                         Summary for ABC\n"
              "                       Long           Short            Total\n"
              "---------------------------------------------------------------\n"
              " Trades                 1               1               2\n"
              " Profitable             1 ( 50.00%)     0 (  0.00%)     1 ( 50.00%)\n"
              " Stops                  0               0               0\n"
              " Profit $          240.00         -240.00            0.00\n"
              "\n\n");
}

TEST_F(ProfitTest, OpenPositionNoteAndRunSummaryAfterTheLastTicker)
{
    load({10, 11});
    open_account(100, 'l');
    day(1);
    pt_buy();                  // 10 at 10
    day(2);
    printed.clear();
    // The run summary is held back until the last ticker, so this call prints the summary of ABC
    // alone.
    run.last_ticker = 0;
    pt_total();
    EXPECT_NE(printed.find("\n (*) There is an OPEN Long Position. If it were liquidated\n"
                           " at today's price of 11.000, the profit would be $   10.00\n\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("ALL SYMBOLS"), std::string::npos);

    // The second security closes a short at a loss and is the last one.
    run.first_ticker = 0;
    load({20, 25}, "XYZ");
    // With first_ticker at 0, opening this account keeps the run totals, and the long from the
    // first security still counts below.
    open_account(100, 's');
    day(1);
    pt_sell();                 // 5 at 20
    day(2);
    pt_buy();                  // covers at 25: -25
    printed.clear();
    run.last_ticker = 1;
    EXPECT_EQ(pt_total(), -25);
    // The security's summary ends with two line feeds; the run's starts with one.
    size_t end = printed.find("-25.00\n\n\n\n");
    // The match is ten characters long. Skipping nine of them leaves the final line feed, which
    // belongs to the run's summary.
    ASSERT_NE(end, std::string::npos) << printed;
    // The open long counts as a trade but adds nothing to Profit $. The last line adds its paper
    // gain of 10 to the closed -25, giving -15.
    EXPECT_EQ(printed.substr(end + 9),
              "\n                         Summary for ALL SYMBOLS\n"
              "                       Long           Short            Total\n"
              "---------------------------------------------------------------\n"
              " Trades                 1               1               2\n"
              " Profitable             0 (  0.00%)     0 (  0.00%)     0 (  0.00%)\n"
              " Stops                  0               0               0\n"
              " Profit $            0.00          -25.00          -25.00\n"
              " Profit (Including Open Positions) $               -15.00\n");
}

TEST_F(ProfitTest, RunTotalsRestartWithTheFirstTicker)
{
    load({10, 11});
    open_account(100, 'l');
    day(1);
    pt_buy();
    day(2);
    pt_sell();
    pt_total();
    EXPECT_EQ(profit_tester.totals.counts.long_trades, 1);
    // Opening an account with first_ticker set starts a new run and clears what pt_total had added
    // to the totals.
    run.first_ticker = 1;
    open_account(100, 'l');
    EXPECT_EQ(profit_tester.totals.counts.long_trades, 0);
    EXPECT_EQ(profit_tester.totals.counts.long_profit, 0);
}

// A run's totals count past 32767 trades: a long screen over many
// securities makes that many, and the summary showed them negative.
TEST_F(ProfitTest, RunTotalsCountPastSixteenBits)
{
    load({10, 9});
    open_account(100, 'l');
    // Set these after open_account, which can clear the totals. One more stopped trade then takes
    // both counters to 32768, one past the int16_t range.
    profit_tester.totals.counts.long_trades = 32767;
    profit_tester.totals.counts.long_stops = 32767;
    day(1);
    pt_buy();
    day(2);
    pt_stop('l');
    printed.clear();
    run.last_ticker = 1;
    pt_total();
    EXPECT_NE(printed.find(" Trades              32768               0            32768\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(" Stops               32768               0            32768\n"), std::string::npos) << printed;
}

TEST(DateText, PrintsMonthDayAndTheYearModulo100)
{
    // The date is a number made of years since 1900, month and day. 1010517 has year 101, which
    // prints as 01. Values of this size fit a float exactly, so no day is lost to rounding.
    struct { float date; const char* text; } cases[] = {
        {900315, "03/15/90"}, {1010517, "05/17/01"}, {991231, "12/31/99"}, {1250101, "01/01/25"}, {0, "00/00/00"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[16];
        date_text(c.date, text);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
