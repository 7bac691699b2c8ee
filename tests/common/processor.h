// What the processor running the tests has of the instruction sets kel's
// wide paths are built for, and the reasons a test gives where it cannot
// take one of them.  kel picks each path at run time; its tests must pass
// on any x86-64 processor, taking what this one has.
#pragma once
#include <gtest/gtest.h>

constexpr const char* NO_AVX2 = "this processor lacks AVX2";
constexpr const char* NO_AVX512 = "this processor lacks AVX-512 (F, DQ, BW, VL)";
// Where the lane kernels of the target taken (the best, or KEL_LANES_TARGET's)
// are missing.
constexpr const char* NO_LANES = "this processor lacks AVX2, or KEL_LANES_TARGET names a target it lacks";

inline bool processor_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The end of a test that takes a path both ways, portable and AVX2: where
// the processor lacks AVX2 the test is marked skipped, with the reason (a
// failure of the portable way still fails it).
inline void skip_without_avx2(const char* path)
{
    if (!processor_has_avx2()) GTEST_SKIP() << path << " not taken: " << NO_AVX2 << " (the portable way passed)";
}
