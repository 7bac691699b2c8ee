// The built-ins whose results the profit test keeps over all quotes write
// every element of p below N (and macd every element of p1), whatever p
// held before: a result kept from one computation is then the same as the
// call's own, whatever the arrays held when it was made.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "indicator_fixture.h"
#include "indicators/indicators.h"

namespace {

// Compares every result with the value the fixture calls sentinel: an element of p, or of p1 for
// macd, that still equals it after the call counts as not written. The rows also run over fewer
// quotes than their periods, where a built-in is most likely to leave elements alone.
class WholeResult : public IndicatorTest {};

// A repeatable walk from 40 with steps of -0.5 up to 0.5. Even 60 steps down leave the price at 10
// or more, so lows 0.6 beneath it stay positive and div never meets a zero.
std::vector<float> walk(int n, uint32_t seed)
{
    std::vector<float> c(static_cast<size_t>(n));
    float price = 40;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits of the seed fit a float exactly; over 2^24 they give 0 up to 1, and
        // the subtraction centres the step on zero.
        price += static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        c[static_cast<size_t>(i)] = price;
    }
    return c;
}

TEST_F(WholeResult, EveryElementBelowNIsWritten)
{
    using namespace indicators;
    // Some lambdas below hold references to these, so they must outlive the loops that make the
    // calls.
    float step = 0.02f, most = 0.2f, by = 1.5f, zero = 0;
    struct Call {
        const char* what;
        std::function<void()> call;
        bool signal;   // writes p1 too
    };
    const Call calls[] = {
        {"mov s", [] { mov(run.c, 5, 'S'); }, false},   {"mov e", [] { mov(run.c, 5, 'E'); }, false},
        {"mov w", [] { mov(run.h, 4, 'W'); }, false},   {"mov 0", [] { mov(run.c, 0, 'S'); }, false},
        {"mo", [] { mo(3); }, false},                   {"roc %", [] { roc(run.c, 3, '%'); }, false},
        {"roc $", [] { roc(run.l, 2, '$'); }, false},   {"rsi", [] { rsi(6); }, false},
        {"rsi 0", [] { rsi(0); }, false},               {"stoch", [] { stoch(4, 2); }, false},
        {"stoch 0", [] { stoch(0, 3); }, false},        {"cci", [] { cci(6); }, false},
        {"cci 0", [] { cci(0); }, false},               {"macd", [] { macd(); }, true},
        {"pdi", [] { pdi(5); }, false},                 {"mdi", [] { mdi(7); }, false},
        {"dx", [] { dx(6); }, false},                   {"adx", [] { adx(5); }, false},
        {"adx 0", [] { adx(0); }, false},               {"adxr", [] { adxr(4); }, false},
        {"mp", [] { mp(); }, false},                    {"ad", [] { ad(); }, false},
        {"co", [] { co(); }, false},                    {"obv", [] { obv(); }, false},
        {"pvi", [] { pvi(); }, false},                  {"nvi", [] { nvi(); }, false},
        {"vol", [] { vol(3, 4); }, false},              {"add", [] { add(run.c, run.h); }, false},
        {"sub", [] { sub(run.h, run.l); }, false},      {"mul", [] { mul(run.c, run.v); }, false},
        {"div", [] { div(run.c, run.l); }, false},      {"mulby", [&] { mulby(run.o, &by); }, false},
        {"divby", [&] { divby(run.h, &by); }, false},   {"divby 0", [&] { divby(run.c, &zero); }, false},
        {"neg", [] { neg(run.c); }, false},             {"cum", [] { cum(run.v); }, false},
        {"mid", [] { mid(run.c, 4); }, false},          {"mid 0", [] { mid(run.l, 0); }, false},
        {"sar", [&] { sar(&step, &most); }, false},
    };
    // With 1 or 2 quotes, periods such as the 5 of adx exceed the data; 60 quotes cover the
    // ordinary case.
    for (int n : {1, 2, 7, 60}) {
        std::vector<float> c = walk(n, 11), h = c, l = c, v(c.size());
        for (size_t i = 0; i < c.size(); ++i) {
            h[i] += 0.7f;
            l[i] -= 0.6f;
            v[i] = static_cast<float>(100 + (i * 37) % 50);
        }
        for (const Call& k : calls) {
            SCOPED_TRACE(std::string(k.what) + " over " + std::to_string(n));
            // Repeated for each call, so that values left by the previous built-in cannot pass for
            // this one's.
            quotes(c, h, l, v);
            k.call();
            // A NaN also differs from the sentinel: this checks that elements are written, not
            // what they hold.
            for (float x : result()) EXPECT_NE(x, sentinel);
            if (k.signal) {
                for (float x : signal()) EXPECT_NE(x, sentinel);
            }
        }
    }
}

}  // namespace
