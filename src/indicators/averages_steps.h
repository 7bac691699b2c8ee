// The steps of the moving averages that the built-ins (averages.cpp) and
// their lane kernels share, each written once (averages_steps_inl.h over
// any value type).  Internal to the indicators.
#pragma once
#include "indicators/indicators.h"

namespace indicators {

using LD = long double;

#if defined(__SSE2__)
// float_precision of one value, x copied to both lanes (not a move that
// clears the upper lane, whose form some instruction-level tools do not know).
static inline double kept_float(double x)
{
    return _mm_cvtsd_f64(float_precision(_mm_set1_pd(x)));
}
#else
static inline double kept_float(double x)
{
    return float_precision(x);
}
#endif

#include "indicators/averages_steps_inl.h"

[[gnu::noinline, gnu::cold]] static float smooth_as_written(float E, float beta, float alpha, float x)
{
    return store(LD(E) * beta + LD(alpha) * x);
}

// The step whose sum s is not clear of midpoints.
static inline double smooth_settled(double E, double beta, double alpha, float x, double s)
{
    float r;
    if (rounds_as_written(s, r)) return r;
    return smooth_as_written(float(E), float(beta), float(alpha), x);
}

static inline double smooth_kept(double E, double beta, double alpha, float x)
{
    double s = smooth_sum<double>(E, beta, alpha, x);
    if (clear_of_midpoints(s)) [[likely]] return kept_float(s);
    return smooth_settled(E, beta, alpha, x, s);
}

}  // namespace indicators
