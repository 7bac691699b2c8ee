/*
 * Puts the globals used by the trading code into a known state before each test. Message output
 * collects in printed and fatal reports in reported, so tests can compare whole texts. load makes
 * a quote history current, and day then moves the current day within it.
 */
#include "trading/trading_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "machine/errors.h"
#include "shell/run.h"
#include "trading/profit.h"
#include "trading/report.h"

std::string reported;

static void capture_report(const char* text)
{
    reported += text;
}

void TradingTest::SetUp()
{
    // The report's date is local time; without a fixed zone it would depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    printed.clear();
    reported.clear();
    run = ::Run{};
    run.printer = capture_printer;
    run.first_ticker = 1;
    error_state = ErrorState{};
    error_state.report = capture_report;
    profit_tester = ProfitTester{};
    profit_tester.clock = [] { return 741476948LL; };   // Wed Jun 30 21:49:08 1993 UTC
    sort_reset();
}

void TradingTest::TearDown()
{
    sort_reset();
    run = ::Run{};
    error_state = ErrorState{};
}

void TradingTest::load(const std::vector<float>& closes, const char* symbol, const char* name)
{
    closes_ = closes;
    dates_.clear();
    for (size_t i = 0; i < closes.size(); ++i) dates_.push_back(1010501.0f + static_cast<float>(i));
    // The run points into this object's vectors, so they must stay unchanged until the next load.
    run.c = closes_.data();
    run.dates = dates_.data();
    run.quote_count = static_cast<int16_t>(closes.size());
    run.active_length = run.quote_count;
    std::snprintf(run.current.symbol, sizeof run.current.symbol, "%s", symbol);
    std::snprintf(run.current.name, sizeof run.current.name, "%s", name);
    run.current.last_date = dates_.empty() ? 0.0f : dates_.back();
}

void TradingTest::day(int16_t n)
{
    run.active_length = n;
}
