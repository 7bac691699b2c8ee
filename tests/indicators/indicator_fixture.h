// A run with quote arrays of the test's own, for calling the indicator
// handlers directly.  The result array carries a sentinel past N so that a
// test can check that nothing was written beyond the active length.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/run.h"

class IndicatorTest : public ::testing::Test {
protected:
    static constexpr float sentinel = 777.0f;
    static constexpr int spare = 4;   // elements past N in every array

    void SetUp() override { saved_ = run; }
    void TearDown() override { run = saved_; }

    // Loads closes c (and h, l, v when given; they default to c, c, 1).
    void quotes(std::vector<float> c, std::vector<float> h = {}, std::vector<float> l = {},
                std::vector<float> v = {})
    {
        size_t N = c.size();
        if (h.empty()) h = c;
        if (l.empty()) l = c;
        if (v.empty()) v.assign(N, 1.0f);
        c_ = pad(c);
        h_ = pad(h);
        l_ = pad(l);
        v_ = pad(v);
        o_ = pad(c);
        oi_ = pad(std::vector<float>(N, 0));
        dates_ = pad(std::vector<float>(N, 0));
        p_.assign(N + spare, sentinel);
        p1_.assign(N + spare, sentinel);
        run.c = c_.data();
        run.h = h_.data();
        run.l = l_.data();
        run.v = v_.data();
        run.o = o_.data();
        run.oi = oi_.data();
        run.dates = dates_.data();
        run.p = p_.data();
        run.p1 = p1_.data();
        run.capacity = static_cast<int16_t>(N + spare);
        run.quote_count = static_cast<int16_t>(N);
        run.active_length = static_cast<int16_t>(N);
        run.look_back = 2;
    }

    int N() const { return run.active_length; }
    std::vector<float> result() const { return std::vector<float>(run.p, run.p + N()); }
    std::vector<float> signal() const { return std::vector<float>(run.p1, run.p1 + N()); }
    bool tail_untouched() const
    {
        return std::all_of(p_.begin() + N(), p_.end(), [](float x) { return x == sentinel; });
    }

private:
    static std::vector<float> pad(std::vector<float> a)
    {
        a.resize(a.size() + spare, 0);
        return a;
    }

    ::Run saved_;
    std::vector<float> c_, h_, l_, v_, o_, oi_, dates_, p_, p1_;
};

// Element-wise comparison with a tolerance, reporting the first mismatch.
inline void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tol = 1e-5f)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}
