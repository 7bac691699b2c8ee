// Script text in, printed output out: operators, assignment shapes,
// element positions, strings, control flow and the predefined variables.
#include <gtest/gtest.h>

#include "script_fixture.h"

namespace {

// Holds one script and the exact text it must leave behind: what it printed, followed by the fatal
// report if there was one. A script that fails therefore sits in the same table as one that works.
// run_cases gives each row a ScriptRunner of its own and compares the whole text, so column widths
// and line ends count too. The last two tests drive a runner by hand, because they need repeated
// text or repeated runs of one compiled script.
struct Case {
    const char* script;
    const char* expected;
};

void run_cases(const Case* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].script);
        // Built inside the loop on purpose: the constructor clears the printed text and the
        // program-wide state, so a runner shared by the rows would carry output and variables into
        // the next comparison.
        ScriptRunner runner;
        EXPECT_EQ(runner.compile_and_run(cases[i].script), cases[i].expected);
    }
}

TEST(Pmachine, Arithmetic)
{
    // Comparisons bind tighter than +, so 1 + 2 > 1 is 1 + (2 > 1) = 2. Chains go left to right: 3
    // > 2 > 1 becomes 1 > 1, which is 0. An integer prints 5 wide and a real 8 wide with three
    // decimals; 100000.000 is wider than that and runs straight into its neighbour.
    const Case cases[] = {
        {"", ""},
        {"x := 1 + 2 * 3; writeln(x);", "   7.000\n"},
        {"x := 1 + 2 > 1; writeln(x);", "   2.000\n"},
        {"a := 7 / 2; writeln(a);", "   3.500\n"},
        {"b := 3 > 2; writeln(b);", "    1\n"},
        {"writeln(1 < 2 < 3, 3 > 2 > 1);", "    1    0\n"},
        {"writeln(2 > 1 and 1 > 2, 2 > 1 or 1 > 2);", "    0    1\n"},
        {"writeln(10 - 4 - 3, 2 * 3 / 4);", "   3.000   1.500\n"},
        {"x := -1; y := - x; writeln(x, y, 5 - -1);", "   -1    1   6.000\n"},
        {"x := 2.5; writeln(-x, x*-1);", "  -2.500  -2.500\n"},
        {"writeln(3 <= 3, 3 >= 4, 3 <> 4, 3 = 3);", "    1    0    1    1\n"},
        {"x = 5; writeln(x);", "    5\n"},
        {"writeln(40000, 12., 1e+5, 12e3);", "40000.000  12.000100000.00012000.000\n"},
    };
    run_cases(cases, std::size(cases));
}

TEST(Pmachine, AssignmentShapesAndElements)
{
    // Positions count from 1, and 0 or less counts back from the last quote. With 5 quotes c[0] is
    // 13 and c[-1] is 11.5, while c[-5] falls on position 0 and c[6] past the end, so both fail.
    // Assigning a single value to a whole array sets just its last element.
    const Case cases[] = {
        {"x := c; writeln(x);", "  13.000\n"},
        {"x : array; x := c; writeln(x[1], x[0], quote_count);", "  10.000  13.000    5\n"},
        {"x : array; x := 5; writeln(x[1], x[0]);", "   0.000   5.000\n"},
        {"y := c[1]; writeln(y, c[0], c[quote_count], c[-1]);", "  10.000  13.000  13.000  11.500\n"},
        {"x : array; x[2] := 7; x[0] := 8; writeln(x[2], x[5]);", "   7.000   8.000\n"},
        {"if c then writeln('yes');", "yes\n"},
        {"y := c[quote_count + 1];", "##line 1 : Invalid array subscript \n"},
        {"y := c[-quote_count];", "##line 1 : Invalid array subscript \n"},
        {"x := 1; y := x[1];", "##line 1 : Subscript of a single value \n"},
        {"z := -u;", "##line 1 : invalid operand types \n"},
        {"x := c [1];", "##line 1 : expected ; \nx := c [1];\n       ^ found '['\n"},
    };
    run_cases(cases, std::size(cases));
}

TEST(Pmachine, StringsAndPredefined)
{
    // String comparison ignores case and surrounding blanks but not length, so 'abcd' differs from
    // 'abc'. The backslashes are doubled for C++ as well: '\\\\' here is '\\' in the script and
    // prints one.
    const Case cases[] = {
        {"writeln('[', ticker, '][', fullname, ']');", "[IBM     ][INTL BUS MACH   ]\n"},
        {"writeln(date);", "03/16/90\n"},
        {"if ticker = 'ibm' then writeln('found');", "found\n"},
        {"if ticker <> ' IBM ' then writeln('no') else writeln('same');", "same\n"},
        {"if 'abcd' = 'abc' then writeln('cut') else writeln('whole');", "whole\n"},
        {"writeln('Close ', c, ' Bars ', quote_count);", "Close   13.000 Bars     5\n"},
        {"writeln('it\\'s', '\\\\', 'a\\tb');", "it's\\a\tb\n"},
        {"s := 'x'; t := s; writeln(t, t = 'X');", "x    1\n"},
        {"writeln(first_ticker, last_ticker, plot_phase, test_phase, end_phase);", "    1    0    1    1    1\n"},
        {"write(1); write(2.5); writeln();", "    1   2.500\n"},
        {"writeln;", "##line 1 : '(' expected after function writeln \nwriteln;\n       ^ found ';'\n"},
    };
    run_cases(cases, std::size(cases));
}

TEST(Pmachine, ControlFlow)
{
    // A plot statement ends with a jump to the end of the script, so writeln(2) after it is not
    // reached, even from inside a begin block.
    const Case cases[] = {
        {"x := 2; if x > 1 then y := 1; else y := 2; writeln(y);", "    1\n"},
        {"x := 0; if x > 1 y := 1; else y := 2; writeln(y);", "    2\n"},
        {"begin x := 1; y := 2; end writeln(x + y);", "   3.000\n"},
        {"plot writeln(1); writeln(2);", "    1\n"},
        {"begin plot writeln(1); end writeln(2);", "    1\n"},
        {"if 1 then begin writeln('a'); writeln('b'); end else writeln('c');", "a\nb\n"},
        {";;; writeln(1);;", "    1\n"},
    };
    run_cases(cases, std::size(cases));
}

std::string repeat(const std::string& text, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += text;
    return s;
}

TEST(Pmachine, WriteTakesAtMost40)
{
    ScriptRunner ok;
    EXPECT_EQ(ok.compile_and_run("write(" + repeat("1 ", 40) + ");"), repeat("    1", 40));
    ScriptRunner too_many;
    EXPECT_EQ(too_many.compile_and_run("write(" + repeat("1 ", 41) + ");"),
              "##line 1 : Too many parameters for function WRITE\n \n");
}

TEST(Pmachine, PlotInsideBeginDoesNotExhaustLevels)
{
    ScriptRunner runner;
    ASSERT_EQ(runner.compile("begin plot write(1); end"), 0);
    // The jump that ends a plot body skips the LEAVEBLOCK of its begin. Thirty runs exceed the
    // nesting limit, so one level left open per run would fail before the loop ends.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(runner.run_ticker_once(), 0) << runner.report();
    EXPECT_EQ(runner.output(), repeat("    1", 30));
}

}  // namespace
