// What the tests of kernels taken in steps share: series of quotes (a walk
// in cents with many ties, constant prices, a real security of the shared
// data), the schedules of days a stepped call advances to, and the bit for
// bit comparison of two calls' results.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstring>

#include "pml/datasource.h"

namespace steps_fixture {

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

inline float cents(float x)
{
    return std::round(x * 100) / 100;
}

// A random walk in cents from `start`, the close unchanged on about half the
// days and the high and low a few cents about it, so that many values repeat
// and land on float midpoints.
inline Series walk_in_cents(const std::string& what, int n, uint32_t seed, float start)
{
    Lcg r{seed};
    Series s{what, Vec(n), Vec(n), Vec(n)};
    float price = start;
    for (int i = 0; i < n; ++i) {
        if (r.next() < 0.5f) price = std::max(0.01f, price + (r.next() - 0.5f) * start / 25);
        s.c[i] = cents(price);
        s.h[i] = cents(price + r.next() * start / 60);
        s.l[i] = cents(std::max(0.0f, price - r.next() * start / 60));
    }
    return s;
}

// s with every price multiplied by `factor` (a power of two keeps the ties).
inline Series scaled(Series s, const std::string& what, float factor)
{
    s.what = what;
    for (Vec* a : {&s.h, &s.l, &s.c})
        for (float& x : *a) x *= factor;
    return s;
}

inline Series constant(int n, float level)
{
    return {"constant " + std::to_string(level) + " over " + std::to_string(n), Vec(n, level), Vec(n, level),
            Vec(n, level)};
}

// The first security of a real MetaStock directory of the shared data, or
// false when the directory is missing.
inline bool real_security(Series& s)
{
    const std::string dir = std::string(KEL_SHARED_DATA) + "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
    if (!std::filesystem::exists(dir)) return false;
    select_data_source(0);
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    if (!d) return false;
    SecurityRecord record;
    bool found = data_source.read_security(d, &record) == 1;
    SecurityHandle security = found ? data_source.open_security(d, &record, record.master_position) : nullptr;
    if (security) {
        data_source.security_info(security, &record);
        QuoteRecord q;
        while (data_source.read_quote(security, &q)) {
            s.h.push_back(q.high);
            s.l.push_back(q.low);
            s.c.push_back(q.close);
        }
        data_source.close_security(security);
        s.what = std::string("real security ") + record.symbol;
    }
    data_source.close_directory(d);
    return !s.c.empty();
}

// The days a stepped call advances to: blocks of `block` days up to the
// first at or past N, or (block 0) a random sequence from a fixed seed that
// also goes back or stays now and then.
inline std::vector<int32_t> days_to(int32_t block, int32_t N, uint32_t seed = 7)
{
    std::vector<int32_t> to;
    if (block > 0) {
        for (int32_t d = block;; d += block) {
            to.push_back(d);
            if (d >= N) break;
        }
        return to;
    }
    Lcg r{seed};
    for (int32_t d = 0; d < N;) {
        d = std::max(0, d + static_cast<int32_t>(r.next() * 21) - 3);
        to.push_back(d);
    }
    return to;
}

struct Schedule {
    const char* name;
    int32_t block;   // 0: random; -1: one block of N
};
constexpr Schedule schedules[] = {{"blocks of 1", 1},   {"blocks of 2", 2},   {"blocks of 3", 3},
                                  {"blocks of 7", 7},   {"blocks of 8", 8},   {"blocks of 13", 13},
                                  {"random days", 0},   {"one block of N", -1}};

// The days of schedule k over N quotes.
inline std::vector<int32_t> days_of(const Schedule& k, int32_t N)
{
    return days_to(k.block < 0 ? std::max(N, 1) : k.block, N);
}

inline bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// What a call of a kernel with one result leaves: p with the sentinels past
// N, the value's bits and the look-back.
struct Outcome {
    Vec p;
    uint32_t value = 0;
    int16_t look_back = 0;
};

inline void expect_same(const Outcome& got, const Outcome& want)
{
    EXPECT_EQ(got.value, want.value) << "the value";
    EXPECT_EQ(got.look_back, want.look_back) << "the look-back";
    ASSERT_EQ(got.p.size(), want.p.size());
    for (size_t i = 0; i < got.p.size(); ++i)
        if (!same_bits(got.p[i], want.p[i])) {
            ADD_FAILURE() << "p[" << i << "] " << got.p[i] << " instead of " << want.p[i];
            return;
        }
}

}  // namespace steps_fixture
