// The kernel tests' price series: random walks of several scales, prices
// in cents with many float ties, whole numbers near 2^24, tiny and huge
// values, flat and zero stretches (kernels_test.cpp describes why each).
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kernel_series {

using Vec = std::vector<float>;

struct Series {
    std::string what;
    Vec h, l, c;
};

// A deterministic generator: uniform in [0, 1).
struct Lcg {
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

inline Series walk(const std::string& what, int n, uint32_t seed, float start, float step, float spread,
            float (*shape)(float) = nullptr)
{
    Lcg r{seed};
    Series s{what, Vec(n), Vec(n), Vec(n)};
    float price = start;
    for (int i = 0; i < n; ++i) {
        price += (r.next() - 0.5f) * step;
        float c = shape ? shape(price) : price;
        s.c[i] = c;
        s.h[i] = shape ? shape(price + r.next() * spread) : c + r.next() * spread;
        s.l[i] = shape ? shape(price - r.next() * spread) : c - r.next() * spread;
    }
    return s;
}

inline std::vector<Series> all_series()
{
    std::vector<Series> s;
    s.push_back(walk("walk near 50", 3000, 1, 50, 1.0f, 0.8f));
    s.push_back(walk("walk in cents", 3000, 2, 30, 0.4f, 0.3f, [](float x) { return std::round(x * 100) / 100; }));
    s.push_back(walk("whole numbers near 2^24", 2000, 3, 16777216.0f, 9, 5, [](float x) { return std::round(x); }));
    s.push_back(walk("small whole numbers", 2000, 4, 40, 6, 3, [](float x) { return std::round(std::fabs(x)); }));
    s.push_back(walk("tiny", 1500, 5, 3e-20f, 1e-21f, 1e-21f));
    s.push_back(walk("huge", 1500, 6, 4e20f, 1e19f, 1e19f));
    // Past 2^100 (an odd length): the kernels' plain loops, not the ones
    // that round ahead of their test.
    s.push_back(walk("past 2^100", 1501, 10, 5e30f, 2e29f, 1e29f));
    s.push_back(walk("crossing zero", 1500, 7, 0.5f, 0.6f, 0.2f));
    // Ranges and smoothed values below the normal floats, and sums that
    // reach the top of the floats, where no shortcut may round.
    s.push_back(walk("below the normal floats", 1500, 12, 1e-39f, 1e-41f, 2e-41f));
    s.push_back(walk("at the top of the floats", 1500, 13, 1e38f, 1e36f, 2e36f));
    // Closes in cents that stay unchanged on about half the days: the
    // averages of rsi then often fall exactly on float midpoints.
    for (float start : {0.35f, 7.5f, 30.0f, 412.0f}) {
        Series t = walk("cents, half the days unchanged, from " + std::to_string(start), 3000, 8, start, start / 40,
                        start / 60, [](float x) { return std::round(x * 100) / 100; });
        Lcg r{9};
        for (int i = 1; i < 3000; ++i)
            if (r.next() < 0.5f) t.c[i] = t.c[i - 1];
        s.push_back(t);
    }
    Series flat{"flat and zero stretches", Vec(400), Vec(400), Vec(400)};
    for (int i = 0; i < 400; ++i) {
        float level = i < 60 ? 0 : i < 150 ? 12.5f : i < 200 ? 0 : i < 300 ? 7 + (i % 7) : 3;
        flat.c[i] = flat.l[i] = level;
        flat.h[i] = i >= 320 ? level + 1 : level;
    }
    s.push_back(flat);
    return s;
}

}  // namespace kernel_series
