// linreg, slope, angle, corrcoef and sar.
#include <cmath>

#include "indicator_fixture.h"
#include "indicators/indicators.h"

using namespace indicators;

namespace {
using Vec = std::vector<float>;
}

class RegressionTest : public IndicatorTest {
protected:
    void SetUp() override
    {
        IndicatorTest::SetUp();
        // linreg() keeps the old figure when it has fewer than two points, so without this reset a
        // figure from an earlier test could pass for a new one.
        regression = {};
    }
};

// Zero for both bounds selects the whole array. angle() gives the slope in degrees: atan(2) =
// 63.43.
TEST_F(RegressionTest, FitsTheWholeArray)
{
    Vec a = {1, 3, 5, 7};
    quotes(a);
    float r = linreg(a.data(), 0, 0);
    EXPECT_EQ(result(), (Vec{1, 3, 5, 7}));
    EXPECT_EQ(r, 7);
    EXPECT_EQ(corrcoef(), 100);
    EXPECT_EQ(slope(run.p), 2);
    EXPECT_NEAR(angle(run.p), 63.43, 0.01);
}

TEST_F(RegressionTest, Bounds)
{
    // Points outside the window lie off the line y = 2x, so a fit that used
    // them would not give it.
    Vec a = {50, -40, 30, 0, 9, 9, 14, 16, 18, 20};
    struct Case {
        const char* what;
        int16_t from, to;
        float slope, last;
    } cases[] = {
        {"-3 to 0 fits elements 6 to 9", -3, 0, 2, 20},
        {"6 to 10", 6, 10, 2, 20},
        {"to past N is cut to N", 6, 300, 2, 20},
        {"-4 to -1 fits elements 5 to 7", -4, -1, 3.5f, 23.5f},
    };
    // The last case fits 9, 14, 16: slope (16 - 9) / 2 = 3.5 and mean 13 at element 6. The line
    // runs on past the window, so element 9 holds 13 + 3 * 3.5 = 23.5.
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        quotes(a);
        linreg(a.data(), k.from, k.to);
        EXPECT_NEAR(slope(run.p), k.slope, 1e-4);
        EXPECT_NEAR(run.p[9], k.last, 1e-3);
        EXPECT_TRUE(tail_untouched());
    }
}

TEST_F(RegressionTest, FewerThanTwoPointsKeepTheFigure)
{
    Vec line = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    quotes(line);
    linreg(line.data(), 0, 0);
    ASSERT_EQ(corrcoef(), 100);
    // Each pair leaves fewer than two usable points. The noise is no straight line, so a figure of
    // 100 can only be left over from the first fit.
    for (auto [from, to] : {std::pair<int16_t, int16_t>{-1, -1}, {3, 4}, {20, 30}, {5, 2}, {-20, 0}}) {
        SCOPED_TRACE(testing::Message() << from << " " << to);
        Vec noise = {4, -2, 7, 0, 1, 9, -5, 3, 3, 8};
        linreg(noise.data(), from, to);
        EXPECT_EQ(result(), Vec(10, 0));
        EXPECT_EQ(corrcoef(), 100);
    }
}

// A perfect line far into the data: a short fit must find it exactly.
TEST_F(RegressionTest, ShortFitFarIntoTheData)
{
    const int N = 5000;
    Vec a(N);
    // Multiples of 0.5 up to 5499.5 are exact in a float, so an error in the result comes from the
    // fit and not from the data.
    for (int i = 0; i < N; ++i) a[i] = 3000 + 0.5f * i;
    for (int16_t from : {-2, -7, -20, -100}) {
        SCOPED_TRACE(from);
        quotes(a);
        float r = linreg(a.data(), from, 0);
        EXPECT_FLOAT_EQ(slope(run.p), 0.5f);
        EXPECT_NEAR(r, a[N - 1], 1e-3);
        EXPECT_NEAR(corrcoef(), 100, 1e-3);
    }
}

TEST_F(RegressionTest, ConstantArrayHasNoSlopeAndFigureZero)
{
    Vec a(8, 4.25f);
    quotes(a);
    // Starting from a value other than 0 shows that flat data makes linreg() write the figure
    // rather than keep it.
    regression.figure = 55;
    linreg(a.data(), 0, 0);
    EXPECT_EQ(result(), Vec(8, 4.25f));
    EXPECT_EQ(slope(run.p), 0);
    EXPECT_EQ(corrcoef(), 0);
}

TEST_F(RegressionTest, FigureIsTheSquaredCorrelationInPercent)
{
    Vec a = {1, 2, 1, 3, 2, 4};
    quotes(a);
    linreg(a.data(), 0, 0);
    // x = 1..6: r = 0.8315..., r squared = 0.6914...
    double mx = 3.5, my = 13.0 / 6, sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < 6; ++i) {
        sxy += (i + 1 - mx) * (a[i] - my);
        sxx += (i + 1 - mx) * (i + 1 - mx);
        syy += (a[i] - my) * (a[i] - my);
    }
    EXPECT_NEAR(corrcoef(), sxy * sxy / (sxx * syy) * 100, 1e-3);
    EXPECT_NEAR(slope(run.p), sxy / sxx, 1e-5);
}

// The line starts at 11, the low of element 3. Later values move toward the high of the quote
// before: 11 + 0.02 * (14 - 11) = 11.06, and at the end 11.1588 + 0.04 * (18 - 11.1588) =
// 11.432448.
TEST_F(RegressionTest, SarFollowsARisingTrend)
{
    // Highs rise for three quotes, then one falls: the line starts at element 4.
    Vec h = {10, 11, 12, 13, 12.5f, 14, 16, 18, 19};
    Vec l = {8, 9, 10, 11, 11.5f, 13, 15, 17, 18};
    quotes(h, h, l);
    float step = 0.02f, max = 0.2f;
    sar(&step, &max);
    expect_near_all(result(), {0, 0, 0, 0, 11, 11, 11.06f, 11.1588f, 11.432448f}, 1e-4f);
}

// Here the start is the high of element 3. The next step aims at 16.5, the low of element 4, not
// at the earlier 15: 17 + 0.02 * (16.5 - 17) = 16.99.
TEST_F(RegressionTest, SarFollowsAFallingTrend)
{
    Vec h = {20, 19, 18, 17, 18.5f, 18};
    Vec l = {18, 17, 16, 15, 16.5f, 16};
    quotes(h, h, l);
    float step = 0.02f, max = 0.2f;
    sar(&step, &max);
    expect_near_all(result(), {0, 0, 0, 0, 17, 16.99f}, 1e-4f);
}

TEST_F(RegressionTest, SarAccelerationStopsAtTheMaximum)
{
    // The trend breaks at element 2; from element 4 on each quote's lower low
    // passes the extreme point: factor 0.1, then 0.2, then 0.25 (not 0.3).
    Vec h = {10, 11, 10.5f, 20, 30, 40, 50, 60};
    Vec l = {9, 10, 10, 19, 29, 39, 49, 59};
    quotes(h, h, l);
    float step = 0.1f, max = 0.25f;
    sar(&step, &max);
    // The steps are 10 + 0.1 * (30 - 10) = 12, then 12 + 0.2 * (40 - 12) = 17.6, then 17.6 + 0.25
    // * (50 - 17.6) = 25.7.
    expect_near_all(result(), {0, 0, 10, 10, 10, 12, 17.6f, 25.7f}, 1e-4f);
}

// Flat highs, highs that rise without a falling quote to break them, and a single quote: none of
// them gives the line a place to start.
TEST_F(RegressionTest, SarWithoutATrendIsZero)
{
    for (Vec h : {Vec(6, 5), Vec{5, 6, 7, 8, 9, 10}, Vec{5}}) {
        Vec l = h;
        for (auto& x : l) x -= 1;
        quotes(h, h, l);
        float step = 0.02f, max = 0.2f;
        EXPECT_EQ(sar(&step, &max), 0);
        EXPECT_EQ(result(), Vec(h.size(), 0));
        EXPECT_TRUE(tail_untouched());
    }
}
