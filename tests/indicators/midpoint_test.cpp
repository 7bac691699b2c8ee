// The two-lane quick test of the kernels against the one-value test it
// stands for, over the edges of both of its ranges and random bit patterns.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/indicators.h"

#if defined(__SSE2__)
namespace {

using indicators::both_clear;
using indicators::clear_of_midpoints;

double of_bits(uint64_t sign, uint64_t exponent, uint64_t high, uint64_t low)
{
    return std::bit_cast<double>(sign << 63 | exponent << 52 | high << 29 | low);
}

TEST(BothClear, AgreesWithClearOfMidpointsAtTheEdges)
{
    const uint64_t m = uint64_t(1) << 28;
    std::vector<double> values;
    for (uint64_t sign : {0, 1})
        for (uint64_t exponent : {0, 1, 896, 897, 898, 1023, 1148, 1149, 1150, 1151, 2046, 2047})
            for (uint64_t high : {uint64_t(0), uint64_t(1), uint64_t(0x7fffff)})
                for (uint64_t low : {uint64_t(0), m - 65, m - 64, m - 1, m, m + 1, m + 64, m + 65, 2 * m - 1})
                    values.push_back(of_bits(sign, exponent, high, low));
    const double clear = 1.5;   // clear in either lane
    ASSERT_TRUE(clear_of_midpoints(clear));
    for (double x : values) {
        SCOPED_TRACE(std::to_string(std::bit_cast<uint64_t>(x)));
        bool want = clear_of_midpoints(x);
        EXPECT_EQ(both_clear(_mm_set_pd(clear, x)), want) << "low lane";
        EXPECT_EQ(both_clear(_mm_set_pd(x, clear)), want) << "high lane";
        EXPECT_EQ(both_clear(_mm_set_pd(x, x)), want) << "both lanes";
    }
}

TEST(BothClear, AgreesWithClearOfMidpointsOnRandomBits)
{
    uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int k = 0; k < 200000; ++k) {
        uint64_t a = next(), b = next();
        // Half of them with the low bits near the midpoint and a normal exponent.
        if (k % 2) {
            a = (a & ~((uint64_t(1) << 29) - 1)) | ((uint64_t(1) << 28) + (a % 160) - 80);
            a = (a & ~(uint64_t(0x7ff) << 52)) | ((880 + (a >> 40) % 300) << 52);
        }
        double x = std::bit_cast<double>(a), y = std::bit_cast<double>(b);
        ASSERT_EQ(both_clear(_mm_set_pd(y, x)), clear_of_midpoints(x) && clear_of_midpoints(y))
            << std::hex << a << " " << b;
    }
}

}  // namespace
#endif
