// Script -> the exact fatal report, with its line; and what survives bad input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/output.h"
#include "compiler/compiler.h"
#include "machine/errors.h"
#include "pmachine/pcode.h"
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

// Each report: the first line, the script line as written and a caret under
// the offending token with what was found there.
TEST(CompileErrors, ReportTable)
{
    const Case cases[] = {
        {"x := 1;\n  #max_quotes 100\n",
         "##line 2 : Incorrect placement of # command \n  #max_quotes 100\n  ^ found '#'\n"},
        {"stop x when c > 1;", "##line 1 : Expected LONG or SHORT \nstop x when c > 1;\n     ^ found 'x'\n"},
        {"x := 1;\nelse x := 2;",
         "##line 2 : end of line, end of file, or identifier expected \nelse x := 2;\n^ found 'else'\n"},
        {"then", "##line 1 : end of line, end of file, or identifier expected \nthen\n^ found 'then'\n"},
        {"12;", "##line 1 : end of line, end of file, or identifier expected \n12;\n^ found '12'\n"},
        {"}", "##line 1 : end of line, end of file, or identifier expected \n}\n^ found '}'\n"},
        {"x := 1\ny := 2;", "##line 2 : expected ; \ny := 2;\n^ found 'y'\n"},
        {"x[1] 5;", "##line 1 : expected assignment ':=' \nx[1] 5;\n     ^ found '5'\n"},
        // At the end of the script the caret stands right after its last token.
        {"x[1] := 5\n", "##line 2 : expected semi-colon \nx[1] := 5\n         ^ found the end of the script\n"},
        {"x : array", "##line 1 : semi-colon expected after ARRAY \nx : array\n         ^ found the end of the script\n"},
        {"x : number x", "##line 1 : semi-colon expected after NUMBER \nx : number x\n           ^ found 'x'\n"},
        {"x : real;", "##line 1 : := expected. \nx : real;\n    ^ found 'real'\n"},
        {"x y;", "##line 1 : := expected. \nx y;\n  ^ found 'y'\n"},
        {"x[1;", "##line 1 : := expected. \nx[1;\n   ^ found ';'\n"},
        {"buy c > 1;", "##line 1 : Expected WHEN \nbuy c > 1;\n    ^ found 'c'\n"},
        {"x := (1 + 2;", "##line 1 : ')' expected. \nx := (1 + 2;\n           ^ found ';'\n"},
        {"x := c[1;", "##line 1 : Right Brace (]) missing \nx := c[1;\n        ^ found ';'\n"},
        {"x := not 1;", "##line 1 : '(', integer or identifier expected. \nx := not 1;\n     ^ found 'not'\n"},
        {"x := ;", "##line 1 : '(', integer or identifier expected. \nx := ;\n     ^ found ';'\n"},
        {"x := 1;\nend\n", "##line 2 : Too many END statements\n\nend\n^ found 'end'\n"},
        {"x := mov;", "##line 1 : '(' expected after function mov \nx := mov;\n        ^ found ';'\n"},
        {"x := 1 $", "##line 1 : Invalid character\nx := 1 $\n       ^ found '$'\n"},
        {"x := 1 \x01;", "##line 1 : Invalid character\nx := 1  ;\n       ^ found the byte 0x01\n"},
        {"x := 1e+;", "##line 1 : Badly formed number\nx := 1e+;\n     ^ found '1e+': an exponent needs digits, as in 1e5\n"},
        // Case as written, in the script line and in what was found.
        {"X := Close + 1 Y;", "##line 1 : expected ; \nX := Close + 1 Y;\n               ^ found 'Y'\n"},
        // A name directly followed by `(` that is no built-in, wherever it stands.
        {"x := rsii(14);", "##line 1 : Unknown function rsii \nx := rsii(14);\n     ^ rsii is not a built-in function; did you mean rsi?\n"},
        {"writeln(cloze(1));", "##line 1 : Unknown function cloze \nwriteln(cloze(1));\n        ^ cloze is not a built-in function\n"},
        {"writln('a');", "##line 1 : Unknown function writln \nwritln('a');\n^ writln is not a built-in function; did you mean writeln?\n"},
        {"if c(1) > 2 then x := 1;", "##line 1 : Unknown function c \nif c(1) > 2 then x := 1;\n   ^ c is not a built-in function\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        EXPECT_EQ(runner.compile(c.script), -1);
        EXPECT_EQ(runner.report(), c.report);
        EXPECT_EQ(runner.output(), "");
    }
}

// What is left open at the end of the script is an error, shown where it
// was opened; tabs are expanded as the editor shows them; a line wider
// than the screen is shown around the caret.
TEST(CompileErrors, OpenEndsTabsAndWideLines)
{
    const Case cases[] = {
        {"x := 1;\n{ note\ny := 2;\n",
         "##line 4 : Script ends inside a comment\n{ note\n^ the comment opened on line 2 is never closed\n"},
        {"'just a string", "##line 1 : Script ends inside a string\n'just a string\n^ the string opened on line 1 is never closed\n"},
        {"writeln('a\nb', x);\nwriteln('c);\n",
         "##line 4 : Script ends inside a string\nwriteln('c);\n        ^ the string opened on line 3 is never closed\n"},
        {"writeln('" + std::string(140, 'a') + "');",
         "##line 1 : Constant string too long\nwriteln('" + std::string(63, 'a') + "...\n        ^ a string holds at most "
         "129 characters: is its closing ' missing?\n"},
        {"\tx :=\t1\t+ ;", "##line 1 : '(', integer or identifier expected. \n    x :=    1   + ;\n                  ^ found ';'\n"},
        {"x := 1;\r\n\ty := ;\r\n", "##line 2 : '(', integer or identifier expected. \n    y := ;\n         ^ found ';'\n"},
        // A hint with no room after the caret ends at it.
        {"writeln(" + repeat("c, ", 18) + "rsii(14));",
         "##line 1 : Unknown function rsii \nwriteln(" + repeat("c, ", 18) + "rsii(14));\n" + repeat(" ", 11) +
             "rsii is not a built-in function; did you mean rsi? ^\n"},
        {"x := " + std::string(100, 'a') + " + 2 2;",
         "##line 1 : expected ; \n..." + std::string(34, 'a') + " + 2 2;\n" + std::string(42, ' ') + "^ found '2'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        EXPECT_EQ(runner.compile(c.script), -1);
        EXPECT_EQ(runner.report(), c.report);
    }
}

std::string warned;
void capture_warning(const char* text) { warned += text; }

// Warnings come once, after a compile that succeeded, and the script runs.
TEST(CompileWarnings, NeverAssignedNamesAndRulesWithoutProfitTest)
{
    const Case cases[] = {
        {"if rsii < 70 then writeln(ticker);", "Warning: line 1: rsii is never assigned, it reads as 0\n"},
        // One warning per name, at its first reading, in the order first read.
        {"x := 1;\nwriteln(b, a);\nwriteln(a[1] + b);",
         "Warning: line 2: b is never assigned, it reads as 0\nWarning: line 2: a is never assigned, it reads as 0\n"},
        // Predefined names, constants and built-ins never warn.
        {"writeln(ticker, date, fullname, first_ticker, last_ticker, quote_count, quote_range);\n"
         "writeln(plot_phase, test_phase, end_phase, o[-1], h, l, c, v, oi, p, p1, 'text', 3, mov(c, 2, 's'));",
         ""},
        // Assigned anywhere (later, in a branch, an element, declared) is assigned.
        {"writeln(x, Y);\nif 0 then x := 1;\nplot y := 2;", ""},
        {"a : array;\nn : number;\nwriteln(a[1], n, e[1]);\ne[1] := 2;", ""},
        {"buy when c > o;\nsell when c < o;\nstop long when c < 1;\nstop short when c > 99;\nbuy when c > 1;",
         "Warning: line 1: the buy rule has no effect without #profit_test\n"
         "Warning: line 2: the sell rule has no effect without #profit_test\n"
         "Warning: line 3: the stop long rule has no effect without #profit_test\n"
         "Warning: line 4: the stop short rule has no effect without #profit_test\n"},
        {"buy when c > o;\nsell when c < o;\n#profit_test long 10000\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        warned.clear();
        error_state.warning = capture_warning;
        ASSERT_EQ(runner.compile(c.script), 0) << runner.report();
        EXPECT_EQ(warned, c.report);
    }

    // The script runs as it did without the warning, and running warns of nothing.
    ScriptRunner misspelt;
    warned.clear();
    error_state.warning = capture_warning;
    ASSERT_EQ(misspelt.compile("if rsii < 70 then writeln(ticker);"), 0);
    EXPECT_EQ(error_state.warnings, 1);
    warned.clear();
    EXPECT_EQ(misspelt.run_ticker_once(), 0);
    EXPECT_EQ(misspelt.output(), "IBM     \n");
    EXPECT_EQ(warned, "");

    // A compile that fails warns of nothing.
    ScriptRunner failed;
    warned.clear();
    error_state.warning = capture_warning;
    EXPECT_EQ(failed.compile("writeln(zz);\nx := ;"), -1);
    EXPECT_EQ(warned, "");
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
    sent.clear();
    output_channels.complaints.error = [](const char* text) { sent += text; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(compile_script("/nonexistent/none.kel", 9000), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    output_channels.complaints.error = nullptr;
    EXPECT_EQ(sent, "Could not open /nonexistent/none.kel: No such file or directory\n");
}

TEST(CompileErrors, Limits)
{
    const Case cases[] = {
        // 39 intermediate operands compile, the 40th does not.
        {("x := " + repeat("-", 38) + "1 + 2;"), ""},
        // A limit shows where it was reached, with no hint.
        {("x := " + repeat("-", 39) + "1 + 2;"), "##line 1 : Intermediate operand stack overflow\n \nx := " +
                                                  repeat("-", 39) + "1 + 2;\n" + repeat(" ", 49) + "^\n"},
        {repeat("x : array;\n", 11), "##line 11 : Too many arrays declared\n \nx : array;\n    ^\n"},
        {repeat("x := 1;\n", 600), "##line 513 : Too many statements to compile procedure. \nx := 1;\n     ^\n"},
        {repeat("if 1 then ;\n", 257), "##line 257 : Too many IF-ELSE statements. Labels exhausted. \nif 1 then ;\n^\n"},
        {repeat("begin ", 10000), "##line 1 : Too many statements to compile procedure. \n...in " +
                                      repeat("begin ", 11) + "beg...\n" + repeat(" ", 42) + "^\n"},
        {"x := 1e40;", "##line 1 : Number too large\nx := 1e40;\n     ^ found '1e40': a real is at most 3.4e38\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 60));
        ScriptRunner runner;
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
