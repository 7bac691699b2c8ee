// The two smoothings of the directional movement family one step at a time,
// against the steps as written in long double, bit for bit.  The kernels
// round their smoothed values to whole percentages, which hides an error of
// a unit or two in the smoothed value itself from every test of the
// indicators; these tests see it.  The inputs tie often: the smoothing of
// prices in cents (where A (n - 1) / n is often exactly a float midpoint)
// and values built to be midpoints, with and without the day's term.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/processor.h"
#include "indicators/indicators.h"

namespace {

using LD = long double;

float wilder_as_written(float P, float DM, int32_t n)
{
    return static_cast<float>(LD(P) - LD(P) / n + DM);
}

float average_as_written(float S, float p, int32_t n)
{
    return static_cast<float>((p + LD(n - 1) * S) / n);
}

uint32_t bits_of(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// A deterministic generator: uniform in [0, 1).
struct Lcg {
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
    uint32_t below(uint32_t k)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint32_t>((uint64_t(state) * k) >> 32);
    }
};

// Whether the double value of the step lies near a float midpoint, where the
// kernels cannot take the double's rounding.
bool near_midpoint(double x)
{
    return !indicators::clear_of_midpoints(x);
}

struct Tally {
    int steps = 0, ties = 0, ties_with_term = 0;
};

// Checks one step both ways; false (and one failure) at the first mismatch.
bool check_wilder(float P, float DM, int32_t n, Tally& t)
{
    float ours = indicators::wilder_step(P, DM, n);
    float theirs = wilder_as_written(P, DM, n);
    ++t.steps;
    if (near_midpoint(double(P) * (double(n - 1) / n) + DM)) {
        ++t.ties;
        if (DM != 0) ++t.ties_with_term;
    }
    if (bits_of(ours) != bits_of(theirs)) {
        ADD_FAILURE() << "wilder_step(" << std::hexfloat << P << ", " << DM << ", " << std::defaultfloat << n
                      << ") = " << std::hexfloat << ours << " instead of " << theirs;
        return false;
    }
    // The same step in a lane of the kernels' AVX loop, beside two others.
    const float lane_P[3] = {P, DM, P}, lane_DM[3] = {DM, P, 0};
    float lanes[3];
    if (!indicators::wilder_steps_wide(lane_P, lane_DM, n, lanes)) return true;
    for (int k = 0; k < 3; ++k) {
        float expected = wilder_as_written(lane_P[k], lane_DM[k], n);
        if (bits_of(lanes[k]) == bits_of(expected)) continue;
        ADD_FAILURE() << "lane " << k << " of the AVX step (" << std::hexfloat << lane_P[k] << ", " << lane_DM[k]
                      << ", " << std::defaultfloat << n << ") = " << std::hexfloat << lanes[k] << " instead of "
                      << expected;
        return false;
    }
    return true;
}

bool check_average(float S, float p, int32_t n, Tally& t)
{
    float ours = indicators::average_step(S, p, n);
    float theirs = average_as_written(S, p, n);
    ++t.steps;
    if (near_midpoint(double(S) * (double(n - 1) / n) + double(p) * (1.0 / n))) {
        ++t.ties;
        if (p != 0) ++t.ties_with_term;
    }
    if (bits_of(ours) == bits_of(theirs)) return true;
    ADD_FAILURE() << "average_step(" << std::hexfloat << S << ", " << p << ", " << std::defaultfloat << n
                  << ") = " << std::hexfloat << ours << " instead of " << theirs;
    return false;
}

const int32_t periods[] = {1, 2, 3, 5, 6, 7, 10, 12, 14, 20, 28, 33, 150, 1000, 32767};

// A price walk rounded to `grid` (0 for none): its directional movement and
// true range are the days' terms of the Wilder smoothing.
struct Terms {
    std::string what;
    std::vector<float> plus, range;
};

Terms terms(const std::string& what, int days, uint32_t seed, float start, float step, float grid)
{
    Lcg r{seed};
    auto on_grid = [grid](float x) { return grid > 0 ? std::round(x / grid) * grid : x; };
    Terms t{what, {}, {}};
    float price = start, high = on_grid(start), low = high, close = high;
    for (int i = 0; i < days; ++i) {
        price += (r.next() - 0.5f) * step;
        float h = on_grid(price + r.next() * step), l = on_grid(price - r.next() * step);
        float up = h - high, down = low - l;
        t.plus.push_back(up > 0 && up > down ? up : 0);
        t.range.push_back(std::max({h - l, std::fabs(h - close), std::fabs(l - close)}));
        high = h;
        low = l;
        close = on_grid(price);
    }
    return t;
}

}  // namespace

// The smoothing of the movement and of the true range, chained as a kernel
// chains it (each step starts from the value as written).
TEST(DirmoveSteps, WilderOverPriceWalks)
{
    const Terms walks[] = {
        terms("cents near 30", 4000, 1, 30, 0.3f, 0.01f),
        terms("cents near 2", 4000, 2, 2, 0.05f, 0.01f),
        terms("eighths near 100", 3000, 3, 100, 1, 0.125f),
        terms("whole numbers near 2^20", 3000, 4, 1048576, 20, 1),
        terms("unrounded near 50", 3000, 5, 50, 1, 0),
        terms("tiny", 2000, 6, 1e-30f, 1e-31f, 0),
        terms("huge", 2000, 7, 1e30f, 1e29f, 0),
    };
    Tally t;
    for (const Terms& w : walks) {
        for (int32_t n : periods) {
            SCOPED_TRACE(w.what + ", n " + std::to_string(n));
            for (const std::vector<float>* days : {&w.plus, &w.range}) {
                float P = 0;
                for (float DM : *days) {
                    if (!check_wilder(P, DM, n, t)) break;
                    P = wilder_as_written(P, DM, n);
                }
            }
        }
    }
    EXPECT_GT(t.ties, 1000);
    EXPECT_GT(t.ties_with_term, 100);
    skip_without_avx2("the AVX2 smoothing step");
}

// Smoothed values built to tie: P = m 2^e with the odd part of n dividing m
// puts P (n - 1) / n on a float midpoint, exactly or nearly with the day's
// term; also terms far smaller or larger than P, zero, subnormal and near
// the top of the float range.
TEST(DirmoveSteps, WilderOnMidpoints)
{
    Lcg r{99};
    Tally t;
    for (int32_t n : periods) {
        SCOPED_TRACE("n " + std::to_string(n));
        int32_t odd = n;
        while (odd % 2 == 0) odd /= 2;
        for (int k = 0; k < 3000; ++k) {
            uint32_t m = (1u << 23) + r.below(1u << 23);
            m -= m % static_cast<uint32_t>(odd);
            if (m < (1u << 23)) m += static_cast<uint32_t>(odd);
            int e = static_cast<int>(r.below(60)) - 40;
            float P = std::ldexp(static_cast<float>(m), e - 23);
            float unit = std::ldexp(1.0f, e - 23);
            const float day_terms[] = {
                0,
                std::ldexp(static_cast<float>(r.below(1u << 20)), e - 23),   // on P's grid
                static_cast<float>(r.below(1u << 12)) * unit / 4,            // finer than P's grid
                P * r.next(),                                                // anywhere below P
                std::ldexp(static_cast<float>(1 + r.below(255)), e - 50),   // far smaller than P
                P * 40 * r.next(),                                           // far larger than P
            };
            for (float DM : day_terms)
                if (!check_wilder(P, DM, n, t)) return;
            // A P far smaller than the day's term, moving it by about half
            // its unit: a near miss of the midpoint, not a tie.
            float day = std::ldexp(static_cast<float>(m), e - 23);
            float small = static_cast<float>(std::ldexp(1.0, e - 24) * n / std::max(n - 1, 1));
            for (int j = 0; j < k % 7; ++j) small = std::nextafter(small, k % 2 ? 1.0f : 0.0f);
            if (!check_wilder(small, day, n, t)) return;
        }
        const float edges[][2] = {{0, 0}, {1e-45f, 0}, {3e-39f, 1e-45f}, {1.2e-38f, 0}, {1e-38f, 1e-38f},
                                  {3.4e38f, 0}, {3.3e38f, 1e37f}, {7, 0}, {7, 0.5f}, {12.25f, 0.0625f}};
        for (const auto& edge : edges)
            if (!check_wilder(edge[0], edge[1], n, t)) return;
    }
    EXPECT_GT(t.ties, 1000);
    EXPECT_GT(t.ties_with_term, 100);
    skip_without_avx2("the AVX2 smoothing step");
}

// The average index over whole-number percentages, chained as adx chains
// it, and averages built to tie or nearly tie.
TEST(DirmoveSteps, AverageOfWholePercentages)
{
    Lcg r{7};
    Tally t;
    for (int32_t n : periods) {
        SCOPED_TRACE("n " + std::to_string(n));
        float S = 0;
        for (int k = 0; k < 4000; ++k) {
            float p = static_cast<float>(k % 500 < 20 ? 0 : r.below(101));
            if (!check_average(S, p, n, t)) return;
            S = average_as_written(S, p, n);
        }
        for (int k = 0; k < 3000; ++k) {
            int e = static_cast<int>(r.below(12)) - 4;
            float Sm = std::ldexp(static_cast<float>((1u << 23) + r.below(1u << 23)), e - 23);
            float p = static_cast<float>(k % 3 == 0 ? 0 : r.below(101));
            if (!check_average(Sm, p, n, t)) return;
        }
        // Near misses: an exact p / n pushed toward a midpoint by a tiny S,
        // and a huge S on a midpoint pushed off it by p.
        int32_t odd = n;
        while (odd % 2 == 0) odd /= 2;
        for (int k = 0; k < 400; ++k) {
            float p = static_cast<float>(odd * (1 + static_cast<int32_t>(r.below(3))));
            if (p > 1e6f) break;
            double q = double(p) / n;
            int e = std::ilogb(q);
            float tiny = static_cast<float>(std::ldexp(1.0, e - 24) * n / (n - 1 > 0 ? n - 1 : 1));
            float S = std::nextafter(tiny, k % 2 ? 1.0f : 0.0f);
            for (int j = 0; j < k % 5; ++j) S = std::nextafter(S, 1.0f);
            if (!check_average(S, p, n, t)) return;
            uint32_t m = (1u << 23) + r.below(1u << 23);
            m -= m % static_cast<uint32_t>(odd);
            if (m < (1u << 23)) m += static_cast<uint32_t>(odd);
            float huge = std::ldexp(static_cast<float>(m), 27 + static_cast<int>(r.below(40)));
            if (!check_average(huge, static_cast<float>(1 + r.below(100)), n, t)) return;
        }
        const float edges[][2] = {{0, 0}, {0, 1}, {0, 100}, {1e-45f, 0}, {1e-40f, 3}, {1.5f, 0}, {3.3e38f, 100}};
        for (const auto& edge : edges)
            if (!check_average(edge[0], edge[1], n, t)) return;
    }
    EXPECT_GT(t.ties, 1000);
    EXPECT_GT(t.ties_with_term, 100);
}
