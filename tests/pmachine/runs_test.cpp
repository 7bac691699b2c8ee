// Program-wide state between runs: a run sees nothing of the run before.
#include <gtest/gtest.h>

#include <string>

#include "script_fixture.h"

namespace {

// The summary line of the trades, e.g. " Trades    0    1    1".
std::string trades_line(const std::string& output)
{
    size_t at = output.find(" Trades ");
    return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
}

TEST(Runs, BuySellAndTotalWithoutProfitTestStartFromNothing)
{
    {
        ScriptRunner shorting;
        ASSERT_EQ(shorting.compile("#profit_test short 1000\nsell when c > 0;\n"), 0) << shorting.report();
        ASSERT_EQ(shorting.run_ticker_once(), 0);
        ASSERT_NE(shorting.output().find("Short"), std::string::npos) << shorting.output();
    }
    // No #profit_test: the side is '0', so sell opens nothing and the
    // summary counts no trade, whatever the previous run left.
    ScriptRunner plain;
    ASSERT_EQ(plain.compile("sell when c > 0;\npt_total();\n"), 0) << plain.report();
    ASSERT_EQ(plain.run_ticker_once(), 0);
    EXPECT_EQ(trades_line(plain.output()), " Trades                 0               0               0");
}

TEST(Runs, CorrcoefBeforeAnyLinregIsZero)
{
    {
        ScriptRunner fitting;
        ASSERT_EQ(fitting.compile("a := linreg(c, 1, 5);\n"), 0) << fitting.report();
        ASSERT_EQ(fitting.run_ticker_once(), 0);
    }
    ScriptRunner reading;
    ASSERT_EQ(reading.compile("writeln(corrcoef());\na := linreg(c, 1, 5);\nwriteln(corrcoef());\n"), 0);
    ASSERT_EQ(reading.run_ticker_once(), 0);
    // Closes 11, 12, 11.5, 13 at x = 2..5: r squared = 11^2 / (20 * 8.75).
    EXPECT_EQ(reading.output(), "   0.000\n  69.143\n");
}

}  // namespace
