// Array arithmetic, window summaries, mid, int and the crossing tests,
// called directly on a run of the test's own.
#include <functional>

#include "indicator_fixture.h"
#include "indicators/indicators.h"

using namespace indicators;

namespace {

using Vec = std::vector<float>;

// One row of the elementwise table. The call gets both arrays and returns a float, which must
// equal the last element of want, the expected result array. Rows for functions of one array leave
// b empty and ignore the second pointer.
struct ArrayCase {
    const char* what;
    Vec a, b;
    std::function<float(float*, float*)> call;
    Vec want;
};

}  // namespace

class ArithTest : public IndicatorTest {};

TEST_F(ArithTest, ElementwiseResults)
{
    // mulby and divby take their scalar by address, so the values need variables that live as long
    // as the lambdas referring to them.
    float zero = 0, two = 2, half = 0.5f;
    // Each element of mid is halfway between the highest and lowest of the last n: for n = 3 the
    // final window {5, 3, 2} gives (5 + 2) / 2 = 3.5. Elements without a full window are 0, and so
    // is the whole result when n is below 1 or above N.
    const ArrayCase cases[] = {
        {"add", {1, 2, -3}, {4, 5, 3}, add, {5, 7, 0}},
        {"sub", {1, 2, -3}, {4, 5, 3}, sub, {-3, -3, -6}},
        {"mul", {1, 2, -3}, {4, 5, 3}, mul, {4, 10, -9}},
        {"div by a zero element gives 0", {4, 6}, {2, 0}, indicators::div, {2, 0}},
        {"div of 0 by 0", {0, -1}, {0, 0}, indicators::div, {0, 0}},
        {"mulby", {1, 2, -3}, {}, [&](float* a, float*) { return mulby(a, &two); }, {2, 4, -6}},
        {"divby", {1, 2, -3}, {}, [&](float* a, float*) { return divby(a, &half); }, {2, 4, -6}},
        {"divby 0 gives all zeros", {1, 2, -3}, {}, [&](float* a, float*) { return divby(a, &zero); }, {0, 0, 0}},
        {"neg", {1, -2, 0}, {}, [](float* a, float*) { return neg(a); }, {-1, 2, 0}},
        {"cum", {1, 2, 3, -6}, {}, [](float* a, float*) { return cum(a); }, {1, 3, 6, 0}},
        {"cum with N = 1", {5}, {}, [](float* a, float*) { return cum(a); }, {5}},
        {"mid(a, 1) is a", {1, 5, 3, 2}, {}, [](float* a, float*) { return mid(a, 1); }, {1, 5, 3, 2}},
        {"mid(a, 3)", {1, 5, 3, 2}, {}, [](float* a, float*) { return mid(a, 3); }, {0, 0, 3, 3.5f}},
        {"mid(a, N)", {1, 5, 3, 2}, {}, [](float* a, float*) { return mid(a, 4); }, {0, 0, 0, 3}},
        {"mid past N", {1, 5, 3, 2}, {}, [](float* a, float*) { return mid(a, 5); }, {0, 0, 0, 0}},
        {"mid(a, 0)", {1, 5, 3, 2}, {}, [](float* a, float*) { return mid(a, 0); }, {0, 0, 0, 0}},
        {"mid(a, -3)", {1, 5, 3, 2}, {}, [](float* a, float*) { return mid(a, -3); }, {0, 0, 0, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Vec a = k.a, b = k.b;
        // b takes its length from a, which gives rows with an empty b a full buffer. This has to
        // happen before a grows, or spare would be counted twice.
        b.resize(a.size() + spare, 0);
        a.resize(a.size() + spare, 0);
        quotes(Vec(k.a.size(), 1));
        float r = k.call(a.data(), b.data());
        EXPECT_EQ(result(), k.want);
        EXPECT_EQ(r, k.want.back());
        EXPECT_TRUE(tail_untouched());
    }
}

// Stored each step: the running total is a 32-bit real.
TEST_F(ArithTest, CumRoundsTheRunningTotalEveryStep)
{
    // 16777216 is 2^24, above which a 32-bit real cannot hold odd integers: adding 1 rounds back
    // to 16777216. Both ones vanish and the total ends at 0, where a wider running total would end
    // at 2.
    Vec a = {16777216, 1, 1, -16777216};
    quotes(Vec(4, 1));
    cum(a.data());
    EXPECT_EQ(result(), (Vec{16777216, 16777216, 16777216, 0}));
}

TEST_F(ArithTest, Summaries)
{
    // Windows count back from the last element: {3, 9, 1, 4} with n = 2 sums 1 + 4 = 5, with high
    // 4 and low 1. With n of 0 or less the sum is 0 and high and low are the last element.
    struct Case {
        const char* what;
        Vec a;
        int16_t n;
        float sum, hhv, llv;
    } cases[] = {
        {"window of 2", {3, 9, 1, 4}, 2, 5, 4, 1},
        {"window of N", {3, 9, 1, 4}, 4, 17, 9, 1},
        {"n past N: sum 0, hhv/llv of all", {3, 9, 1}, 5, 0, 9, 1},
        {"n of 0", {3, 9, 1}, 0, 0, 1, 1},
        {"n of 1", {3, 9, 1}, 1, 1, 1, 1},
        {"negative n", {3, 9, 1}, -4, 0, 1, 1},
        {"N = 1", {7}, 3, 0, 7, 7},
        {"extremes", {1e30f, -1e30f, 1e30f}, 3, 1e30f, 1e30f, -1e30f},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        quotes(Vec(k.a.size(), 1));
        EXPECT_EQ(sum(k.a.data(), k.n), k.sum);
        EXPECT_EQ(hhv(k.a.data(), k.n), k.hhv);
        EXPECT_EQ(llv(k.a.data(), k.n), k.llv);
        EXPECT_TRUE(tail_untouched());   // summaries leave p alone
    }
}

TEST_F(ArithTest, SumStoresTheTotalAfterEveryAddition)
{
    // Going from the first element on, each 1 is lost to rounding. Adding the ones first would
    // give 16777218, so the order of addition matters too.
    Vec a = {16777216, 1, 1};
    quotes(Vec(3, 1));
    EXPECT_EQ(sum(a.data(), 3), 16777216.0f);
}

TEST_F(ArithTest, IntReturnsItsArgument)
{
    float x = -3.99f;
    EXPECT_EQ(int_(&x), -3.99f);   // the integer result kind truncates it
}

TEST_F(ArithTest, Crossings)
{
    // The results say how many elements back the latest crossing lies, or -1 for none: {1, 3, 3}
    // against 2 crosses between the first two elements, giving 1. over also wants a to end above
    // b, so {1, 3, 2} gives isect 1 but over -1.
    struct Case {
        const char* what;
        Vec a, b;
        float isect, over;
    } cases[] = {
        {"touching is no crossing", {1, 2, 3}, {2, 2, 2}, -1, -1},
        {"crossed one element ago", {1, 3, 3}, {2, 2, 2}, 1, 1},
        {"crossed between the last two", {1, 1, 3}, {2, 2, 2}, 0, 0},
        {"crossed downwards: over is -1", {3, 3, 1}, {2, 2, 2}, 0, -1},
        {"equal last elements", {1, 3, 2}, {2, 2, 2}, 1, -1},
        {"N = 1", {3}, {2}, -1, -1},
        {"extremes", {-1e30f, 1e30f}, {1e30f, -1e30f}, 0, 0},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        quotes(Vec(k.a.size(), 1));
        EXPECT_EQ(isect(k.a.data(), k.b.data()), k.isect);
        EXPECT_EQ(over(k.a.data(), k.b.data()), k.over);
    }
}
