// The instruction budget: a security that executes more instructions than
// the pmachine allows ends the run with a fatal error instead of running on.
#include <gtest/gtest.h>

#include "pmachine/pcode.h"
#include "script_fixture.h"

namespace {

TEST(InstructionBudget, EndsTheRunWithAFatalError)
{
    // x := 1; takes 2 instructions; the profit test runs the program once
    // for the plot pass and once per test day (days 3 to 5).
    struct Case {
        const char* script;
        int64_t budget;
        const char* report;
        const char* output_end;   // how the output ends: the run went to its end
    } cases[] = {
        {"x := 1;\nwriteln(x);\n", 100, "", "    1\n"},
        {"x := 1;\nwriteln(x);\n", 3, "##line 2 : More than 3 instructions executed for one security \n", ""},
        {"#profit_test long 1000\nx := 1;\n", 8, "", "0.00\n\n\n"},
        {"#profit_test long 1000\nx := 1;\n", 7, "##line 2 : More than 7 instructions executed for one security \n",
         "-------\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        pcode.instruction_budget = c.budget;
        ASSERT_EQ(runner.compile(c.script), 0) << runner.report();
        EXPECT_EQ(runner.run_ticker_once(), c.report[0] ? -1 : 0);
        EXPECT_EQ(runner.report(), c.report);
        const std::string& output = runner.output();
        std::string end = c.output_end;
        EXPECT_EQ(output.substr(output.size() < end.size() ? 0 : output.size() - end.size()), end);
    }
}

TEST(InstructionBudget, CountsEachSecurityAfresh)
{
    ScriptRunner runner;
    pcode.instruction_budget = 5;
    ASSERT_EQ(runner.compile("x := 1;\ny := 2;\n"), 0);
    EXPECT_EQ(runner.run_ticker_once(), 0);
    EXPECT_EQ(runner.run_ticker_once(), 0);
    EXPECT_EQ(runner.report(), "");
}

}  // namespace
