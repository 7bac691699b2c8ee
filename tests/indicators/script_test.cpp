// The indicator built-ins through compiled scripts: the examples run by the
// pmachine (arguments converted by each row's signature, results by its
// kind), and every row checked against a direct call of its handler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "indicators/indicators.h"
#include "pmachine/script_fixture.h"
#include "shell/run.h"

using namespace indicators;

namespace {

using Vec = std::vector<float>;

// Quotes with the given closes; highs, lows and volumes default to closes,
// closes and 1000.
std::vector<TestQuote> bars(const Vec& c, Vec h = {}, Vec l = {}, Vec v = {})
{
    std::vector<TestQuote> q;
    for (size_t i = 0; i < c.size(); ++i) {
        // An empty vector selects the default. One that is given must be at least as long as c,
        // because it is indexed without a check.
        float hi = h.empty() ? c[i] : h[i];
        float lo = l.empty() ? c[i] : l[i];
        // The close fills two fields, the second and the fifth. The first field counts up from
        // 900101, which a float still holds exactly, so no two quotes share a value.
        q.push_back({float(900101 + i), c[i], hi, lo, c[i], v.empty() ? 1000.0f : v[i]});
    }
    return q;
}

// A rising line with sine waves of different periods on it, so that closes go both up and down.
// The close stays within 0.4 of mid while high and low are at least 0.9 away, which keeps low <
// close < high in every quote. Nothing is random: the same n gives the same quotes, as the
// comparisons of two runs need.
std::vector<TestQuote> wavy(int n)
{
    Vec c, h, l, v;
    for (int i = 0; i < n; ++i) {
        float mid = 40 + 0.5f * i + 4 * std::sin(i * 0.8f);
        c.push_back(mid + 0.4f * std::sin(i * 2.3f));
        h.push_back(mid + 1.2f + 0.3f * std::cos(i * 1.1f));
        l.push_back(mid - 1.1f - 0.2f * std::sin(i * 1.7f));
        v.push_back(1000 + 300 * std::sin(i * 0.6f));
    }
    return bars(c, h, l, v);
}

// Builds the text that dump_array() is expected to print, one line per element with six decimals,
// so {2, 0} becomes "[0] 2.000000" and "[1] 0.000000".
std::string dump(const Vec& a)
{
    std::string s;
    char line[64];
    for (size_t i = 0; i < a.size(); ++i) {
        std::snprintf(line, sizeof line, "[%zu] %f\n", i, static_cast<double>(a[i]));
        s += line;
    }
    return s;
}

// The writeln() form of a real: width 8, three decimals, so 2 is padded to "   2.000".
std::string real(float x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%8.3f\n", static_cast<double>(x));
    return text;
}

struct Case {
    const char* script;
    std::vector<TestQuote> quotes;
    std::string expected;
};

}  // namespace

// Each script runs on its own few quotes, and its whole output is compared as text. Many cases sit
// on an edge: a zero divisor gives 0 in div(), divby() and roc(); a window longer than the data
// makes sum() 0, while hhv() and llv() use what there is; a window of 0 gives them the last
// element.
TEST(IndicatorScripts, ExamplesThroughThePmachine)
{
    const Vec zeros4(4, 0);
    // Some values worked out: the weighted average of 1, 2, 3 is (1 * 1 + 2 * 2 + 3 * 3) / 6 = 14
    // / 6. mid(c, 3) ends with (5 + 2) / 2 = 3.5. obv() adds 6, skips the unchanged close and
    // subtracts 8, ending at -2. On rising volume pvi() grows by the price ratio, 1000 * 11 / 10 =
    // 1100, and nvi() stays at 1000.
    const Case cases[] = {
        // array arithmetic and windows
        {"dump_array(div(c, l));", bars({4, 6}, {}, {2, 0}), dump({2, 0})},
        {"dump_array(divby(c, 0));", bars({4, 6, 1}), dump({0, 0, 0})},
        {"writeln(sum(c, 5), hhv(c, 5), llv(c, 5));", bars({3, 9, 1}), "   0.000   9.000   1.000\n"},
        {"writeln(sum(c, 0), hhv(c, 0), llv(c, 0));", bars({3, 9, 1}), "   0.000   1.000   1.000\n"},
        {"dump_array(mid(c, 1));", bars({1, 5, 3, 2}), dump({1, 5, 3, 2})},
        {"dump_array(mid(c, 3));", bars({1, 5, 3, 2}), dump({0, 0, 3, 3.5f})},
        {"writeln(isect(c, h));", bars({1, 2, 3}, {2, 2, 2}), "   -1\n"},
        {"writeln(isect(c, h));", bars({1, 3, 3}, {2, 2, 2}), "    1\n"},
        {"writeln(over(c, h));", bars({1, 3, 2}, {2, 2, 2}), "   -1\n"},
        {"writeln(int(3.99), int(-3.99));", bars({1, 2}), "    3   -3\n"},
        {"quote_range := 1; writeln(isect(c, h), over(c, h)); dump_array(cum(c));", bars({1, 3}, {2, 2}),
         "   -1   -1\n[0] 1.000000\n"},
        // averages and oscillators
        {"dump_array(mov(c, 3, 's'));", bars({1, 2, 3, 4}), dump({0, 0, 2, 3})},
        {"dump_array(mov(c, 3, 'W'));", bars({1, 2, 3, 4}), dump({0, 0, 14.0f / 6, 20.0f / 6})},
        {"dump_array(mov(c, 3, 'e'));", bars({2, 2, 2, 2}), dump({0, 0, 2, 2})},
        {"dump_array(mov(c, 1, 'E'));", bars({5, 6, 7}), dump({0, 6, 7})},
        {"dump_array(mov(c, 4, 'S'));", bars({1, 2, 3, 4}), dump({0, 0, 0, 2.5f})},
        {"dump_array(mov(c, 5, 'S'));", bars({1, 2, 3, 4}), dump(zeros4)},
        {"x := mov(c, 5, 'x');", bars({1, 2, 3, 4, 5, 6}), "##line 1 : Invalid 3rd parameter to mov()\n \n"},
        {"dump_array(mo(2));", bars({10, 0, 12, 15}), dump({0, 0, 120, 1500})},
        {"dump_array(roc(c, 1, '$'));", bars({10, 12}), dump({0, 2})},
        {"dump_array(roc(c, 1, '%'));", bars({10, 12}), dump({0, 20})},
        {"dump_array(roc(c, 1, '%'));", bars({0, 12}), dump({0, 0})},
        {"x : array; x := stoch(3, 2); writeln(x[1], x[2], x[3]);", wavy(8), "  -1.000  -1.000  -1.000\n"},
        {"x : array; x := macd(); writeln(hhv(x, 25), llv(x, 25), hhv(p1, 25), llv(p1, 25), macdtrigger());", wavy(25),
         "   0.000   0.000   0.000   0.000   0.000\n"},
        {"x : array; x := cci(20); writeln(hhv(x, 38), llv(x, 38));", wavy(38), "   0.000   0.000\n"},
        // directional movement
        {"dump_array(pdi(14));", wavy(13), dump(Vec(13, 0))},
        {"x : array; x := adx(5); writeln(hhv(x, 9), llv(x, 9));", wavy(9), "   0.000   0.000\n"},
        // volume and price
        {"dump_array(mp());", bars({9, 9}, {10, 12}, {8, 8}), dump({9, 10})},
        {"dump_array(ad());", bars({10, 9, 11}, {10, 9, 12}, {8, 9, 10}, {100, 50, 40}), dump({100, 0, 0})},
        {"dump_array(obv());", bars({10, 11, 11, 9}, {}, {}, {5, 6, 7, 8}), dump({0, 6, 6, -2})},
        {"dump_array(pvi());", bars({10, 11}, {}, {}, {100, 200}), dump({1000, 1100})},
        {"dump_array(nvi());", bars({10, 11}, {}, {}, {100, 200}), dump({1000, 1000})},
        // regression and sar
        {"dump_array(linreg(c, 0, 0)); writeln(corrcoef());", bars({1, 3, 5, 7}), dump({1, 3, 5, 7}) + " 100.000\n"},
        {"writeln(slope(linreg(c, 0, 0)), angle(linreg(c, 0, 0)));", bars({1, 3, 5, 7}), "   2.000  63.435\n"},
        {"x := linreg(c, 0, 0); dump_array(linreg(h, -1, -1)); writeln(corrcoef());", bars({1, 3, 5, 7}, {5, 1, 4, 2}),
         dump(zeros4) + " 100.000\n"},
        {"dump_array(linreg(c, 0, 0)); writeln(corrcoef());", bars({4, 4, 4, 4}), dump({4, 4, 4, 4}) + "   0.000\n"},
        {"dump_array(sar(0.02, 0.2));", bars({5, 5, 5, 5}, {6, 6, 6, 6}, {4, 4, 4, 4}), dump(zeros4)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.script);
        ScriptRunner runner(k.quotes);
        // The returned text carries error messages too, which is how the mov() case with the type
        // 'x' can be checked here.
        EXPECT_EQ(runner.compile_and_run(k.script), k.expected);
    }
}

// The zero prefixes that only show on longer data, and the look-back that
// the calls leave in the run.
TEST(IndicatorScripts, ZeroPrefixesAndLookBack)
{
    struct Prefix {
        const char* script;
        int N;
        int zeros;             // elements 0 .. zeros - 1 are 0 (or -1 for stoch)
        float fill;
        // Not the same as the zero prefix: vol(10, 10) leaves 19 zeros but a look-back of 10, and
        // adx(5) leaves 9 zeros and a look-back of 10.
        int16_t look_back;
    } cases[] = {
        {"dump_array(adx(5));", 12, 9, 0, 10},
        {"dump_array(adxr(5));", 20, 9, 0, 15},
        {"dump_array(cci(20));", 45, 38, 0, 38},
        {"dump_array(stoch(3, 2));", 10, 3, -1, 5},
        {"dump_array(co());", 12, 2, 0, 10},
        {"dump_array(vol(10, 10));", 25, 19, 0, 10},
        {"dump_array(pdi(14));", 13, 13, 0, 14},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.script);
        ScriptRunner runner(wavy(k.N));
        // Compiling and running are separate steps here, so that a failure stops the test with the
        // runner's report.
        ASSERT_EQ(runner.compile(k.script), 0) << runner.report();
        ASSERT_EQ(runner.run_ticker_once(), 0) << runner.report();
        const std::string& out = runner.output();
        char line[64];
        // The bracket in front and the line end behind make the search exact: "[1] " is not found
        // inside "[11] ".
        for (int i = 0; i < k.zeros; ++i) {
            std::snprintf(line, sizeof line, "[%d] %f\n", i, static_cast<double>(k.fill));
            EXPECT_NE(out.find(line), std::string::npos) << line;
        }
        // The first element after the prefix must differ from the fill, which pins the length from
        // both sides. pdi(14) on 13 quotes is all prefix and has no such element.
        if (k.zeros < k.N) {
            std::snprintf(line, sizeof line, "[%d] %f\n", k.zeros, static_cast<double>(k.fill));
            EXPECT_EQ(out.find(line), std::string::npos) << "element " << k.zeros << " should carry a value";
        }
        // Read from the global run after the script has finished, so it is the value left by the
        // indicator call.
        EXPECT_EQ(run.look_back, k.look_back);
    }
}

// Every indicator row against a direct call of its handler on the same
// quotes: arity, signature and result kind as the language sees them.
TEST(IndicatorScripts, EveryRowMatchesItsHandler)
{
    // Some handlers take their real arguments by address. Static variables give them one, and the
    // lambdas can use them without a capture.
    static float two = 2, step = 0.02f, max = 0.2f;
    struct Row {
        const char* script;
        std::function<float()> direct;
        // True when the result is the series in run.p, false when it is the returned number. This
        // picks both the expected text and the script's print call.
        bool array;
    } rows[] = {
        {"ad()", ad, true},
        {"add(c, h)", [] { return add(run.c, run.h); }, true},
        {"adx(4)", [] { return adx(4); }, true},
        {"adxr(4)", [] { return adxr(4); }, true},
        {"angle(c)", [] { return angle(run.c); }, false},
        {"cci(5)", [] { return cci(5); }, true},
        {"co()", co, true},
        {"cum(c)", [] { return cum(run.c); }, true},
        {"div(c, l)", [] { return indicators::div(run.c, run.l); }, true},
        {"divby(c, 2)", [] { return divby(run.c, &two); }, true},
        {"dx(4)", [] { return dx(4); }, true},
        {"hhv(c, 5)", [] { return hhv(run.c, 5); }, false},
        {"linreg(c, -8, 0)", [] { return linreg(run.c, -8, 0); }, true},
        {"llv(c, 5)", [] { return llv(run.c, 5); }, false},
        {"macd()", macd, true},
        {"mid(c, 4)", [] { return mid(run.c, 4); }, true},
        {"mdi(4)", [] { return mdi(4); }, true},
        {"mo(3)", [] { return mo(3); }, true},
        {"mov(c, 6, 'w')", [] { return mov(run.c, 6, 'w'); }, true},
        {"mp()", mp, true},
        {"mul(c, h)", [] { return mul(run.c, run.h); }, true},
        {"mulby(c, 2)", [] { return mulby(run.c, &two); }, true},
        {"neg(c)", [] { return neg(run.c); }, true},
        {"nvi()", nvi, true},
        {"obv()", obv, true},
        {"pdi(4)", [] { return pdi(4); }, true},
        {"pvi()", pvi, true},
        {"roc(c, 3, '%')", [] { return roc(run.c, 3, '%'); }, true},
        {"rsi(6)", [] { return rsi(6); }, true},
        {"sar(0.02, 0.2)", [] { return sar(&step, &max); }, true},
        {"slope(h)", [] { return slope(run.h); }, false},
        {"stoch(5, 3)", [] { return stoch(5, 3); }, true},
        {"sub(c, h)", [] { return sub(run.c, run.h); }, true},
        {"sum(c, 5)", [] { return sum(run.c, 5); }, false},
        {"vol(4, 3)", [] { return vol(4, 3); }, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.script);
        // The runner has to exist before the direct call, since its quotes are the ones that the
        // handler reads through run.
        ScriptRunner runner(wavy(30));
        float value = r.direct();
        // The expected text is made before the script runs, because the script's own call writes
        // to run.p again. The 30 matches the length of wavy(30).
        std::string want = r.array ? dump(Vec(run.p, run.p + 30)) : real(value);
        std::string script = std::string(r.array ? "dump_array(" : "writeln(") + r.script + ");";
        // Both sides are compared as printed, so they have to agree to six decimals for a series
        // and three for a single number.
        EXPECT_EQ(runner.compile_and_run(script), want);
    }
}

TEST(IndicatorScripts, MacdtriggerIsTheSignalValue)
{
    ScriptRunner runner(wavy(40));
    macd();
    // The last signal element of 40 quotes. With only 25 quotes, as in the example above, the
    // signal would still be 0 and prove little. It is copied before the script calls macd() again.
    std::string want = real(run.p1[39]);
    EXPECT_EQ(runner.compile_and_run("x := macd(); writeln(macdtrigger());"), want);
}
