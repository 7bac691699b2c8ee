// The profit test's fast evaluation (the prefix evaluation and the days
// taken by a script's rules) against the day-by-day
// computation as written (KEL_LITERAL_PROFIT_TEST=1): every script prints
// exactly the same in both, its journal in date order, over the sample
// scripts, scripts without plot (whose plot pass trades nothing), every built-in,
// arguments that change from day to day, writes into declared and quote
// arrays, reads of p and p1, quote_range, trading rules of every kind, 1200
// generated scripts and 600 generated rule scripts (fixed seeds).  Each run
// is the real engine over the bundled sample data.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/options.h"
#include "golden/kel_run.h"
#include "fast/prefix.h"

namespace {

struct Both {
    std::string literal, fast;
    int64_t served = 0;   // calls the fast run served from stored results
    int64_t ruled = 0;    // test days the fast run took by the program's rules
    bool in_date_order = true;   // both journals (journal_in_date_order)
};

// Whether every security's profit journal runs forward in time: a profit
// test trades on its test days, in date order (the plot pass before them
// trades nothing).  Journal lines start with the date and the action,
// "MM/DD/YY Buy".  (A script that lowers quote_range trades at an earlier
// day's close, dated that day: its journal may go back.)
bool journal_in_date_order(const std::string& out)
{
    long last = -1;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.find("Profit Test") != std::string::npos) last = -1;   // the next security's header
        if (line.size() < 10 || line[2] != '/' || line[5] != '/' || line[8] != ' ' || !std::isupper(line[9])) continue;
        const long month = std::atol(line.c_str()), day = std::atol(line.c_str() + 3);
        long year = std::atol(line.c_str() + 6);
        year += year < 50 ? 2000 : 1900;
        const long date = year * 10000 + month * 100 + day;
        if (date < last) return false;
        last = date;
    }
    return true;
}

// The same output both ways, and in date order.
bool agree(const Both& r)
{
    return r.literal == r.fast && r.in_date_order;
}

// What a comparison of generated scripts found (a script that a math error
// ends is compared in processes of its own).
struct Compared {
    int compared = 0, math_errors = 0, differing = 0;
    int64_t served = 0, ruled = 0;
};

// A generated script may overflow a real (a math error ends kel, here the
// process), so the scripts run in a child process that reports each one it
// finished; after such an end the next child starts past the culprit.
Compared compare_generated(const std::function<Both(const std::string&)>& both,
                           const std::function<bool(const std::string&)>& ends_the_same,
                           const std::vector<std::string>& scripts)
{
    Compared n;
    const int count = static_cast<int>(scripts.size());
    for (int start = 0; start < count;) {
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return n;
        }
        std::fflush(stdout);
        pid_t child = fork();
        if (child < 0) {
            ADD_FAILURE() << "fork";
            return n;
        }
        if (child == 0) {
            close(fds[0]);
            for (int i = start; i < count; ++i) {
                Both r = both(scripts[i]);
                // index, equal, served, ruled
                int64_t report[4] = {i, agree(r), r.served, r.ruled};
                if (write(fds[1], report, sizeof report) != sizeof report) _exit(3);
            }
            _exit(0);
        }
        close(fds[1]);
        int last = start - 1;
        int64_t report[4];
        while (read(fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
            last = static_cast<int>(report[0]);
            ++n.compared;
            n.served += report[2];
            n.ruled += report[3];
            if (!report[1] && ++n.differing <= 3)
                ADD_FAILURE() << "script " << last << " prints differently or out of date order:\n" << scripts[last];
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
        ++n.math_errors;          // the script after `last` ended the child
        start = last + 2;
        if (last + 1 < count && !ends_the_same(scripts[last + 1]) && ++n.differing <= 3)
            ADD_FAILURE() << "script " << last + 1 << " ends differently:\n" << scripts[last + 1];
    }
    return n;
}

// Runs `script_text` both ways over `securities` of the sample, at most
// `quotes` quotes each.
class Differential : public ::testing::Test {
protected:
    void SetUp() override
    {
        links_.link("data", KEL_SOURCE_DIR "/samples/data");
        links_.enter();
        std::ofstream(links_.dir() + "/few.tck") << "ALFA\nDLTA\nKILO\nZULU\n";
    }

    Both both(const std::string& script_text, int16_t quotes, bool few = true)
    {
        std::string path = links_.dir() + "/s.kel";
        std::ofstream(path, std::ios::binary) << script_text;
        return both_file(path, quotes, few);
    }

    Both both_file(const std::string& path, int16_t quotes, bool few)
    {
        const char* list = few ? "few.tck" : nullptr;
        Both r;
        ScopedOptions kept;
        engine_options.literal_profit_test = true;
        r.literal = kel_run::run_script(path, "data", quotes, list);
        engine_options.literal_profit_test = false;
        prefix.served = 0;
        prefix.rule_days = 0;
        r.fast = kel_run::run_script(path, "data", quotes, list);
        r.served = prefix.served;
        r.ruled = prefix.rule_days;
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("quote_range") == std::string::npos)
            r.in_date_order = journal_in_date_order(r.literal) && journal_in_date_order(r.fast);
        return r;
    }

    // Generated scripts, each run both ways over at most `quotes` quotes.
    Compared compare_all(const std::vector<std::string>& scripts, int16_t quotes)
    {
        return compare_generated([&](const std::string& s) { return both(s, quotes); },
                                 [&](const std::string& s) { return ends_the_same(s, quotes); }, scripts);
    }

    // For a script that ends kel with a math error: whether it prints the
    // same both ways up to and with the report, and ends the same, each
    // way run in a child process of its own.
    bool ends_the_same(const std::string& script_text, int16_t quotes)
    {
        std::string path = links_.dir() + "/ended.kel";
        std::ofstream(path, std::ios::binary) << script_text;
        return ended_run(path, quotes, true) == ended_run(path, quotes, false);
    }

    // What the run printed, up to and with a math error's report, and how
    // its process ended.
    std::string ended_run(const std::string& path, int16_t quotes, bool literal, const char* directory = "data",
                          const char* list = "few.tck")
    {
        int fds[2];
        if (pipe(fds) != 0) return "no pipe";
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) return "no child";
        if (child == 0) {
            close(fds[0]);
            dup2(fds[1], STDOUT_FILENO);   // where the math error's report goes
            kel_run::echo_fd = fds[1];
            engine_options.literal_profit_test = literal;
            kel_run::run_script(path, directory, quotes, list);
            _exit(0);
        }
        close(fds[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return text + "[status " + std::to_string(status) + "]";
    }

    kel_run::DataLinks links_;
};

TEST_F(Differential, SampleAndGoldenScriptsPrintTheSameBothWays)
{
    int64_t served = 0;
    for (const auto& script : kel_run::all_scripts()) {
        SCOPED_TRACE(script.string());
        Both r = both_file(script.string(), 400, false);
        EXPECT_TRUE(agree(r));
        served += r.served;
    }
    EXPECT_GT(served, 0) << "no call was served: the comparison proves nothing";
}

// Every built-in in a profit test, with the values a script can read of it.
TEST_F(Differential, EveryBuiltinPrintsTheSameBothWays)
{
    const char* calls[] = {
        "ad()", "add(c, h)", "adx(5)", "adxr(4)", "cci(6)", "co()", "cum(v)", "div(c, l)",
        "divby(c, 0)", "divby(h, 3)", "dx(6)", "linreg(c, 0, 0)", "linreg(c, 2, 9)", "linreg(c, -5, 0)",
        "macd()", "mid(c, 4)", "mid(l, 0)", "mdi(7)", "mo(3)", "mov(c, 4, 's')", "mov(h, 6, 'W')",
        "mov(l, 5, 'e')", "mov(c, 1, 'e')", "mp()", "mul(c, v)", "mulby(o, 1.5)", "neg(c)", "nvi()",
        "obv()", "pdi(5)", "pvi()", "roc(c, 3, '%')", "roc(h, 2, '$')", "rsi(6)", "rsi(2)",
        "sar(0.02, 0.2)", "stoch(4, 2)", "stoch(1, 1)", "sub(h, l)", "vol(3, 4)",
        "mov(c, 0, 's')", "cci(0)", "adx(0)", "stoch(0, 3)",
    };
    const char* reals[] = {"hhv(h, 5)", "llv(l, 4)", "sum(c, 3)", "int(c)", "isect(c, o)", "over(h, c)",
                           "corrcoef()", "macdtrigger()", "slope(c)", "angle(h)"};
    int64_t served = 0;
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        std::string s = std::string("#profit_test long 10000\nx : array;\nx := ") + call +
                        ";\nwriteln(date, x, x[1], x[2], x[-1], p, p1);\n"
                        "buy when x > x[-1];\nsell when x < x[-1];\n";
        Both r = both(s, 60);
        EXPECT_TRUE(agree(r)) << kel_run::captured.substr(0, 300);
        served += r.served;
    }
    for (const char* call : reals) {
        SCOPED_TRACE(call);
        std::string s = std::string("#profit_test short 10000\nm := mov(c, 3, 's');\ny := ") + call +
                        ";\nwriteln(date, y, m);\nsell when y > m;\nbuy when y < m;\n";
        Both r = both(s, 60);
        EXPECT_TRUE(agree(r));
    }
    EXPECT_GT(served, 0);
}

// The cases where a stored result must not stand for the day's call.
TEST_F(Differential, ChangingArgumentsWritesAndRangesPrintTheSameBothWays)
{
    const char* scripts[] = {
        // a period that changes every day, and one that changes once
        "#profit_test long 10000\na := mov(c, quote_count - 50, 's');\nb := rsi(quote_count / 20);\n"
        "writeln(a, b);\nbuy when a > b;\nsell when a < b;\n",
        "#profit_test long 10000\nn := 5;\nif quote_count > 40 then n := 9;\na : array;\na := stoch(n, 3);\n"
        "writeln(a, a[1], a[-3]);\n",
        // writes into a declared array and into the quotes themselves
        "#profit_test long 10000\nx : array;\nx := mov(c, 5, 's');\nx[1] := x[2] + 1;\nx := mov(c, 5, 's');\n"
        "writeln(x, x[1]);\nif quote_count = 30 then c[3] := 99;\ny : array;\ny := mov(c, 5, 's');\nwriteln(y[4], y);\n",
        "#profit_test long 10000\nx : array;\nx := c;\nx[0] := 1;\ny := cci(5);\nwriteln(y, c[-1]);\n",
        // p and p1 read and written between calls
        "#profit_test long 10000\na := macd();\nwriteln(p, p[1], p1, p1[-2]);\nb := rsi(5);\n"
        "p[2] := 7;\nwriteln(p[2], p, macdtrigger());\nq : array;\nq := p;\nwriteln(q[3]);\n",
        "#profit_test long 10000\nplot writeln(p, p1);\nwriteln(p, p1);\na := mov(c, 3, 'e');\n",
        // quote_range below the day's length
        "#profit_test long 10000\nquote_range := quote_count - 2;\na := mov(c, 4, 's');\nwriteln(a, a[-1]);\n"
        "quote_range := quote_count;\nb := mov(c, 4, 's');\nwriteln(b, b[-1]);\n",
        // an invalid letter on day 40 and a subscript error: the same report, the same point
        "#profit_test long 10000\nt := 's';\nif quote_count = 40 then t := 'x';\na := mov(c, 3, t);\nwriteln(a);\n",
        // an invalid letter that the days shorter than its period never look at
        "#profit_test long 10000\nif test_phase then a := mov(c, 45, 'x');\nwriteln(quote_count, a);\n",
        "#profit_test long 10000\na : array;\na := rsi(4);\nwriteln(a[quote_count - 45]);\n",
        // the same call twice in a statement and arrays passed on
        "#profit_test long 10000\nd := isect(mov(c, 3, 's'), mov(c, 8, 's'));\ne := hhv(add(c, mov(c, 3, 's')), 4);\n"
        "writeln(d, e);\n",
        // predefined variables read, kept and rebound by the script: each is
        // bound afresh every day whatever the day before left in it
        "#profit_test long 10000\nif quote_count = 40 then s := date;\nwriteln(s, ticker, fullname, first_ticker, "
        "last_ticker, plot_phase, test_phase, end_phase, quote_count, quote_range);\n",
        "#profit_test long 10000\nwriteln(date, ticker);\nif quote_count > 50 then date := 'later';\n"
        "if quote_count > 60 then ticker := 3;\nwriteln(date, ticker, fullname);\nfullname := date;\n",
        "#profit_test long 10000\nwriteln(quote_count, c, quote_range);\nquote_count := 4;\nend_phase := 7;\n"
        "test_phase := c;\nwriteln(quote_count, end_phase, test_phase);\na := mov(c, 3, 's');\nwriteln(a);\n",
        "#profit_test long 10000\nwriteln(c, o[2]);\nif quote_count > 45 then c := 5;\nif quote_count > 55 then h := o;\n"
        "writeln(c, h, o);\nv := 2;\nwriteln(v, p);\np := 3;\nwriteln(p);\n",
        "#profit_test long 10000\nwriteln(l, oi);\nif quote_count > 50 then begin l : array; oi : array; end;\n"
        "writeln(l, oi, p1);\np1 := mov(c, 2, 's');\nwriteln(p1);\n",
        // an operand left a string or a number by one day, read the next
        "#profit_test long 10000\nx := writeln(date);\ny := x + 1;\nz := y > x;\nwriteln(x, y, z, -y, -quote_count);\n",
        // constant subscripts, whole and not, within the day's length and past it (the report on day 61)
        "#profit_test long 10000\nx : array;\nx := mov(c, 3, 's');\nwriteln(x[1], x[-2], c[0], h[2.0], o[1.5], l[-0.5]);\n"
        "if quote_count > 60 then writeln(x[65], c[-62]);\n",
        // compared subscripts: either side or both, into a condition or a value, one
        // past the day's length (the report on day 71), one of a single value (day 51)
        "#profit_test long 10000\nx : array;\nx := mov(c, 3, 's');\nk := 2;\nbuy when x[-1] < c and c > x[-2];\n"
        "sell when x[0] >= x[-1];\ny := x[1] = c[2];\nz := c - x[2] + y;\nif x[-1] > x[-3] then writeln(y, z);\n"
        "if quote_count > 70 then writeln(x[-1] <> x[75]);\n",
        "#profit_test long 10000\nk := 2;\nwriteln(c[1] > k);\nif quote_count > 50 then w := k[1] < 3;\n",
        // a subscript against an integer, a string and a phase, on either side
        "#profit_test long 10000\nx : array;\nx := mov(c, 3, 's');\nn := 7;\ns := 'abc';\n"
        "writeln(x[-1] > quote_count, quote_count < x[1], x[1] = s, s <> x[-1], n * x[1], x[2] / n);\n"
        "writeln(x[0] + test_phase, end_phase - c[-1], x[1] = 0, s = c[1]);\nbuy when x[-1] < quote_count / 4;\n",
        // a quote array as a period: its last element moves every day
        "#profit_test short 5001\nwriteln(rsi(c), pdi(o), dx(o), stoch(o, 3), mov(c, h, 's'), sar(c, o));\n",
    };
    int i = 0;
    for (const char* s : scripts) {
        SCOPED_TRACE(i++);
        Both r = both(s, 80);
        EXPECT_TRUE(agree(r)) << s;
    }
}

// Profit tests without `plot`: their rules run in the plot pass too, where
// they trade nothing; the journal holds the test days' trades, in date
// order, whether the days are taken by the rules or run as written.
TEST_F(Differential, ScriptsWithoutPlotTradeOnTheTestDaysOnly)
{
    struct Case {
        const char* script;
        bool ruled;   // the rules take the test days
    };
    const Case cases[] = {
        {"#profit_test long 10000\nbuy when c > o;\nsell when c < o;\n", true},
        {"#profit_test short 10000\nr : array;\nr := rsi(6);\nsell when r > 55;\nbuy when r < 45;\n"
         "stop short when c > pt_price() * 1.02;\n",
         true},
        {"#profit_test long 10000\nx := mov(c, 5, 's');\nwriteln(date, x);\nbuy when c > x;\nsell when c < x;\n"
         "stop long when c < pt_price() * 0.98;\n",
         false},
        {"#profit_test long 10000\nif c > o then pt_buy();\nif c < o then y := pt_sell();\n"
         "if c < o[-1] then writeln(pt_stop('l'), pt_stopl(), pt_stops());\n",
         false},
    };
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(i++);
        Both r = both(k.script, 120);
        EXPECT_TRUE(agree(r)) << k.script << r.fast.substr(0, 2000);
        EXPECT_TRUE(r.fast.find(" Buy ") != std::string::npos || r.fast.find(" Short ") != std::string::npos)
            << "no trade to put in order";
        if (k.ruled) {
            EXPECT_GT(r.ruled, 100) << k.script;
        }
    }
}

// Calls whose elements overflow from a day on, in the field's examples: a
// call made only on the first test days, and a period that changes with
// the day on real securities.  Computed over all quotes they overflow
// before the day does; the run must end (or not) on the day and line the
// day-by-day method ends, with the same journal before it.
TEST_F(Differential, CallsThatOverflowPastTheDayFaultOnTheDaysLiteralRunsDo)
{
    std::ofstream(links_.dir() + "/kilo.tck") << "KILO\n";   // closes from about 5.3 to 6.7
    std::ofstream(links_.dir() + "/asx.tck") << "CGI\nDTG\n";
    const std::string asx = KEL_SHARED_DATA "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
    const bool has_asx = std::filesystem::is_directory(asx);
    if (has_asx) links_.link("asx", asx);
    struct Case {
        const char* script;
        const char* directory;
        const char* list;
        int16_t quotes;
        bool faults;
    };
    const Case cases[] = {
        {"#profit_test long 10000\nx : array;\nif test_phase and quote_count < 20 then x := mulby(c, 5.2e37);\n"
         "buy when c > o;\nsell when c < o;\n",
         "data", "kilo.tck", 200, false},
        {"#profit_test long 10000\nx : array;\nif test_phase and quote_count < 120 then x := mulby(c, 5.2e37);\n"
         "buy when c > o;\nsell when c < o;\n",
         "data", "kilo.tck", 200, true},
        {"#profit_test long 10000\nplot;\nx := mulby(c, 5.2e37);\nbuy when x > 1e38;\nsell when x < 1e38;\n", "data",
         "kilo.tck", 200, true},
        {"#profit_test long 10000\nx := vol(3, int(quote_count / 6));\nbuy when c > o;\nsell when c < o;\n", "asx",
         "asx.tck", 5000, true},
    };
    const std::string path = links_.dir() + "/overflow.kel";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        if (std::string(k.directory) == "asx" && !has_asx) continue;
        std::ofstream(path, std::ios::binary) << k.script;
        const std::string literal = ended_run(path, k.quotes, true, k.directory, k.list);
        const std::string fast = ended_run(path, k.quotes, false, k.directory, k.list);
        EXPECT_EQ(literal, fast);
        EXPECT_EQ(literal.find("Math Error") != std::string::npos, k.faults) << literal.substr(0, 2000);
        EXPECT_NE(literal.find(" Buy "), std::string::npos) << "no journal before the end";
    }
}

// A variable's expression that faults on one test day, before, between
// and after rules that act on that day: the run ends on that day at the
// expression's line, after the same journal.
TEST_F(Differential, VariablesThatFaultEndTheRunOnTheirDayAndLine)
{
    const char* scripts[] = {
        "#profit_test long 10000\nd := 1 / (quote_count - 60);\nbuy when c > o;\nsell when c < o;\n",
        "#profit_test long 10000\nbuy when quote_count >= 59;\nd := 1 / (quote_count - 60);\nsell when d < 0;\n",
        "#profit_test long 10000\nbuy when c > o;\nsell when c < o;\n"
        "d := (test_phase and quote_count > 60) * 1e30 * 1e30;\n",
    };
    const std::string path = links_.dir() + "/variable.kel";
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        std::ofstream(path, std::ios::binary) << script;
        const std::string literal = ended_run(path, 200, true);
        EXPECT_EQ(ended_run(path, 200, false), literal);
        EXPECT_NE(literal.find("Math Error"), std::string::npos) << literal.substr(0, 2000);
        EXPECT_NE(literal.find(" Buy "), std::string::npos) << "no journal before the end";
    }
}

// A priced rule whose product overflows from a day on once a position is
// open (KILO closes from about 5.3 to 6.7): its days after a trade are
// computed with the traps held, and the run ends on the day and line the
// day-by-day method ends.
TEST_F(Differential, PricedRulesThatOverflowFaultOnTheirDay)
{
    std::ofstream(links_.dir() + "/kilo.tck") << "KILO\n";
    const std::string path = links_.dir() + "/priced.kel";
    for (const char* factor : {"1e37", "9e36"}) {
        SCOPED_TRACE(factor);
        std::ofstream(path, std::ios::binary) << "#profit_test long 10000\nbuy when c > o;\nsell when c < o * 0.9;\n"
                                                 "stop long when c * (pt_price() * " << factor << ") < 0;\n";
        const std::string literal = ended_run(path, 200, true, "data", "kilo.tck");
        EXPECT_EQ(ended_run(path, 200, false, "data", "kilo.tck"), literal);
        EXPECT_NE(literal.find("Math Error"), std::string::npos) << literal.substr(0, 2000);
        EXPECT_NE(literal.find(" Buy "), std::string::npos) << "no journal before the end";
    }
}

// ---- generated scripts ----

// The generators' numbers: a fixed-seed linear congruence.
struct Random {
    uint64_t state;
    int pick(int n)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
    }
};

// Now and then a profit test's costs, fills, sizing and report; next-open
// fills (which the rules' days step aside for) one time in `next_open`.
std::string trade_directives(Random& random, int next_open)
{
    static const char* const costs[] = {"#commission 0.1 1\n", "#commission 0.5 2 5\n#slippage 0.2\n",
                                        "#slippage 1\n", "#commission 0 0 0\n#slippage 0\n"};
    static const char* const sizes[] = {"#position_size percent 50\n", "#position_size cash 3000\n",
                                        "#position_size all\n"};
    std::string s;
    if (random.pick(3) == 0) s += costs[random.pick(4)];
    if (random.pick(next_open) == 0) s += "#fill next_open\n";
    if (random.pick(4) == 0) s += sizes[random.pick(3)];
    if (random.pick(4) == 0) s += "#report\n";
    return s;
}

class Generator {
public:
    explicit Generator(uint64_t seed) : random_{seed} {}

    std::string script()
    {
        std::string s = pick(2) ? "#profit_test long 10000\n" : "#profit_test short 20000\n";
        s += trade_directives(random_, 3);
        arrays_ = 1 + pick(3);
        for (int i = 0; i < arrays_; ++i) s += "x" + std::to_string(i) + " : array;\n";
        int statements = 3 + pick(8);
        bool plotted = false;
        for (int i = 0; i < statements; ++i) {
            if (!plotted && pick(6) == 0) {
                plotted = true;
                s += pick(2) ? "plot;\n" : "plot writeln(" + value() + ");\n";
            }
            s += statement();
        }
        s += "buy when " + condition() + ";\nsell when " + condition() + ";\n";
        if (pick(2)) s += "stop long when " + condition() + ";\n";
        if (pick(3) == 0) s += "stop short when " + condition() + ";\n";
        return s;
    }

private:
    int pick(int n) { return random_.pick(n); }
    std::string quotes() { return std::vector<std::string>{"c", "h", "l", "o", "v"}[pick(5)]; }
    std::string array() { return pick(3) ? quotes() : declared(); }
    std::string declared() { return "x" + std::to_string(pick(arrays_)); }
    std::string period()
    {
        switch (pick(6)) {
        case 0: return "quote_count - " + std::to_string(20 + pick(40));
        case 1: return "int(quote_count / " + std::to_string(5 + pick(10)) + ")";
        case 2: return pick(3) ? std::to_string(1 + pick(12)) : quotes();   // an array: its last element, every day another
        default: return std::to_string(1 + pick(12));
        }
    }
    std::string letter(const char* letters) { return std::string("'") + letters[pick(static_cast<int>(std::strlen(letters)))] + "'"; }
    std::string call()
    {
        switch (pick(30)) {
        case 0: return "mov(" + quotes() + ", " + period() + ", " + letter("sewSEW") + ")";
        case 1: return "mo(" + period() + ")";
        case 2: return "roc(" + quotes() + ", " + period() + ", " + letter("%$") + ")";
        case 3: return "rsi(" + period() + ")";
        case 4: return "stoch(" + period() + ", " + std::to_string(1 + pick(4)) + ")";
        case 5: return "cci(" + period() + ")";
        case 6: return "macd()";
        case 7: return "pdi(" + period() + ")";
        case 8: return "mdi(" + period() + ")";
        case 9: return "dx(" + period() + ")";
        case 10: return "adx(" + period() + ")";
        case 11: return "adxr(" + std::to_string(1 + pick(6)) + ")";
        case 12: return "mp()";
        case 13: return "ad()";
        case 14: return "co()";
        case 15: return "obv()";
        case 16: return pick(2) ? "pvi()" : "nvi()";
        case 17: return "vol(" + std::to_string(1 + pick(8)) + ", " + std::to_string(1 + pick(8)) + ")";
        case 18: return "linreg(" + array() + ", " + std::to_string(pick(9) - 4) + ", " + std::to_string(pick(9) - 4) + ")";
        case 19: return "sar(0.0" + std::to_string(1 + pick(5)) + ", 0.2)";
        case 20: return std::vector<std::string>{"add", "sub", "mul", "div"}[pick(4)] + "(" + array() + ", " + array() + ")";
        case 21: return "mulby(" + array() + ", " + std::to_string(pick(5)) + ".5)";
        case 22: return "divby(" + array() + ", " + std::to_string(pick(3)) + ")";
        case 23: return "neg(" + array() + ")";
        case 24: return "cum(" + array() + ")";
        case 25: return "mid(" + array() + ", " + period() + ")";
        case 26: return "mov(" + call() + ", " + std::to_string(1 + pick(5)) + ", 's')";
        case 27: return "p";
        case 28: return declared();
        default: return quotes();
        }
    }
    // A call whose elements overflow, or meet what overflowed, where the
    // prices are high enough: computed over all quotes it may fault past
    // the day the script has reached.
    std::string overflowing()
    {
        static const char* const factors[] = {"1e36", "5e36", "1e37", "6e37", "2e38"};
        switch (pick(5)) {
        case 0: return "vol(3, int(quote_count / " + std::to_string(4 + pick(5)) + "))";
        case 1: return "mul(" + array() + ", mulby(" + quotes() + ", " + factors[pick(5)] + "))";
        case 2: return "sub(mulby(h, " + std::string(factors[pick(5)]) + "), mulby(l, 1e38))";
        default: return "mulby(" + quotes() + ", " + factors[pick(5)] + ")";
        }
    }
    std::string real_call()
    {
        switch (pick(9)) {
        case 0: return "hhv(" + array() + ", " + period() + ")";
        case 1: return "llv(" + array() + ", " + period() + ")";
        case 2: return "sum(" + array() + ", " + period() + ")";
        case 3: return "isect(" + call() + ", " + call() + ")";
        case 4: return "over(" + array() + ", " + array() + ")";
        case 5: return "corrcoef()";
        case 6: return "macdtrigger()";
        case 7: return "slope(" + array() + ")";
        default: return "pt_price()";
        }
    }
    std::string value()
    {
        switch (pick(9)) {
        case 0: return declared() + "[" + std::to_string(pick(4) - 2) + "]";
        case 1: return "p1";
        case 2: return "p[-1]";
        case 3: return real_call();
        case 4: return "y" + std::to_string(pick(3));
        default: return call();
        }
    }
    std::string condition()
    {
        static const char* ops[] = {" > ", " < ", " >= ", " <> "};
        std::string c = value() + ops[pick(4)] + value();
        if (pick(4) == 0) c += (pick(2) ? " and " : " or ") + value() + ops[pick(4)] + value();
        return c;
    }
    // Reads and rebindings of the predefined variables, and negations.
    std::string predefined()
    {
        static const char* const integers[] = {"quote_count", "test_phase", "end_phase", "first_ticker", "plot_phase"};
        switch (pick(6)) {
        case 0: return "writeln(date, ticker, fullname, quote_count, plot_phase, test_phase, end_phase);\n";
        case 1: return "y" + std::to_string(pick(3)) + " := date;\n";
        case 2: return "if " + condition() + " then date := ticker;\n";
        case 3: return std::string(integers[pick(5)]) + " := " + value() + ";\n";
        case 4: return "writeln(-" + value() + ", -y" + std::to_string(pick(3)) + ");\n";
        default: return quotes() + " := " + value() + ";\n";
        }
    }
    std::string statement()
    {
        switch (pick(13)) {
        case 12: return predefined();
        case 0:
        case 1:
        case 2: return declared() + " := " + call() + ";\n";
        case 3:
        case 4: return "y" + std::to_string(pick(3)) + " := " + (pick(2) ? call() : real_call()) + ";\n";
        case 5: return "writeln(" + value() + ", " + value() + ");\n";
        case 6: return "if end_phase then writeln(date, " + value() + ", " + value() + ", " + value() + ");\n";
        case 7: return declared() + "[" + std::to_string(pick(3)) + "] := " + value() + ";\n";
        case 8: return "if " + condition() + " then " + declared() + " := " + call() + ";\n";
        case 9:
            if (pick(3) == 0)   // only on the first test days, or from a day on
                return "if test_phase and quote_count " + std::string(pick(2) ? "< " : "> ") +
                       std::to_string(10 + pick(60)) + " then " + declared() + " := " + overflowing() + ";\n";
            return "quote_range := quote_count - " + std::to_string(pick(3)) + ";\n";
        case 10: return pick(8) ? "writeln(" + value() + ");\n" : "c[2] := c[3];\n";
        default: return "if " + condition() + " then writeln(ticker, " + value() + ");\n";
        }
    }

    Random random_;
    int arrays_ = 1;
};

// The first `count` scripts of a generator.
template <class Maker>
std::vector<std::string> generated(Maker maker, int count)
{
    std::vector<std::string> scripts;
    for (int i = 0; i < count; ++i) scripts.push_back(maker.script());
    return scripts;
}

// KEL_DIFFERENTIAL_SCRIPTS asks for more (or fewer) locally.
int scripts_asked(int usual)
{
    const char* asked = std::getenv("KEL_DIFFERENTIAL_SCRIPTS");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : usual;
}

TEST_F(Differential, GeneratedScriptsPrintTheSameBothWays)
{
    const int SCRIPTS = scripts_asked(1200);
    const std::vector<std::string> scripts = generated(Generator(20240611), SCRIPTS);
    const Compared n = compare_all(scripts, 70);
    std::printf("%d generated scripts compared, %d ended by a math error, %lld calls served\n", n.compared,
                n.math_errors, static_cast<long long>(n.served));
    EXPECT_EQ(n.differing, 0);
    EXPECT_GE(n.compared, SCRIPTS * 5 / 6);
    EXPECT_EQ(n.compared + n.math_errors, SCRIPTS);
    EXPECT_GT(n.served, SCRIPTS) << "too few calls were served for the comparison to mean much";
}

// ---- trading rules taken without interpreting the days ----

// Scripts of the shape whose test days the rules take (declared arrays,
// each assigned once from a call with fixed arguments, plot, buy, sell and
// stop rules), with conditions of every operand and operator the rules
// take, and now and then a statement that leaves the script to the days
// as written, or a subscript out of range on the first days.
class RuleGenerator {
public:
    explicit RuleGenerator(uint64_t seed) : random_{seed} {}

    std::string script()
    {
        std::string s = pick(2) ? "#profit_test long 10000\n" : "#profit_test short 20000\n";
        s += trade_directives(random_, 8);
        arrays_ = 1 + pick(3);
        // now and then the first array declared in the plot pass only
        const bool plot_declares = pick(10) == 0;
        for (int i = 0; i < arrays_; ++i) s += (i == 0 && plot_declares ? "plot x0" : "x" + std::to_string(i)) + " : array;\n";
        // now and then the plot pass ends before the calls: they are then
        // first made on the test days, where a fault past the day is not met
        const bool plot_first = !plot_declares && pick(4) == 0;
        if (plot_first) s += "plot;\n";
        for (int i = 0; i < arrays_; ++i) s += "x" + std::to_string(i) + " := " + call() + ";\n";
        singles_ = pick(3);
        for (int i = 0; i < singles_; ++i) s += "y" + std::to_string(i) + " := " + call() + ";\n";
        if (!plot_declares && !plot_first && pick(2)) s += pick(2) ? "plot;\n" : "plot writeln(x0, c);\n";
        const int rules = 1 + pick(4);
        for (int i = 0; i < rules; ++i) {
            if (pick(12) == 0) s += breaker();
            static const char* const actions[] = {"buy", "sell", "stop long", "stop short"};
            s += std::string(actions[pick(4)]) + " when " + expression(2) + ";\n";
        }
        return s;
    }

private:
    int pick(int n) { return random_.pick(n); }
    std::string n(int most) { return std::to_string(1 + pick(most)); }
    std::string quotes() { return std::vector<std::string>{"c", "h", "l", "o", "v"}[pick(5)]; }
    std::string array() { return "x" + std::to_string(pick(arrays_)); }
    std::string call()
    {
        switch (pick(18)) {
        case 0: return "mov(" + quotes() + ", " + n(12) + ", " + std::string("'") + "sewSEW"[pick(6)] + "')";
        case 1: return "rsi(" + n(12) + ")";
        case 2: return "cci(" + n(10) + ")";
        case 3: return "adx(" + n(8) + ")";
        case 4: return "macd()";
        case 5: return "mo(" + n(9) + ")";
        case 6: return "roc(" + quotes() + ", " + n(6) + ", '%')";
        case 7: return "stoch(" + n(6) + ", " + n(3) + ")";
        case 8: return "sar(0.02, 0.2)";
        case 9: return pick(2) ? "pdi(" + n(7) + ")" : "mdi(" + n(7) + ")";
        case 10: return "obv()";
        case 11: return "sub(" + quotes() + ", " + quotes() + ")";
        case 12: return "mulby(" + quotes() + ", 1.5)";
        case 13: return "linreg(c, 0, 0)";   // computed as written every day
        case 14:
        case 15: {
            // overflows from the day the prices are high enough (the sample's
            // run from about 5 to 70): served from a computation over all quotes
            static const char* const factors[] = {"4.5e36", "5e36", "5.5e36", "6e36", "1.3e37", "1.5e37", "5.5e37"};
            return "mulby(" + quotes() + ", " + factors[pick(7)] + ")";
        }
        default: return "mov(c, " + n(20) + ", 's')";
        }
    }
    std::string operand(int depth)
    {
        switch (pick(depth > 0 ? 15 : 13)) {
        case 0:
        case 1: return array();
        case 2: return singles_ ? "y" + std::to_string(pick(singles_)) + (pick(20) ? "" : "[-1]") : array();
        case 3:
        case 4: return array() + "[-" + std::to_string(pick(pick(6) ? 4 : 40)) + "]";
        case 5: return array() + "[" + n(pick(6) ? 6 : 80) + "]";
        case 6: return quotes();
        case 7: return quotes() + "[-" + std::to_string(pick(4)) + "]";
        case 8: return std::to_string(pick(100));
        case 9: return std::to_string(pick(60)) + "." + std::to_string(pick(10));
        case 10:
            // (quote_count - k) is 0 on one day: a divisor that traps then
            if (pick(3) == 0) return "(quote_count - " + n(85) + ")";
            return std::vector<std::string>{"quote_count", "quote_range", "test_phase", "end_phase", "plot_phase"}[pick(5)];
        case 11:
        case 12: return "pt_price()";
        case 13: return "-" + operand(depth - 1);
        default: return "(" + expression(depth - 1) + ")";
        }
    }
    std::string expression(int depth)
    {
        static const char* const ops[] = {" + ", " - ", " * ", " < ", " > ", " <= ", " >= ", " = ", " <> ", " and ", " or ", " / "};
        std::string e = operand(depth);
        const int terms = pick(3);
        for (int i = 0; i < terms; ++i) e += ops[pick(12)] + operand(depth);
        return e;
    }
    // A statement of another shape: the days then run as written.
    std::string breaker()
    {
        switch (pick(5)) {
        case 0: return "writeln(date, " + array() + ");\n";
        case 1: return "y := " + array() + ";\n";
        case 2: return "if " + expression(1) + " then pt_buy();\n";   // the shape of a rule
        case 3: return array() + " := " + call() + ";\n";              // assigned twice
        default: return "if end_phase then writeln(pt_total());\n";
        }
    }

    Random random_;
    int arrays_ = 1, singles_ = 0;
};

TEST_F(Differential, GeneratedRuleScriptsPrintTheSameBothWays)
{
    const int SCRIPTS = scripts_asked(600);
    const std::vector<std::string> scripts = generated(RuleGenerator(20261220), SCRIPTS);
    const Compared n = compare_all(scripts, 90);
    std::printf("%d rule scripts compared, %d ended by a math error, %lld days taken by rules\n", n.compared,
                n.math_errors, static_cast<long long>(n.ruled));
    EXPECT_EQ(n.differing, 0);
    // a fifth or more end with a math error, most of them on purpose
    EXPECT_GE(n.compared, SCRIPTS * 2 / 3);
    EXPECT_EQ(n.compared + n.math_errors, SCRIPTS);
    EXPECT_GT(n.ruled, int64_t{SCRIPTS} * 40) << "too few days were taken by rules for the comparison to mean much";
}

// Rules of every way: without calls, with pt_price (the days until the
// next action), with other calls (day by day); rules acting on the same
// day; a script that is not of the shape.  The crossover rule's days must
// be taken.
TEST_F(Differential, RuleDaysPrintTheSameBothWays)
{
    struct Case {
        const char* script;
        bool ruled;
    };
    const Case cases[] = {
        {"#profit_test long 10000\nfast : array;\nslow : array;\nfast := mov(c, 5, 's');\nslow := mov(c, 20, 's');\n"
         "plot;\nstop long when c < (pt_price() * 0.97);\nbuy when fast > slow and fast[-1] <= slow[-1];\n"
         "sell when fast < slow and fast[-1] >= slow[-1];\n",
         true},
        {"#profit_test short 10000\nr : array;\nr := rsi(6);\nbuy when r < 45;\nsell when r > 55;\n"
         "stop short when c > pt_price() * 1.02;\nstop long when c < pt_price() - 0.5 or r > 70;\n",
         true},
        {"#profit_test short 10000\nm : array;\nm := macd();\nsell when m > m[-1];\nbuy when m < m[-2] and pt_total() > -1;\n",
         true},
        {"#profit_test long 10000\nx : array;\nx := mov(c, 3, 'e');\nplot;\nbuy when x[-1] < x[-2] or x[2] > c;\n"
         "sell when -x < -x[-1] and quote_count > 40 and end_phase = 0;\n",
         true},
        {"#profit_test long 10000\nx : array;\nx := cci(5);\nbuy when x > 0;\nsell when x < 0;\nbuy when x > 50;\n"
         "sell when pt_buy() > 0;\n",
         true},
        // x assigned after plot: the plot pass leaves its elements as the
        // security before left them, so the last day reads what the days
        // taken wrote
        {"#profit_test long 10000\nx : array;\nplot y := mov(c, 10, 's');\nx := mov(c, 3, 's');\n"
         "buy when x > 0 and end_phase = 0;\nsell when x[-1] > x[-3] and end_phase = 1;\n"
         "sell when x[-2] < x[-3] and end_phase = 1;\n",
         true},
        // single values taking the last element, read after their assignment
        {"#profit_test long 10000\nr := rsi(5);\nm := mov(c, 4, 'e');\nbuy when r < 40 and c > m;\n"
         "sell when r > 60 or c < m * 0.98;\n",
         true},
        {"#profit_test long 10000\nbuy when r < 40;\nr := rsi(5);\nsell when r > 60;\n", false},
        // an array declared in the plot pass only keeps its full length in
        // the test pass: its last element is the plot pass's
        {"#profit_test long 10000\nplot x : array;\nx := mov(c, 3, 's');\nbuy when x > c;\nsell when x < c;\n", false},
        {"#profit_test long 10000\nx : array;\nx := adx(4);\nwriteln(x);\nbuy when x > 20;\nsell when x < 20;\n", false},
        // the else of a plot-phase test runs every test day; a quote
        // array's name declared and assigned is the script's own array
        {"#profit_test long 10000\nx : array;\nx := mov(c, 3, 's');\nif plot_phase then writeln(c) else buy when x > c;\n"
         "sell when x < c;\n",
         true},
        {"#profit_test long 10000\nc : array;\nc := mov(h, 3, 's');\nbuy when c > h;\nsell when c < h;\n", true},
        // assigned before its declaration: a single value on the first day,
        // then an array
        {"#profit_test long 10000\nx := mov(c, 3, 's');\nx : array;\nbuy when x > c;\nsell when x < c;\n", false},
        // costs, sizing, the report and next-open fills keep the rules'
        // days (a day after one that acted opens with its fills)
        {"#profit_test short 10000\n#commission 0.2 1 3\n#slippage 0.1\n#position_size percent 40\n#report\n"
         "r : array;\nr := rsi(6);\nbuy when r < 45;\nsell when r > 55;\nstop short when c > pt_price() * 1.02;\n",
         true},
        {"#profit_test long 10000\n#fill next_open\n#commission 0.1 1\nx : array;\nx := mov(c, 4, 's');\n"
         "stop long when c < pt_price() * 0.98;\nbuy when c > x;\nsell when c < x;\n",
         true},
        // variables assigned expressions without calls, read by later
        // statements and rules (also between rules, and one of another)
        {"#profit_test long 10000\nx : array;\nx := mov(c, 4, 's');\nd := c - x;\ne := d * 2 + x[-1] / 100;\n"
         "buy when d > 0 and e > 0.5;\nsell when e < 0 or -d > 0.2;\nk := (h - l) / 2;\n"
         "stop long when c < pt_price() * 0.98 - k;\n",
         true},
        {"#profit_test short 10000\nr := rsi(5);\nlow := r < 40;\nsell when low = 0 and r > 60;\nbuy when low;\n"
         "if end_phase then writeln('last ', low, pt_total()) else writeln(r);\n",
         false},
        {"#profit_test short 10000\nr := rsi(5);\nlow := r < 40;\nsell when low = 0 and r > 60;\nbuy when low;\n"
         "if end_phase then writeln('last ', low, pt_total());\n",
         true},
        // built-ins with fixed arguments and a single value in conditions:
        // the days one by one, each call made as written
        {"#profit_test short 10000\nr := rsi(5);\nsell when r > 60 and c > hhv(h, 15) * 0.98;\n"
         "buy when llv(l, 4) > c * 0.99 or r < 30;\nstop short when sum(c, 3) > 3 * pt_price() * 1.02;\n",
         true},
        // read before its assignment (the day before's value), or assigned
        // what pt_price gives before the rules act: the days as written
        {"#profit_test long 10000\nx : array;\nx := mov(c, 4, 's');\nbuy when d > 0;\nd := c - x;\nsell when d < 0;\n",
         false},
        {"#profit_test long 10000\nx : array;\nx := mov(c, 4, 's');\nd := c - pt_price();\nbuy when c > x;\n"
         "sell when d > 0.5;\n",
         false},
    };
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(i++);
        Both r = both(k.script, 90);
        EXPECT_TRUE(agree(r)) << k.script;
        if (k.ruled) EXPECT_GT(r.ruled, 100) << k.script;
        else EXPECT_EQ(r.ruled, 0) << k.script;
    }
}

// The trades and equity files are the same both ways too.
TEST_F(Differential, TradeFilesAreTheSameBothWays)
{
    const std::string trades = links_.dir() + "/t.csv";
    const std::string equity = links_.dir() + "/e.csv";
    auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const char* fill : {"close", "next_open"}) {
        SCOPED_TRACE(fill);
        const std::string script = std::string("#profit_test long 10000\n#fill ") + fill +
                                   "\n#commission 0.1 1\n#trades_file '" + trades + "'\n#equity_file '" + equity +
                                   "'\nfast : array;\nslow : array;\nfast := mov(c, 5, 's');\n"
                                   "slow := mov(c, 20, 's');\nplot;\nstop long when c < (pt_price() * 0.97);\n"
                                   "buy when fast > slow and fast[-1] <= slow[-1];\n"
                                   "sell when fast < slow and fast[-1] >= slow[-1];\n";
        std::string path = links_.dir() + "/files.kel";
        std::ofstream(path, std::ios::binary) << script;
        std::string literal[2];
        ScopedOptions kept;
        engine_options.literal_profit_test = true;
        kel_run::run_script(path, "data", 300, "few.tck");
        literal[0] = contents(trades);
        literal[1] = contents(equity);
        engine_options.literal_profit_test = false;
        kel_run::run_script(path, "data", 300, "few.tck");
        EXPECT_EQ(contents(trades), literal[0]);
        EXPECT_EQ(contents(equity), literal[1]);
        EXPECT_GT(std::count(literal[0].begin(), literal[0].end(), '\n'), 3) << literal[0];
    }
}

}  // namespace
