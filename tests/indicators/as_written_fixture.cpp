// The indicator kernels of the screen as they were first written: every
// step in long double, rounded to float where a value is stored.  The
// kernels kel runs now compute in float and double where that gives the
// same bits; kernels_test.cpp holds them to these, bit for bit.
#include "indicators_as_written.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "indicators/indicators.h"
#include "machine/errors.h"
#include "pmachine/stacks.h"
#include "shell/run.h"

namespace as_written {

using namespace indicators;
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


static float mov_into_(float* out, const float* a, int32_t N, int16_t n, int16_t type)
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
    return mov_into_(run.p, a, active_length(), n, type);
}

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


static constexpr float hundred = 100.0f;
static constexpr float half = 0.5f;

// In double: for a float x, or a float times 100, x + 0.5 is exact there
// (a float above 2^52 is an even whole number), so the result is the same as
// in long double, without the x87 rounding-mode switches of a long double
// floor.
static float whole(double x)
{
    return store(std::floor(x + half));
}

enum class Direction { plus, minus };

// The day's directional movement of one direction and the true range.
static void movement(float* DM, float* TR, int32_t N, Direction dir)
{
    const float* h = run.h;
    const float* l = run.l;
    const float* c = run.c;
    for (int32_t i = 1; i < N; ++i) {
        float up = store(LD(h[i]) - h[i - 1]);
        float dn = store(LD(l[i]) - l[i - 1]);
        float a = std::fabs(dn);
        float pdm = 0, mdm = 0;
        if (up > 0) {
            if (dn < 0) {
                if (up > a) pdm = up;
                else mdm = a;   // equal moves count as negative movement
            } else {
                pdm = up;
            }
        } else if (dn < 0) {
            mdm = a;
        }
        DM[i] = dir == Direction::plus ? pdm : mdm;
        TR[i] = store(std::max({std::fabs(LD(h[i]) - l[i]), std::fabs(LD(h[i]) - c[i - 1]),
                                std::fabs(LD(l[i]) - c[i - 1])}));
    }
}

// pdi or mdi into X (N elements): Wilder's smoothing of the movement over
// the true range, in percent, from element n on.
static void indicator(float* X, int32_t N, int32_t n, Direction dir)
{
    if (n >= N) {
        zero_result(X, N);
        return;
    }
    float* DM = get_iarray(N);
    float* TR = get_iarray(N);
    movement(DM, TR, N, dir);
    float P = 0, T = 0;
    X[0] = 0;
    for (int32_t i = 1; i <= n; ++i) {
        P = store(LD(P) + DM[i]);
        T = store(LD(T) + TR[i]);
        X[i] = 0;
    }
    for (int32_t i = n; i < N; ++i) {
        X[i] = T != 0 ? whole(store(LD(P) / T * hundred)) : 0;
        if (i + 1 < N) {
            P = store(LD(P) - LD(P) / n + DM[i + 1]);
            T = store(LD(T) - LD(T) / n + TR[i + 1]);
        }
    }
    free_iarray(TR);
    free_iarray(DM);
}

static float directional(int16_t n, Direction dir)
{
    int32_t N = active_length();
    if (n < 1) return zero_result(run.p, N);
    raise_look_back(n);
    indicator(run.p, N, n, dir);
    return last_of(run.p, N);
}

float pdi(int16_t n)
{
    return directional(n, Direction::plus);
}

float mdi(int16_t n)
{
    return directional(n, Direction::minus);
}

float dx(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1) return zero_result(p, N);
    raise_look_back(n);
    if (n > N) return zero_result(p, N);
    float* A = get_iarray(N);
    indicator(A, N, n, Direction::plus);
    indicator(p, N, n, Direction::minus);
    std::fill(p, p + n, 0.0f);
    for (int32_t i = n; i < N; ++i) {
        float s = store(LD(A[i]) + p[i]);
        p[i] = s != 0 ? whole(store(hundred * (std::fabs(LD(A[i]) - p[i]) / s))) : 0;
    }
    free_iarray(A);
    return p[N - 1];
}

float adx(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1) return zero_result(p, N);
    raise_look_back(2 * int32_t(n));
    if (2 * int32_t(n) > N) return zero_result(p, N);
    dx(n);
    // The seed averages the n - 1 index values of elements n to 2n - 2 over n.
    float S = 0;
    for (int32_t i = n; i <= 2 * n - 2; ++i) {
        S = store(LD(S) + p[i]);
        p[i] = 0;
    }
    S = store(LD(S) / n);
    for (int32_t i = 2 * n - 1; i < N; ++i) {
        S = store((p[i] + LD(n - 1) * S) / n);
        p[i] = whole(S);
    }
    return p[N - 1];
}

float adxr(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1) return zero_result(p, N);
    raise_look_back(3 * int32_t(n));
    if (3 * int32_t(n) > N) return zero_result(p, N);
    adx(n);
    float* A = get_iarray(N);
    std::memcpy(A, p, static_cast<size_t>(N) * sizeof(float));
    for (int32_t i = 3 * n - 1; i < N; ++i) {
        float q = A[i - n - 1];
        float ratio = q != 0 ? store(LD(A[i]) / q) : 0;
        p[i] = whole(double(ratio) * hundred);
    }
    free_iarray(A);
    return p[N - 1];
}

}  // namespace as_written
