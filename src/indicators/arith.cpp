// Array arithmetic and window functions: element-by-element operations, the
// running total, the summaries of the last n elements, the midpoint band,
// `int` and the two crossing tests.  Also the helpers of the indicator
// contract that every family uses.
//
// Arithmetic runs in long double; a value is rounded to float where it is
// stored (an array element or a running total kept as a 32-bit real).
#include <algorithm>
#include <cstring>

#include "indicators/indicators.h"
#include "machine/machine.h"

namespace indicators {

int32_t active_length()
{
    return run.active_length > 0 ? run.active_length : 0;
}

void raise_look_back(int32_t span)
{
    // Spans such as 3n can pass the 16-bit range; the look-back saturates.
    span = std::min<int32_t>(span, INT16_MAX);
    if (span > run.look_back) run.look_back = static_cast<int16_t>(span);
}

float zero_result(float* out, int32_t N)
{
    if (N > 0) std::memset(out, 0, static_cast<size_t>(N) * sizeof(float));
    return 0;
}

template <typename Op>
static float elementwise(const float* a, const float* b, Op op)
{
    int32_t N = active_length();
    float* p = run.p;
    for (int32_t i = 0; i < N; ++i) p[i] = store(op(static_cast<long double>(a[i]), b[i]));
    return last_of(run.p, N);
}

float add(float* a, float* b)
{
    return elementwise(a, b, [](long double x, long double y) { return x + y; });
}

float sub(float* a, float* b)
{
    return elementwise(a, b, [](long double x, long double y) { return x - y; });
}

float mul(float* a, float* b)
{
    return elementwise(a, b, [](long double x, long double y) { return x * y; });
}

// A zero divisor gives x * 0 instead of the division, so no trap is raised.
static long double quotient(long double x, long double y)
{
    return y != 0 ? x / y : x * y;
}

float div(float* a, float* b)
{
    return elementwise(a, b, quotient);
}

float mulby(float* a, float* x)
{
    long double f = *x;
    int32_t N = active_length();
    for (int32_t i = 0; i < N; ++i) run.p[i] = store(a[i] * f);
    return last_of(run.p, N);
}

float divby(float* a, float* x)
{
    long double f = *x;
    int32_t N = active_length();
    for (int32_t i = 0; i < N; ++i) run.p[i] = store(quotient(a[i], f));
    return last_of(run.p, N);
}

float neg(float* a)
{
    int32_t N = active_length();
    for (int32_t i = 0; i < N; ++i) run.p[i] = -a[i];
    return last_of(run.p, N);
}

float cum(float* a)
{
    int32_t N = active_length();
    float* p = run.p;
    if (N > 0) p[0] = a[0];
    for (int32_t i = 1; i < N; ++i) p[i] = store(static_cast<long double>(p[i - 1]) + a[i]);
    return last_of(run.p, N);
}

float sum(float* a, int16_t n)
{
    int32_t N = active_length();
    int32_t k = N - n;
    if (n <= 0 || k < 0) return 0;
    float total = 0;   // stored after every addition
    for (int32_t i = k; i < N; ++i) total = store(static_cast<long double>(total) + a[i]);
    return total;
}

float hhv_window(const float* a, int32_t N, int32_t n)
{
    if (N <= 0) return 0;
    float r = a[N - 1];
    for (int32_t i = N - 1; i >= std::max<int32_t>(0, N - n); --i)
        if (a[i] > r) r = a[i];
    return r;
}

float llv_window(const float* a, int32_t N, int32_t n)
{
    if (N <= 0) return 0;
    float r = a[N - 1];
    for (int32_t i = N - 1; i >= std::max<int32_t>(0, N - n); --i)
        if (a[i] < r) r = a[i];
    return r;
}

float hhv(float* a, int16_t n)
{
    return hhv_window(a, active_length(), n);
}

float llv(float* a, int16_t n)
{
    return llv_window(a, active_length(), n);
}

// Element i is the midpoint of the window a[i - n + 1] .. a[i].  A period
// below 1 or above N leaves every element 0.
float mid(float* a, int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1 || n > N) return zero_result(p, N);
    for (int32_t i = 0; i < n - 1; ++i) p[i] = 0;
    for (int32_t i = n - 1; i < N; ++i) {
        long double L = llv_window(a, i + 1, n);
        long double H = hhv_window(a, i + 1, n);
        p[i] = store(L + (H - L) / 2);
    }
    return last_of(run.p, N);
}

// The integer result kind makes the pmachine truncate the value.
float int_(float* x)
{
    return *x;
}

// How many elements ago a and b last crossed; a difference of exactly 0 on
// either side of a pair is no crossing.  -1 when they never crossed.
float isect(float* a, float* b)
{
    int32_t N = active_length();
    for (int32_t i = N - 1; i >= 1; --i) {
        float d1 = store(static_cast<long double>(a[i]) - b[i]);
        float d0 = store(static_cast<long double>(a[i - 1]) - b[i - 1]);
        if ((d1 > 0 && d0 < 0) || (d1 < 0 && d0 > 0)) return store(N - 1 - i);
    }
    return -1;
}

float over(float* a, float* b)
{
    int32_t N = active_length();
    if (N > 0 && a[N - 1] > b[N - 1]) return isect(a, b);
    return -1;
}

}  // namespace indicators
