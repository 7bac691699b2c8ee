// Script -> the exact fatal report, with its line; and what survives bad input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compiler/compiler.h"
#include "pmachine/pcode.h"
#include "pml/report.h"
#include "script_fixture.h"

namespace {

// Feeds faulty, oversized and random scripts to the compiler and the pmachine and compares the
// exact fatal report with its line number. Syntax errors and exhausted compiler tables make
// compile return -1, while wrong arguments, bad subscripts and too deep nesting compile with 0 and
// fail only in run_ticker_once. An unreadable script file gives -2 and a message outside the
// report. Output and report are shared by all runners and cleared by each constructor, so a test
// checks one runner's results before it creates the next.
struct Case {
    std::string script;
    std::string report;
};

std::string repeat(const std::string& text, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += text;
    return s;
}

TEST(CompileErrors, ReportTable)
{
    const Case cases[] = {
        {"x := 1;\n  #max_quotes 100\n", "##line 2 : Incorrect placement of # command \n"},
        {"stop x when c > 1;", "##line 1 : Expected LONG or SHORT \n"},
        {"x := 1;\nelse x := 2;", "##line 2 : end of line, end of file, or identifier expected \n"},
        {"then", "##line 1 : end of line, end of file, or identifier expected \n"},
        {"12;", "##line 1 : end of line, end of file, or identifier expected \n"},
        {"}", "##line 1 : end of line, end of file, or identifier expected \n"},
        {"x := 1\ny := 2;", "##line 2 : expected ; \n"},
        {"x[1] 5;", "##line 1 : expected assignment ':=' \n"},
        {"x[1] := 5\n", "##line 2 : expected semi-colon \n"},
        {"x : array", "##line 1 : semi-colon expected after ARRAY \n"},
        {"x : number x", "##line 1 : semi-colon expected after NUMBER \n"},
        {"x : real;", "##line 1 : := expected. \n"},
        {"x y;", "##line 1 : := expected. \n"},
        {"x[1;", "##line 1 : := expected. \n"},
        {"buy c > 1;", "##line 1 : Expected WHEN \n"},
        {"x := (1 + 2;", "##line 1 : ')' expected. \n"},
        {"x := c[1;", "##line 1 : Right Brace (]) missing \n"},
        {"x := not 1;", "##line 1 : '(', integer or identifier expected. \n"},
        {"x := ;", "##line 1 : '(', integer or identifier expected. \n"},
        {"x := 1;\nend\n", "##line 2 : Too many END statements\n\n"},
        {"x := mov;", "##line 1 : '(' expected after function mov \n"},
        {"x := 1 $", "##line 1 : Invalid character\n"},
        {"x := " + repeat("(", 300) + "1", "##line 1 : Expression too deeply nested \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        EXPECT_EQ(runner.compile(c.script), -1);
        EXPECT_EQ(runner.report(), c.report);
        EXPECT_EQ(runner.output(), "");
    }
}

TEST(CompileErrors, MissingScriptIsMinusTwo)
{
    ScriptRunner runner;
    testing::internal::CaptureStderr();
    EXPECT_EQ(compile_script("/nonexistent/none.kel", 9000), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not open /nonexistent/none.kel: No such file or directory\n");

    // While the full screen is up the report goes to its sink, never to the terminal.
    static std::string sent;
    // The string is static so that the lambda can use it without a capture, and it therefore has
    // to be emptied by hand.
    sent.clear();
    pml_output.error = [](const char* text) { sent += text; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(compile_script("/nonexistent/none.kel", 9000), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // ScriptRunner does not reset pml_output, so a sink left in place would keep taking messages
    // in later tests.
    pml_output.error = nullptr;
    EXPECT_EQ(sent, "Could not open /nonexistent/none.kel: No such file or directory\n");
}

TEST(CompileErrors, Limits)
{
    const Case cases[] = {
        // 39 intermediate operands compile, the 40th does not.
        {("x := " + repeat("-", 38) + "1 + 2;"), ""},
        {("x := " + repeat("-", 39) + "1 + 2;"), "##line 1 : Intermediate operand stack overflow\n \n"},
        {repeat("x : array;\n", 11), "##line 11 : Too many arrays declared\n \n"},
        {repeat("x := 1;\n", 600), "##line 513 : Too many statements to compile procedure. \n"},
        {repeat("if 1 then ;\n", 257), "##line 257 : Too many IF-ELSE statements. Labels exhausted. \n"},
        {repeat("begin ", 10000), "##line 1 : Too many statements to compile procedure. \n"},
        {"x := 1e40;", "##line 1 : Number too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 60));
        ScriptRunner runner;
        // The result is not checked because the first row compiles; its empty report is what shows
        // that.
        runner.compile(c.script);
        EXPECT_EQ(runner.report(), c.report);
    }
}

TEST(RunErrors, ReportTheExecutingLine)
{
    const Case cases[] = {
        {"x := 1;\nx := mov(c, 10);", "##line 2 : Incorrect argument count to mov function \n"},
        {"x := 1;\n\ny := c[99];", "##line 3 : Invalid array subscript \n"},
        {"x := mov(5, 3, 'e');", "##line 1 : mov needs an array as argument 1 \n"},
        {"x := mov('c', 3, 'e');", "##line 1 : mov needs an array as argument 1 \n"},
        {"x := mov(c, 3, 5);", "##line 1 : mov needs a letter as argument 3 \n"},
        {"sortprint(c);", "##line 1 : sortprint needs a string as argument 1 \n"},
        // Ten array results in one statement.
        {"x := add(add(add(add(mov(c,2,'s'), mov(c,2,'s')), add(mov(c,2,'s'), mov(c,2,'s'))),\n"
         "mov(c,2,'s')), mov(c,2,'s'));",
         "##line 2 : Too many intermediate arrays needed\n \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        ASSERT_EQ(runner.compile(c.script), 0) << runner.report();
        EXPECT_EQ(runner.run_ticker_once(), -1);
        EXPECT_EQ(runner.report(), c.report);
    }
}

// Random bytes and broken constructs end in a report, never a crash or a hang.
TEST(BadInput, RandomBytesEndInAReport)
{
    // The fixed seed, with % instead of a distribution, gives the same scripts on every run, so a
    // failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int n = static_cast<int>(random() % 200);
        for (int i = 0; i < n; ++i) text += static_cast<char>(random() % 256);
        ScriptRunner runner;
        int16_t result = runner.compile(text);
        // Some texts are valid scripts, the empty one for instance. Their run may succeed or end
        // in a fatal error; it only has to return.
        if (result == 0) {
            runner.run_ticker_once();
        } else {
            // -1 rather than -2: the file could be opened, so a failure must come from the script
            // and carry a line number.
            EXPECT_EQ(result, -1);
            EXPECT_EQ(runner.report().rfind("##line ", 0), 0u) << runner.report();
        }
    }
}

TEST(BadInput, BalancedNestingAndManyStatements)
{
    ScriptRunner deep;
    ASSERT_EQ(deep.compile(repeat("begin ", 19) + "writeln(1); " + repeat("end ", 19)), 0) << deep.report();
    EXPECT_EQ(deep.run_ticker_once(), 0);
    EXPECT_EQ(deep.output(), "    1\n");

    // Nesting is counted while blocks are entered at run time, so twenty levels compile and only
    // the run reports them.
    ScriptRunner too_deep;
    ASSERT_EQ(too_deep.compile(repeat("begin ", 20) + "writeln(1); " + repeat("end ", 20)), 0);
    EXPECT_EQ(too_deep.run_ticker_once(), -1);
    EXPECT_EQ(too_deep.report(), "##line 1 : Nesting level too deep\n\n");

    ScriptRunner many;
    // Empty statements emit no instructions, so 2000 of them fit where 600 assignments do not.
    ASSERT_EQ(many.compile(repeat(";\n", 2000) + "writeln(1);"), 0);
    EXPECT_EQ(many.run_ticker_once(), 0);
    EXPECT_EQ(many.output(), "    1\n");
}

}  // namespace
