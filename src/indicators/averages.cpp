// Moving averages, momentum and oscillators: mov (simple, weighted,
// exponential), mo, roc, rsi, stoch, cci, macd and macdtrigger.
//
// "Stored" values are rounded to float at that point (the running totals and
// averages below are floats on purpose); everything else is long double.
// Periods below 1 give the zero result and leave the look-back alone.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "compiler/errors.h"
#include "indicators/indicators.h"
#include "pmachine/stacks.h"
#include "shell/run.h"

namespace indicators {

using LD = long double;

static void moving_simple(float* out, const float* a, int32_t N, int32_t n)
{
    float T = 0;
    for (int32_t i = 0; i < N; ++i) {
        T = store(LD(T) + a[i]);
        if (i > n - 1) {
            T = store(LD(T) - a[i - n]);
            out[i] = store(LD(T) / n);
        } else if (i == n - 1) {
            out[i] = store(LD(T) / n);
        }
    }
}

// Weights 1 .. n from the oldest element of the window; the divisor
// n(n + 1)/2 is exact (a 16-bit product would wrap from n = 181).
static void moving_weighted(float* out, const float* a, int32_t N, int32_t n)
{
    LD D = LD(n) * (n + 1) / 2;
    for (int32_t i = n - 1; i < N; ++i) {
        const float* w = a + (i - n + 1);
        float W = 0;
        for (int32_t j = 0; j < n; ++j) W = store(LD(W) + LD(j + 1) * w[j]);
        out[i] = store(LD(W) / D);
    }
}

// Seeded with the first element; element 0 stays 0 for every n.
static void moving_exponential(float* out, const float* a, int32_t N, int32_t n)
{
    float alpha = store(LD(2) / (n + 1));
    float beta = store(1 - LD(alpha));
    float E = a[0];   // n <= N, so N >= 1
    for (int32_t i = 1; i < N; ++i) {
        E = store(LD(E) * beta + LD(alpha) * a[i]);
        out[i] = i >= n - 1 ? E : 0;
    }
}

float mov_into(float* out, const float* a, int32_t N, int16_t n, int16_t type)
{
    zero_result(out, N);
    if (n >= 1) raise_look_back(n);
    // A period the data cannot fill gives 0 before the letter is looked at.
    if (n < 1 || n > N) return 0;
    int16_t letter = type >= 'a' && type <= 'z' ? static_cast<int16_t>(type - 'a' + 'A') : type;
    if (letter != 'S' && letter != 'W' && letter != 'E') script_error("Invalid 3rd parameter to mov()\n");
    if (letter == 'S') moving_simple(out, a, N, n);
    else if (letter == 'W') moving_weighted(out, a, N, n);
    else moving_exponential(out, a, N, n);
    return last_of(out, N);
}

float mov(float* a, int16_t n, int16_t type)
{
    return mov_into(run.p, a, active_length(), n, type);
}

float mo(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    zero_result(p, N);
    if (n < 1) return 0;
    raise_look_back(n);
    if (n > N) return 0;
    const float* c = run.c;
    for (int32_t i = n; i < N; ++i) {
        LD v = c[i];
        if (c[i - n] != 0) v = LD(c[i]) / c[i - n];
        p[i] = store(v * 100);
    }
    return last_of(p, N);
}

float roc_into(float* out, const float* a, int32_t N, int16_t n, int16_t type)
{
    zero_result(out, N);
    if (n < 1) return 0;
    raise_look_back(n);
    if (n > N) return 0;
    for (int32_t i = n; i < N; ++i) {
        float d = a[i - n];
        float x = store(LD(a[i]) - d);
        if (type == '%') out[i] = d != 0 ? store(LD(x) / d * 100) : 0;
        else out[i] = x;
    }
    return last_of(out, N);
}

float roc(float* a, int16_t n, int16_t type)
{
    return roc_into(run.p, a, active_length(), n, type);
}

// The ratio of the average gain to the sum of both averages, in percent;
// 0 where both averages are 0 (a flat start, and always for n of 1 or 2).
static float strength(float U, float D)
{
    LD s = LD(U) + D;
    return s != 0 ? store(LD(U) / s * 100) : 0;
}

float rsi(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    zero_result(p, N);
    if (n < 1 || n > N) return 0;
    raise_look_back(n);
    const float* c = run.c;
    auto gain = [c](int32_t i) { return c[i] > c[i - 1] ? LD(c[i]) - c[i - 1] : LD(0); };
    auto loss = [c](int32_t i) { return c[i] < c[i - 1] ? LD(c[i - 1]) - c[i] : LD(0); };
    float* U = get_iarray(N);
    float* D = get_iarray(N);
    LD inv = LD(1) / n;
    float G = 0;
    float L = 0;
    for (int32_t i = 1; i < n - 1; ++i) {
        G = store(LD(G) + gain(i));
        L = store(LD(L) + loss(i));
    }
    // The seed averages the changes of elements 1 to n - 2 over n.
    int32_t k = std::max<int32_t>(1, n - 1);
    if (k < N) {
        U[k] = store(LD(G) * inv);
        D[k] = store(LD(L) * inv);
        p[k] = strength(U[k], D[k]);
    }
    for (int32_t i = n; i < N; ++i) {
        D[i] = store((loss(i) + LD(D[i - 1]) * (n - 1)) * inv);
        U[i] = store((gain(i) + LD(U[i - 1]) * (n - 1)) * inv);
        p[i] = strength(U[i], D[i]);
    }
    free_iarray(D);
    free_iarray(U);
    return last_of(p, N);
}

// %K over k quotes, slowed over s; -1 marks elements without a value and
// windows without any range.
float stoch(int16_t k, int16_t s)
{
    int32_t N = active_length();
    float* p = run.p;
    zero_result(p, N);
    int32_t span = int32_t(k) + s;
    if (k < 1 || s < 1 || span > N) return 0;
    raise_look_back(span);
    const float* h = run.h;
    const float* l = run.l;
    const float* c = run.c;
    float* A = get_iarray(N);
    float* B = get_iarray(N);
    for (int32_t i = 0; i < span; ++i) p[i] = -1;
    for (int32_t i = k - 1; i < N; ++i) {
        float L = llv_window(l, i + 1, k);
        float H = hhv_window(h, i + 1, k);
        A[i] = store(LD(c[i]) - L);
        B[i] = store(LD(H) - L);
    }
    for (int32_t i = span - 2; i < N; ++i) {
        float S1 = 0;
        float S2 = 0;
        for (int32_t j = std::max<int32_t>(0, i - s + 1); j <= i; ++j) {
            S1 = store(LD(S1) + A[j]);
            S2 = store(LD(S2) + B[j]);
        }
        p[i] = S2 != 0 ? store(LD(S1) / S2 * 100) : -1;
    }
    float result = last_of(p, N);
    free_iarray(A);
    free_iarray(B);
    return result;
}

float cci(int16_t n)
{
    static constexpr double factor = 0.015;   // a 64-bit constant on purpose
    int32_t N = active_length();
    float* p = run.p;
    zero_result(p, N);
    if (n < 1 || n > N) return 0;
    raise_look_back(2 * int32_t(n) - 2);
    const float* h = run.h;
    const float* l = run.l;
    const float* c = run.c;
    float* dev = get_iarray(N);
    float* diff = get_iarray(N);
    float T = 0;   // running total of the typical prices
    float V = 0;   // running total of the deviations
    for (int32_t i = 0; i < N; ++i) {
        float tp = store((LD(h[i]) + l[i] + c[i]) / 3);
        T = store(LD(T) + tp);
        if (i < n - 1) continue;
        if (i > n - 1) T = store(LD(T) - (LD(h[i - n]) + l[i - n] + c[i - n]) / 3);
        float m = store(LD(T) / n);
        dev[i] = store(std::fabs(LD(m) - tp));
        diff[i] = store(LD(tp) - m);
        V = store(LD(V) + dev[i]);
        if (i < 2 * n - 2) continue;
        if (i > 2 * n - 2) V = store(LD(V) - dev[i - n]);
        float md = store(LD(V) / n);
        p[i] = md != 0 ? store(LD(diff[i]) / (LD(md) * factor)) : 0;
    }
    free_iarray(dev);
    free_iarray(diff);
    return last_of(p, N);
}

// The convergence/divergence of two exponential averages with the fixed
// factors 0.15 and 0.075, from element 25 on; its signal line (factor 0.2,
// seeded at element 25) goes to p1 from element 33 on.
float macd()
{
    int32_t N = active_length();
    float* p = run.p;
    float* p1 = run.p1;
    raise_look_back(34);
    zero_result(p, N);
    zero_result(p1, N);
    if (N < 1) return 0;
    const float* c = run.c;
    const float a1 = store(0.15), b1 = store(1 - LD(a1));
    const float a2 = store(0.075), b2 = store(1 - LD(a2));
    const float a3 = store(0.2), b3 = store(1 - LD(a3));
    float F = c[0];
    float S = c[0];
    float T = 0;
    for (int32_t i = 1; i < N; ++i) {
        F = store(LD(F) * b1 + LD(a1) * c[i]);
        S = store(LD(S) * b2 + LD(a2) * c[i]);
        float d = store(LD(F) - S);
        p[i] = i >= 25 ? d : 0;
        if (i == 25) T = d;
        if (i > 25) {
            T = store(LD(T) * b3 + LD(d) * a3);
            if (i >= 33) p1[i] = T;
        }
    }
    return p[N - 1];
}

// The signal value at the last element, as macd left it in p1.
float macdtrigger()
{
    int32_t N = active_length();
    return last_of(run.p1, N);
}

}  // namespace indicators
