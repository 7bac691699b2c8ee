// Volume and price indicators: mp, ad, co, obv, pvi, nvi, vol.
#include <cmath>
#include <functional>

#include "indicator_fixture.h"
#include "indicators/indicators.h"

using namespace indicators;

namespace {
using Vec = std::vector<float>;
}

class VolumeTest : public IndicatorTest {};

TEST_F(VolumeTest, Examples)
{
    struct Case {
        const char* what;
        Vec h, l, c, v;
        std::function<float()> call;
        Vec want;
    } cases[] = {
        {"mp", {10, 12}, {8, 8}, {9, 9}, {1, 1}, mp, {9, 10}},
        {"ad resets on a quote without range", {10, 9, 12}, {8, 9, 10}, {10, 9, 11}, {100, 50, 40}, ad, {100, 0, 0}},
        {"ad accumulates", {10, 10}, {8, 8}, {10, 8.5f}, {100, 40}, ad, {100, 80}},
        {"obv", {10, 11, 11, 9}, {10, 11, 11, 9}, {10, 11, 11, 9}, {5, 6, 7, 8}, obv, {0, 6, 6, -2}},
        {"pvi", {10, 11}, {10, 11}, {10, 11}, {100, 200}, pvi, {1000, 1100}},
        {"nvi", {10, 11}, {10, 11}, {10, 11}, {100, 200}, nvi, {1000, 1000}},
        {"nvi on falling volume", {10, 11}, {10, 11}, {10, 11}, {200, 100}, nvi, {1000, 1100}},
        {"pvi after a close of 0 stays", {0, 5, 10}, {0, 5, 10}, {0, 5, 10}, {1, 2, 3}, pvi, {1000, 1000, 2000}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        quotes(k.c, k.h, k.l, k.v);
        // The value returned must equal the last element left in p.
        float r = k.call();
        EXPECT_EQ(result(), k.want);
        EXPECT_EQ(r, k.want.back());
        EXPECT_TRUE(tail_untouched());
    }
}

TEST_F(VolumeTest, CoOnFiveQuotesIsTheShortAverage)
{
    Vec h = {10, 11, 12, 11, 13}, l = {8, 9, 9, 10, 11}, c = {9.5f, 9.2f, 11, 10.2f, 12.5f}, v = {100, 80, 120, 90, 150};
    quotes(c, h, l, v);
    ad();
    // Copied before co runs, because co leaves its own result where result() reads.
    Vec line = result();
    co();
    Vec p = result();
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    // The average starts from the first ad value and also takes in day 1, though p shows 0 until
    // day 2. The line begins 50, -14, 26, so E goes 50, 18, 22 and p[2] is about 22.
    double E = line[0];
    for (int i = 1; i < 5; ++i) {
        E = E * 0.5 + 0.5 * line[i];
        if (i >= 2) {
            EXPECT_NEAR(p[i], E, 1e-3 * std::fabs(E)) << i;
        }
    }
    EXPECT_EQ(run.look_back, 10);
}

TEST_F(VolumeTest, CoIsTheDifferenceOfTwoAverages)
{
    int N = 40;
    Vec h(N), l(N), c(N), v(N);
    for (int i = 0; i < N; ++i) {
        c[i] = 20 + std::sin(i * 0.5f) * 3;
        h[i] = c[i] + 1 + 0.5f * std::cos(i * 0.3f);
        l[i] = c[i] - 1;
        v[i] = 1000 + 100 * (i % 7);
    }
    quotes(c, h, l, v);
    ad();
    Vec line = result();
    co();
    Vec p = result();
    double fast = line[0], slow = line[0];
    const double a3 = 2.0 / 4, a10 = 2.0 / 11;
    for (int i = 1; i < N; ++i) {
        fast = fast * (1 - a3) + a3 * line[i];
        slow = slow * (1 - a10) + a10 * line[i];
        // An average counts as 0 until its period is full, so elements 2 to 8 hold the fast one
        // alone and the difference starts at element 9.
        double want = (i >= 2 ? fast : 0) - (i >= 9 ? slow : 0);
        // The tolerance scales with the slow average, since the difference can be near 0 while
        // both averages are large.
        EXPECT_NEAR(p[i], want, 1e-3 + 1e-5 * std::fabs(slow)) << i;
    }
}

TEST_F(VolumeTest, VolZeroThroughElement18)
{
    int N = 30;
    Vec h(N), l(N), c(N);
    for (int i = 0; i < N; ++i) {
        c[i] = 50 + i;
        h[i] = c[i] + 1 + (i % 3);
        l[i] = c[i] - 1;
    }
    quotes(c, h, l);
    vol(10, 10);
    Vec p = result();
    // With both periods 10, the last zero is at 10 + 10 - 2 = 18.
    for (int i = 0; i <= 18; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_NE(p[19], 0);
    EXPECT_EQ(run.look_back, 10);
}

TEST_F(VolumeTest, VolWithBadPeriodsIsZero)
{
    // One period is bad in each pair: 0, negative, or 40 over only 20 quotes. The other is an
    // ordinary 5, so either argument must be caught alone.
    for (auto [na, nr] : {std::pair<int16_t, int16_t>{0, 5}, {5, -1}, {40, 5}, {5, 40}}) {
        SCOPED_TRACE(testing::Message() << na << " " << nr);
        Vec c(20, 10);
        Vec h(20, 12);
        quotes(c, h);
        EXPECT_EQ(vol(na, nr), 0);
        EXPECT_EQ(result(), Vec(20, 0));
        EXPECT_TRUE(tail_untouched());
    }
}
