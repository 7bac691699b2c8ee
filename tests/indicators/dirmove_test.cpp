// Directional movement: pdi, mdi, dx, adx, adxr.
#include <cmath>
#include <functional>

#include "indicator_fixture.h"
#include "indicators/indicators.h"

using namespace indicators;

namespace {

using Vec = std::vector<float>;

// Daily highs, lows and closes, in the order the tests' brace lists give them. All three need the
// same length, because quotes() takes N from the closes alone.
struct Bars {
    Vec h, l, c;
};

// A trend with pullbacks: enough movement both ways for every member.
Bars trending(int n)
{
    Bars b;
    for (int i = 0; i < n; ++i) {
        // The sine can fall by up to about 2.6 a day against a drift of 0.8, so the middle price
        // turns down at times.
        float mid = 50 + 0.8f * i + 3 * std::sin(i * 0.9f);
        // The high stays at least 0.5 above mid and the low at least 0.6 below, while the close
        // strays no more than 0.3, so it lies inside the day's range.
        b.h.push_back(mid + 1 + 0.5f * std::cos(i * 1.3f));
        b.l.push_back(mid - 1 - 0.4f * std::sin(i * 1.7f));
        b.c.push_back(mid + 0.3f * std::sin(i * 2.1f));
    }
    return b;
}

// Rounds halves up to a whole number: 2.5 gives 3, and -2.5 gives -2.
float R(double x)
{
    return static_cast<float>(std::floor(x + 0.5));
}

}  // namespace

class DirMoveTest : public IndicatorTest {
protected:
    // quotes() takes the closes first. All three are vectors of float, so a wrong order would
    // still compile.
    void bars(const Bars& b) { quotes(b.c, b.h, b.l); }
};

// Day 1 is an inside day: no movement either way, but its range counts in
// the true range (without it pdi(2) at element 2 would be 75, not 50).
TEST_F(DirMoveTest, InsideDayAddsOnlyToTheTrueRange)
{
    // At element 2 the upward move is 1.5 over true ranges 1 + 2, hence 50. The next value fits
    // sums that shed half before adding the new day: (0.75 + 0.5) / (1.5 + 2) = 0.357, rounded to
    // 36.
    bars({{10, 9.5f, 11, 11.5f}, {8, 8.5f, 9, 9.5f}, {9, 9, 10, 11}});
    pdi(2);
    EXPECT_EQ(result(), (Vec{0, 0, 50, 36}));
    mdi(2);
    EXPECT_EQ(result(), (Vec{0, 0, 0, 0}));
}

// Day 2's high rises by as much as its low falls: negative movement.
TEST_F(DirMoveTest, EqualMovesCountAsNegative)
{
    bars({{10, 9.5f, 10.5f}, {8, 8.5f, 7.5f}, {9, 9, 9}});
    pdi(1);
    EXPECT_EQ(result(), (Vec{0, 0, 0}));
    mdi(1);
    EXPECT_EQ(result(), (Vec{0, 0, 33}));   // 1 of a true range of 3
}

TEST_F(DirMoveTest, DxCombinesTheRoundedIndicators)
{
    Bars b = trending(30);
    bars(b);
    pdi(6);
    // result() copies run.p, which the next call writes over.
    Vec plus = result();
    mdi(6);
    Vec minus = result();
    dx(6);
    Vec p = result();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], 0) << i;
    for (int i = 6; i < 30; ++i) {
        double s = plus[i] + minus[i];
        // Uses the already rounded values: 30 and 10 give 100 * 20 / 40 = 50. A zero sum must give
        // 0.
        EXPECT_EQ(p[i], s != 0 ? R(100 * std::fabs(plus[i] - minus[i]) / s) : 0) << i;
    }
}

TEST_F(DirMoveTest, AdxZeroPrefixAndSmoothing)
{
    Bars b = trending(12);
    bars(b);
    dx(5);
    Vec d = result();
    adx(5);
    Vec p = result();
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(p[i], 0) << i;
    double S = (d[5] + d[6] + d[7] + d[8]) / 5.0;   // n - 1 values over n
    for (int i = 9; i < 12; ++i) {
        // S carries on unrounded; only the compared value is rounded.
        S = (d[i] + 4 * S) / 5;
        EXPECT_EQ(p[i], R(S)) << i;
        EXPECT_GT(p[i], 0) << i;
    }
    EXPECT_EQ(run.look_back, 10);
}

TEST_F(DirMoveTest, AdxrZeroPrefixAndRatios)
{
    Bars b = trending(20);
    bars(b);
    adx(5);
    Vec a = result();
    adxr(5);
    Vec p = result();
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(p[i], 0) << i;
    for (int i = 9; i <= 13; ++i) EXPECT_EQ(p[i], a[i]) << i;
    EXPECT_EQ(p[14], 0);   // divides by adx element 8, which is 0
    // The divisor lies n + 1 elements back, so element 15 is the first to divide by a nonzero adx,
    // element 9.
    for (int i = 15; i < 20; ++i) EXPECT_EQ(p[i], R(a[i] / a[i - 6] * 100.0)) << i;
    EXPECT_EQ(run.look_back, 15);
}

TEST_F(DirMoveTest, EveryElementIsAWholeNumber)
{
    const std::function<float(int16_t)> members[] = {pdi, mdi, dx, adx, adxr};
    Bars b = trending(120);
    for (int16_t n : {1, 2, 3, 7, 14, 30}) {
        for (size_t m = 0; m < std::size(members); ++m) {
            SCOPED_TRACE(testing::Message() << "member " << m << " n " << n);
            // Reloading refills run.p with sentinels, so the tail check covers this call alone.
            bars(b);
            members[m](n);
            for (float x : result()) ASSERT_EQ(x, std::floor(x));
            EXPECT_TRUE(tail_untouched());
        }
    }
}

TEST_F(DirMoveTest, ShortDataAndBadPeriods)
{
    struct Case {
        const char* what;
        int N;
        std::function<float()> call;
        // The period for pdi, mdi and dx, twice it for adx, three times for adxr, capped at
        // INT16_MAX. Periods below 1 leave the 2 that quotes() sets.
        int16_t look_back;
    } cases[] = {
        {"pdi(14) on 13", 13, [] { return pdi(14); }, 14},
        {"mdi(n) with n = N", 13, [] { return mdi(13); }, 13},
        {"pdi(n) with n = N", 13, [] { return pdi(13); }, 13},
        {"dx past N", 13, [] { return dx(14); }, 14},
        {"adx(7) on 13", 13, [] { return adx(7); }, 14},
        {"adxr(5) on 14", 14, [] { return adxr(5); }, 15},
        {"adxr 20000 saturates the look-back", 14, [] { return adxr(20000); }, INT16_MAX},
        {"pdi 0", 13, [] { return pdi(0); }, 2},
        {"mdi -1", 13, [] { return mdi(-1); }, 2},
        {"dx 0", 13, [] { return dx(0); }, 2},
        {"adx -5", 13, [] { return adx(-5); }, 2},
        {"adxr 0", 13, [] { return adxr(0); }, 2},
        {"N = 1", 1, [] { return adxr(1); }, 3},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        Bars b = trending(k.N);
        bars(b);
        EXPECT_EQ(k.call(), 0);
        // The array starts as sentinels, so zeros must be written even when there is nothing to
        // compute.
        EXPECT_EQ(result(), Vec(k.N, 0));
        EXPECT_EQ(run.look_back, k.look_back);
        EXPECT_TRUE(tail_untouched());
    }
}
