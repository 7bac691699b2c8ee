// Moving averages, momentum and the oscillators, called directly.
#include <cmath>
#include <functional>

#include "indicator_fixture.h"
#include "indicators/indicators.h"
#include "machine/errors.h"

using namespace indicators;

namespace {

using Vec = std::vector<float>;

// A series that moves both ways, with highs above and lows below the close.
Vec wave(int n, float base = 100, float swing = 5)
{
    Vec c(n);
    // The sine turns about every 4.5 elements and its steps reach 3.5 with the default swing, far
    // more than the drift of 0.1, so the series has both gains and losses at any useful length.
    for (int i = 0; i < n; ++i) c[i] = base + swing * std::sin(i * 0.7f) + 0.1f * i;
    return c;
}

// Works on a copy, so one close series can give highs and lows at a constant distance from it.
Vec shifted(const Vec& a, float by)
{
    Vec r = a;
    for (auto& x : r) x += by;
    return r;
}

}  // namespace

class AveragesTest : public IndicatorTest {};

TEST_F(AveragesTest, ExamplesOnSmallSeries)
{
    // Worked rows: mov W at element 2 is (1*1 + 2*2 + 3*3) / 6 = 14/6. The running total row
    // relies on 16777216 + 1 rounding back to 16777216 in a float: element 1 is 16777216 / 2, and
    // dropping the oldest value then leaves 0 where exact sums would give 1. For rsi(3) the seed
    // is a gain of 1/3 and a loss of 0, hence 100; the fall of 0.5 then makes them 2/9 and 1/6,
    // hence 400/7.
    struct Case {
        const char* what;
        Vec c;
        std::function<float(float*)> call;   // gets the closes
        Vec want;
    } cases[] = {
        {"mov S", {1, 2, 3, 4}, [](float* a) { return mov(a, 3, 'S'); }, {0, 0, 2, 3}},
        {"mov W", {1, 2, 3, 4}, [](float* a) { return mov(a, 3, 'W'); }, {0, 0, 14.0f / 6, 20.0f / 6}},
        {"mov E", {2, 2, 2, 2}, [](float* a) { return mov(a, 3, 'E'); }, {0, 0, 2, 2}},
        {"mov E of 1 leaves element 0 at 0", {5, 6, 7}, [](float* a) { return mov(a, 1, 'E'); }, {0, 6, 7}},
        {"lower-case s", {1, 2, 3, 4}, [](float* a) { return mov(a, 3, 's'); }, {0, 0, 2, 3}},
        {"lower-case w", {1, 2, 3, 4}, [](float* a) { return mov(a, 3, 'w'); }, {0, 0, 14.0f / 6, 20.0f / 6}},
        {"lower-case e", {2, 2, 2, 2}, [](float* a) { return mov(a, 3, 'e'); }, {0, 0, 2, 2}},
        {"mov with n = N", {1, 2, 3, 4}, [](float* a) { return mov(a, 4, 'S'); }, {0, 0, 0, 2.5f}},
        {"mov with n = N + 1", {1, 2, 3, 4}, [](float* a) { return mov(a, 5, 'W'); }, {0, 0, 0, 0}},
        {"mov S stores its running total", {16777216, 1, 1}, [](float* a) { return mov(a, 2, 'S'); },
         {0, 8388608, 0}},
        {"mo with a zero base", {10, 0, 12, 15}, [](float*) { return mo(2); }, {0, 0, 120, 1500}},
        {"roc $", {10, 12}, [](float* a) { return roc(a, 1, '$'); }, {0, 2}},
        {"roc %", {10, 12}, [](float* a) { return roc(a, 1, '%'); }, {0, 20}},
        {"roc % on a zero base", {0, 12}, [](float* a) { return roc(a, 1, '%'); }, {0, 0}},
        {"roc with another letter", {10, 12}, [](float* a) { return roc(a, 1, 'x'); }, {0, 2}},
        // Seed: the change at element 1 over 3; the change at element 2 is unused.
        {"rsi(3)", {10, 11, 10.5f, 10}, [](float*) { return rsi(3); }, {0, 0, 100, 400.0f / 7}},
        {"rsi on a flat start is 0", {10, 10, 10, 10, 11}, [](float*) { return rsi(3); }, {0, 0, 0, 0, 100}},
        {"rsi(1)", {10, 11, 10}, [](float*) { return rsi(1); }, {0, 100, 0}},
        {"rsi(2)", {10, 11, 10}, [](float*) { return rsi(2); }, {0, 0, 0}},
        {"macd on 25 quotes is all zeros", wave(25), [](float*) { return macd(); }, Vec(25, 0)},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        quotes(k.c);
        float r = k.call(run.c);
        expect_near_all(result(), k.want, 1e-4f);
        // The returned value must be the last element of the result, so the last entry of want
        // serves for both and want may not be empty.
        EXPECT_NEAR(r, k.want.back(), 1e-4f);
        EXPECT_TRUE(tail_untouched());
    }
}

TEST_F(AveragesTest, MovRejectsAnUnknownLetter)
{
    quotes({1, 2, 3, 4, 5, 6});
    // The error text goes to stdout, so capture has to start before the call. EXPECT_THROW
    // swallows the exception, which lets the capture be ended and read below.
    testing::internal::CaptureStdout();
    EXPECT_THROW(mov(run.c, 5, 'x'), ScriptError);
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("Invalid 3rd parameter to mov()\n"), std::string::npos) << report;
    // The period 5 fits the six quotes, so the letter is reached and rejected, but by then the
    // look-back has been raised and the result zeroed.
    EXPECT_EQ(run.look_back, 5);
    expect_near_all(result(), Vec(6, 0));

    // A period longer than the data gives 0 before the letter is checked.
    EXPECT_EQ(mov(run.c, 7, 'x'), 0.0f);
    // The look-back rises even though the period cannot be filled.
    EXPECT_EQ(run.look_back, 7);
    expect_near_all(result(), Vec(6, 0));
}

TEST_F(AveragesTest, StochStartsWithMinusOnes)
{
    Vec c = wave(12);
    quotes(c, shifted(c, 1), shifted(c, -1));
    stoch(3, 2);
    Vec p = result();
    // The first value needs s = 2 windows of k = 3 quotes, the earliest ending at element 2, so
    // elements 0 to 2 have none. They hold -1, which lies outside the 0 to 100 range of real
    // values.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], -1) << i;
    for (int i = 3; i < 12; ++i) {
        EXPECT_GE(p[i], 0) << i;
        EXPECT_LE(p[i], 100) << i;
    }
    // Element 3 by hand: windows of three quotes ending at 2 and 3.
    auto part = [&](int i, bool range) {
        // Lows and highs are the closes moved by 1, so the extreme close moved by 1 is the extreme
        // low or high.
        float lo = std::min({c[i - 2], c[i - 1], c[i]}) - 1;
        float hi = std::max({c[i - 2], c[i - 1], c[i]}) + 1;
        return range ? hi - lo : c[i] - lo;
    };
    // The two windows are summed above and below the line before dividing; averaging two separate
    // percentages would give another number.
    EXPECT_NEAR(p[3], (part(2, false) + part(3, false)) / (part(2, true) + part(3, true)) * 100, 1e-3);
    EXPECT_EQ(run.look_back, 5);
}

TEST_F(AveragesTest, StochOnAFlatRangeIsMinusOne)
{
    // With no range there is nothing to divide by, and -1 is expected past the leading elements
    // too.
    quotes(Vec(8, 50));
    stoch(3, 2);
    expect_near_all(result(), Vec(8, -1));
}

TEST_F(AveragesTest, CciIsZeroThroughElement37)
{
    Vec c = wave(60);
    quotes(c, shifted(c, 2), shifted(c, -2));
    cci(20);
    Vec p = result();
    // The first mean of 20 prices exists at element 19, and 20 deviations from such means are
    // complete only at element 38, which is 2 * 20 - 2.
    for (int i = 0; i <= 37; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_NE(p[38], 0);
    EXPECT_EQ(run.look_back, 38);
}

TEST_F(AveragesTest, CciOfAFlatSeriesIsZero)
{
    // The mean deviation is 0 here, and the result must be 0 instead of a division by it.
    quotes(Vec(30, 7));
    cci(5);
    expect_near_all(result(), Vec(30, 0));
}

TEST_F(AveragesTest, MacdLineAndSignal)
{
    Vec c = wave(50);
    quotes(c);
    float r = macd();
    Vec p = result(), s = signal();
    for (int i = 0; i < 25; ++i) EXPECT_EQ(p[i], 0) << i;
    for (int i = 0; i < 33; ++i) EXPECT_EQ(s[i], 0) << i;
    // Both averages by hand, in doubles: close to the stored 32-bit values.
    double F = c[0], S = c[0], T = 0;
    // Both averages are seeded with the first close, so smoothing starts at element 1.
    for (int i = 1; i < 50; ++i) {
        F = F * 0.85 + 0.15 * c[i];
        S = S * 0.925 + 0.075 * c[i];
        double d = F - S;
        // The signal is seeded where the line begins but compared only from element 33, after
        // eight smoothing steps.
        if (i == 25) T = d;
        if (i > 25) T = T * 0.8 + d * 0.2;
        if (i >= 25) {
            EXPECT_NEAR(p[i], d, 1e-4) << i;
        }
        if (i >= 33) {
            EXPECT_NEAR(s[i], T, 1e-4) << i;
        }
    }
    EXPECT_EQ(r, p[49]);
    EXPECT_EQ(macdtrigger(), s[49]);
    EXPECT_EQ(run.look_back, 34);
}

// The look-back each member raises, and what periods below 1 or above N give.
TEST_F(AveragesTest, PeriodsAndLookBack)
{
    // The members differ when the period is too long: mov, mo and roc raise the look-back anyway,
    // while rsi, stoch and cci leave it at 2. For stoch it is k + s, so 8 and 3 make 11, too many
    // for ten quotes, and the result is zeros, not the -1 of leading elements.
    struct Case {
        const char* what;
        std::function<float()> call;
        int16_t look_back;   // after the call, from 2
        bool all_zero;
    } cases[] = {
        {"mov 0", [] { return mov(run.c, 0, 'S'); }, 2, true},
        {"mov -3", [] { return mov(run.c, -3, 'W'); }, 2, true},
        {"mov past N raises", [] { return mov(run.c, 11, 'E'); }, 11, true},
        {"mov 4", [] { return mov(run.c, 4, 'S'); }, 4, false},
        {"mo 0", [] { return mo(0); }, 2, true},
        {"mo past N raises", [] { return mo(12); }, 12, true},
        {"roc -1", [] { return roc(run.c, -1, '%'); }, 2, true},
        {"roc past N raises", [] { return roc(run.c, 11, '$'); }, 11, true},
        {"rsi 0", [] { return rsi(0); }, 2, true},
        {"rsi past N does not raise", [] { return rsi(11); }, 2, true},
        {"rsi 6", [] { return rsi(6); }, 6, false},
        {"stoch k 0", [] { return stoch(0, 3); }, 2, true},
        {"stoch s -1", [] { return stoch(3, -1); }, 2, true},
        {"stoch past N does not raise", [] { return stoch(8, 3); }, 2, true},
        {"stoch 4 3", [] { return stoch(4, 3); }, 7, false},
        {"cci 0", [] { return cci(0); }, 2, true},
        {"cci past N does not raise", [] { return cci(11); }, 2, true},
        {"cci 5", [] { return cci(5); }, 8, false},
        {"macd on 10 quotes", [] { return macd(); }, 34, true},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        Vec c = wave(10);
        // Loading the quotes anew also brings the look-back to 2; otherwise the 11 left by one row
        // would hide what the next row raises.
        quotes(c, shifted(c, 1), shifted(c, -1));
        float r = k.call();
        EXPECT_EQ(run.look_back, k.look_back);
        if (k.all_zero) {
            expect_near_all(result(), Vec(10, 0), 0);
            EXPECT_EQ(r, 0);
        }
        EXPECT_TRUE(tail_untouched());
    }
}

TEST_F(AveragesTest, SingleQuote)
{
    // With one quote only the simple and weighted averages have a value. The exponential average
    // leaves element 0 at 0, and rsi and macd need a change from a previous close.
    struct Case {
        const char* what;
        std::function<float()> call;
        float want;
    } cases[] = {
        {"mov S", [] { return mov(run.c, 1, 'S'); }, 42},
        {"mov W", [] { return mov(run.c, 1, 'W'); }, 42},
        {"mov E", [] { return mov(run.c, 1, 'E'); }, 0},
        {"mo", [] { return mo(1); }, 0},
        {"roc", [] { return roc(run.c, 1, '%'); }, 0},
        {"rsi", [] { return rsi(1); }, 0},
        {"stoch", [] { return stoch(1, 1); }, 0},
        {"cci", [] { return cci(1); }, 0},
        {"macd", [] { return macd(); }, 0},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        quotes({42});
        EXPECT_EQ(k.call(), k.want);
        // The braces make a vector of one element; parentheses would take the number as a size.
        EXPECT_EQ(result(), Vec{k.want});
        EXPECT_TRUE(tail_untouched());
    }
}
