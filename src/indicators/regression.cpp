// Linear regression (linreg, slope, angle, corrcoef) and the trailing sar
// line that follows the first trend of the data and never reverses.
#include <cfloat>
#include <cmath>

#include "indicators/indicators.h"
#include "machine/machine.h"

namespace indicators {

Regression regression;

using LD = long double;

// num and den are stored as 32-bit reals, except where a value would not
// fit one (extreme data): it is then carried in extended precision instead
// of overflowing.
static LD store_fitting(LD x)
{
    return std::fabs(x) <= FLT_MAX ? LD(static_cast<float>(x)) : x;
}

// The least-squares line through a[from] .. a[to - 1], drawn over all N
// elements; x is the position counted from 1.  to = 0 means N; negative
// bounds count back from the last element; bounds past N are cut to N.
//
// The five sums are kept in extended precision.  Rounded to 32 bits after
// every addition they lose the fit of a short stretch far into the data:
// at x near 5000 the squares need more digits than a float has, and a
// 7-point slope comes out 40% wrong.  Exact in long double, the x sums make
// k * Sxx - Sx * Sx positive for every k > 1.
float linreg(float* a, int16_t from_arg, int16_t to_arg)
{
    int32_t N = active_length();
    float* p = run.p;
    zero_result(p, N);
    int32_t from = from_arg, to = to_arg;
    if (to == 0) to = N;
    if (from < 0) from = N - 1 + from;
    if (to < 0) to = N - 1 + to;
    if (to > N) to = N;
    LD Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0;
    int32_t k = 0;
    if (from >= 0 && to >= 0) {
        for (int32_t i = from; i < to; ++i) {
            ++k;
            LD x = i + 1;
            LD y = a[i];
            Sx += x;
            Sy += y;
            Syy += y * y;
            Sxx += x * x;
            Sxy += x * y;
        }
    }
    float slope = 0, icpt = 0;
    if (k > 1) {
        LD sxx = k * Sxx - Sx * Sx;
        slope = store((k * Sxy - Sx * Sy) / sxx);
        icpt = store((Sy - slope * Sx) / k);
        LD num = store_fitting(k * Sxy - Sx * Sy);
        LD den = store_fitting(sxx * (k * Syy - Sy * Sy));
        regression.figure = den != 0 ? store(num * num / den * 100.0f) : 0;
    }
    for (int32_t j = 0; j < N; ++j) p[j] = store(LD(j + 1) * slope + icpt);
    return last_of(p, N);
}

float slope(float* a)
{
    return store(LD(a[1]) - a[0]);
}

float angle(float* a)
{
    static constexpr double degrees = 57.29577951308232;
    return store(std::atan(LD(a[1]) - a[0]) * degrees);
}

float corrcoef()
{
    return regression.figure;
}

float sar(float* step_arg, float* max_arg)
{
    enum class Trend { none, rising, falling };
    int32_t N = active_length();
    const float* h = run.h;
    const float* l = run.l;
    float* p = run.p;
    const float step = *step_arg, max = *max_arg;
    float AF = step;
    zero_result(p, N);
    Trend trend = Trend::none;
    int32_t i0 = 1;
    for (; i0 < N; ++i0) {
        if (trend == Trend::rising) {
            if (h[i0] < h[i0 - 1]) break;
        } else if (trend == Trend::falling) {
            if (l[i0] > l[i0 - 1]) break;
        } else if (h[i0] > h[i0 - 1]) {
            trend = Trend::rising;
        } else if (l[i0] < l[i0 - 1]) {
            trend = Trend::falling;
        }
    }
    if (i0 >= N) return 0;
    bool rising = trend == Trend::rising;
    float EP;
    if (rising) {
        p[i0] = l[i0 - 1];
        EP = h[i0];
    } else {
        p[i0] = h[i0 - 1];
        EP = l[i0];
    }
    for (int32_t i = i0; i < N - 1; ++i) {
        float X = rising ? h[i] : l[i];
        p[i + 1] = store(LD(p[i]) + LD(AF) * (LD(X) - p[i]));
        float lim = rising ? std::fmin(l[i], l[i - 1]) : std::fmin(h[i], h[i - 1]);
        if (p[i + 1] > lim) p[i + 1] = lim;
        if (rising ? lim > EP : lim < EP) {
            LD next = LD(AF) + step;
            AF = next <= max ? store(next) : max;
            EP = lim;
        }
    }
    return p[N - 1];
}

}  // namespace indicators
