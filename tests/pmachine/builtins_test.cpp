// Built-in calls, directives, the profit test's passes and the trace lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "compiler/directives.h"
#include "machine/errors.h"
#include "pmachine/symtab.h"
#include "script_fixture.h"
#include "shell/run.h"
#include "trading/profit.h"

namespace {

// One script and the exact text it must give: run output in CallsAndResults, the compiler's
// complaints in Warnings.
struct Case {
    std::string script;
    std::string expected;
};

// The expected numbers follow from the five closes 10, 11, 12, 11.5 and 13. A scalar takes the
// newest day's element of an array result, so the nine nested adds, which sum ten closes, give 10
// * 13 = 130. In the last script x is 6 closes and y adds 5 more, so 11 * 13 = 143. Scripts index
// from the oldest day with 1 and reach the newest with 0, while dump_array numbers from 0. A
// quote_range of 99 still dumps just the five quotes there are.
TEST(Builtins, CallsAndResults)
{
    const Case cases[] = {
        // The first result is copied out of p before the second call overwrites it.
        {"x := add(mov(c, 5, 's'), mov(h, 5, 's')); writeln(x);", "  23.500\n"},
        {"x : array; x := add(c, h); writeln(x[1], x[0]);", "  20.500  26.500\n"},
        {"dump_array(c);", "[0] 10.000000\n[1] 11.000000\n[2] 12.000000\n[3] 11.500000\n[4] 13.000000\n"},
        {"quote_range := 2; dump_array(c);", "[0] 10.000000\n[1] 11.000000\n"},
        {"quote_range := 99; dump_array(o);",
         "[0] 9.500000\n[1] 10.000000\n[2] 11.000000\n[3] 12.000000\n[4] 11.500000\n"},
        {"write(1 2); writeln(' ', hhv(c, 5));", "    1    2   13.000\n"},
        {"writeln(div(c, h) > 0);", "    1\n"},
        // Nine array results in one statement; ten over two statements.
        {"x := add(add(add(add(c, c), add(c, c)), add(add(c, c), add(c, c))), add(c, c)); writeln(x);", " 130.000\n"},
        {"x : array; x := add(add(add(c, c), add(c, c)), add(c, c));\n"
         "y := add(add(add(c, c), add(c, c)), add(x, c)); writeln(y);",
         " 143.000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        EXPECT_EQ(runner.compile_and_run(c.script), c.expected);
    }
}

// The script prints quote_range before it lowers it to 1. A second 5 therefore shows that the
// first execution's assignment did not carry over to the next.
TEST(Builtins, QuoteRangeIsRestoredByTheNextExecution)
{
    ScriptRunner runner;
    ASSERT_EQ(runner.compile("writeln(quote_range); quote_range := 1;"), 0);
    runner.run_ticker_once();
    runner.run_ticker_once();
    EXPECT_EQ(runner.output(), "    5\n    5\n");
}

// After ticker := s both names print abc. The second execution must print the padded IBM again, so
// the assignment may not outlast the run that made it, nor may it have overwritten the ticker's
// own text.
TEST(Builtins, PredefinedStringGetsItsOwnBufferBack)
{
    ScriptRunner runner;
    ASSERT_EQ(runner.compile("writeln(ticker); s := 'abc'; ticker := s; writeln(ticker, s);"), 0);
    runner.run_ticker_once();
    runner.run_ticker_once();
    EXPECT_EQ(runner.output(), "IBM     \nabcabc\nIBM     \nabcabc\n");
}

// A bad directive is a warning: compile still returns 0 and the complaint goes to the output, not
// to the error report. The rows sit on the edges of the checks, such as month 13, 29 February in
// 2023, which is no leap year, and a file name of 80 characters where 79 is the limit.
TEST(Directives, Warnings)
{
    const Case cases[] = {
        {"#profit_test both 10000\n", "Expected LONG or SHORT on PROFIT_TEST\n"},
        {"#profit_test long 10000.0\n", "Expected cash amount for PROFIT_TEST\n"},
        {"#max_quotes 300\n", "Cannot increase MAX_QUOTES\n"},
        {"#max_quotes 'x'\n", "Incorrect argument to MAX_QUOTES\n"},
        {"#output_file 5\n", "Incorrect filename argument to OUTPUT_FILE\n"},
        {"#scan_date\n", "Incorrect date to SCAN_DATE (YYYYMMDD)\n"},
        {"#scan_date 20231301\n", "Incorrect date to SCAN_DATE (YYYYMMDD)\n"},
        {"#scan_date 20230229\n", "Incorrect date to SCAN_DATE (YYYYMMDD)\n"},
        {"#scan_date 'x'\n", "Incorrect date to SCAN_DATE (YYYYMMDD)\n"},
        {"#commission -0.1\n", "Incorrect percentage or amount to COMMISSION\n"},
        {"#commission 150 1\n", "Incorrect percentage or amount to COMMISSION\n"},
        {"#commission 0.1 -1\n", "Incorrect percentage or amount to COMMISSION\n"},
        {"#commission x 1\n", "Incorrect argument to COMMISSION\n"},
        {"#commission\n", "Incorrect argument to COMMISSION\n"},
        {"#slippage 1e30\n", "Incorrect percentage or amount to SLIPPAGE\n"},
        {"#slippage -2\n", "Incorrect percentage or amount to SLIPPAGE\n"},
        {"#fill later\n", "Expected CLOSE or NEXT_OPEN on FILL\n"},
        {"#fill\n", "Expected CLOSE or NEXT_OPEN on FILL\n"},
        {"#position_size percent 0\n", "Incorrect percentage or amount to POSITION_SIZE\n"},
        {"#position_size percent 1000\n", "Incorrect percentage or amount to POSITION_SIZE\n"},
        {"#position_size cash -5\n", "Incorrect percentage or amount to POSITION_SIZE\n"},
        {"#position_size cash\n", "Incorrect argument to POSITION_SIZE\n"},
        {"#position_size half\n", "Expected ALL, CASH or PERCENT on POSITION_SIZE\n"},
        {"#trades_file 5\n", "Incorrect filename argument to TRADES_FILE\n"},
        {"#equity_file\n", "Incorrect filename argument to EQUITY_FILE\n"},
        {"#trades_file '" + std::string(80, 'x') + "'\n", "File name longer than 79 characters for TRADES_FILE\n"},
        {"#trades_file '/no/such/folder/t.csv'\n", "Cannot create /no/such/folder/t.csv for TRADES_FILE\n"},
        {"#=\n", "Unknown # operation '='\n"},
        {"#<=\n", "Unknown # operation '<='\n"},
        {"#", "Unknown # operation ''\n"},
        {"#'abc'\n", "Unknown # operation ''ABC''\n"},
        {"#max_quotes 10\nwriteln(1);", "    1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        EXPECT_EQ(runner.compile(c.script), 0) << runner.report();
        // The row expecting "    1" holds what its script would print when run. Here it is only
        // compiled, so a valid directive must leave the output empty.
        EXPECT_EQ(runner.output(), c.expected.find("    1") == 0 ? "" : c.expected);
    }
}

// The settings are read from globals, not from the runner, so each group of checks has to follow
// its own compile. With an unknown side the test is still switched on and the cash kept; only side
// stays '0', which the run reports later.
TEST(Directives, Settings)
{
    ScriptRunner runner;
    ASSERT_EQ(runner.compile("#profit_test long 10000\n#max_quotes 10\n"), 0);
    EXPECT_EQ(run.profit_test, 1);
    EXPECT_EQ(directives.side, 'l');
    EXPECT_EQ(directives.cash, 10000.0f);
    EXPECT_EQ(run.requested_quotes, 10);
    EXPECT_EQ(find_symbol("10000", 5), nullptr);   // the directive's constants are released

    ScriptRunner both;
    ASSERT_EQ(both.compile("#profit_test both 10000\n"), 0);
    EXPECT_EQ(run.profit_test, 1);
    EXPECT_EQ(directives.side, '0');
    EXPECT_EQ(directives.cash, 10000.0f);
}

// A directive with a complaint changes nothing, the rest of its line
// included; a script's own variables of the directives' names keep working.
TEST(Directives, TradeSettings)
{
    // Good and bad lines alternate so that each refused one has an earlier value to spoil: "500 1
    // 2" must not leave its 1 and 2 in place of 1.5 and 4, and "percent 0" must keep the 25.
    ScriptRunner runner;
    ASSERT_EQ(runner.compile("fill := 1;\n#commission 0.25 1.5 4\n#commission 500 1 2\n#slippage 0.5\n"
                             "#fill next_open { a comment }\n#fill sometimes 3 4\n#position_size percent 25\n"
                             "#position_size percent 0\n#report\n#scan_date 20231201\n#scan_date 20231301\n"
                             "fill := 2;\ncommission := fill + 1;\nreport := 'r';\nwriteln(fill, commission, report);\n"),
              0)
        << runner.report();
    const TradeSettings& s = profit_tester.settings;
    EXPECT_EQ(s.commission_pct, 0.25);
    EXPECT_EQ(s.commission_fixed, 1.5);
    EXPECT_EQ(s.commission_min, 4);
    EXPECT_EQ(s.slippage_pct, 0.5);
    EXPECT_TRUE(s.next_open);
    EXPECT_TRUE(s.sized);
    EXPECT_EQ(s.sizing, Sizing::PERCENT);
    EXPECT_EQ(s.size, 25);
    EXPECT_TRUE(s.report);
    // Dates are held as years since 1900 followed by month and day: 20231201 becomes 123 * 10000 +
    // 1201 = 1231201. The later 20231301 is refused and leaves it alone.
    EXPECT_EQ(run.scan_date, 1231201.0f);
    runner.run_ticker_once();
    // The four complaints come first, in script order, because they are written while compiling;
    // the last line comes from the run. It shows fill, commission and report working as plain
    // variables.
    EXPECT_EQ(runner.output(),
              "Incorrect percentage or amount to COMMISSION\nExpected CLOSE or NEXT_OPEN on FILL\n"
              "Incorrect percentage or amount to POSITION_SIZE\nIncorrect date to SCAN_DATE (YYYYMMDD)\n"
              "    2   3.000r\n");

    ScriptRunner short_form;
    ASSERT_EQ(short_form.compile("#scan_date 991231\n#position_size all\n"), 0);
    // A six-digit date is already in the stored form and is taken unchanged.
    EXPECT_EQ(run.scan_date, 991231.0f);
    EXPECT_EQ(profit_tester.settings.sizing, Sizing::ALL);
    EXPECT_TRUE(profit_tester.settings.sized);
}

TEST(Directives, OutputFileIsCreatedEmpty)
{
    ScriptRunner runner;
    std::string file = runner.path() + ".out";
    {
        // The file starts with contents, so a size of 0 below proves that the directive emptied it
        // and did not merely open it.
        FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("old text", f);
        std::fclose(f);
    }
    ASSERT_EQ(runner.compile("#output_file '" + file + "'\n"), 0);
    ASSERT_NE(run.output_file, nullptr);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    std::remove(file.c_str());
}

// The plot pass runs once, standing on the newest day. The test pass then runs once for each of
// days 3 to 5, with end_phase set on the last of them alone.
TEST(ProfitTest, PlotPassThenOneExecutionPerDay)
{
    ScriptRunner runner;
    ASSERT_EQ(runner.compile("#profit_test long 10000\nwriteln(date, plot_phase, test_phase, end_phase);"), 0);
    ASSERT_EQ(runner.run_ticker_once(), 0) << runner.report();
    const std::string days = "03/16/90    1    0    0\n"
                             "03/14/90    0    1    0\n"
                             "03/15/90    0    1    0\n"
                             "03/16/90    0    1    1\n";
    // pt_init's header comes first, pt_total's report last.
    const std::string& out = runner.output();
    // The plot_phase of 1 after the date sets this line apart from the test pass's line for the
    // same day, which has 0 there.
    size_t first = out.find("03/16/90    1");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.substr(first, days.size()), days);
    // The passes stop at earlier days, yet the full count must be in place once the run is over.
    EXPECT_EQ(run.quote_count, 5);
}

TEST(ProfitTest, SideMissingIsReportedOnTheDirectiveLine)
{
    ScriptRunner runner;
    ASSERT_EQ(runner.compile("\n#profit_test both 10000\nwriteln(1);\n"), 0);
    EXPECT_EQ(runner.run_ticker_once(), -1);
    EXPECT_EQ(runner.report().rfind("##line 2 : ", 0), 0u) << runner.report();
}

// Shared by the trace tests and appended to by the hook, so each test clears it before tracing.
std::string traced;
void capture_trace(const char* text) { traced += text; }

TEST(Trace, OperandStackLines)
{
    ScriptRunner runner;
    traced.clear();
    ASSERT_EQ(runner.compile("x := 1;"), 0);
    // Switched on after compiling, so what is collected comes from the execution alone.
    run.trace_level = 1;
    error_state.trace = capture_trace;
    runner.run_ticker_once();
    EXPECT_NE(traced.find("Execution beginning\n"), std::string::npos);
    EXPECT_NE(traced.find("PUSH OPAND 1 - depth 0\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("POP OPAND 1 - depth 0\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("define_string ticker = 'IBM'\n"), std::string::npos);
}

TEST(Trace, TracedCompileListsTheScript)
{
    ScriptRunner runner;
    traced.clear();
    // Set before compile, unlike in the test above, since the listing and the statement lines are
    // traced while the script is being compiled.
    run.trace_level = 1;
    error_state.trace = capture_trace;
    ASSERT_EQ(runner.compile("x := 1;\nwriteln(x);\n"), 0);
    EXPECT_NE(traced.find("Symbol size is 9000\n"), std::string::npos);
    EXPECT_NE(traced.find(":= 1;\nwriteln("), std::string::npos) << traced;
    EXPECT_NE(traced.find("*****   Statement 2\n"), std::string::npos);
    EXPECT_NE(traced.find("idstmt - popping stack\n"), std::string::npos);
}

}  // namespace
