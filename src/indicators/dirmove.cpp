// Directional movement: pdi, mdi, dx, adx and adxr.  Each member rounds its
// elements to whole numbers, R(x) = floor(x + 0.5), so each stage works on
// the rounded values of the stage below.
//
// A member given fewer quotes than it needs (and pdi/mdi when n = N, whose
// seed would need the element N) raises the look-back and gives the zero
// result.  Periods below 1 give the zero result without raising it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "indicators/indicators.h"
#include "pmachine/stacks.h"
#include "shell/run.h"

namespace indicators {

using LD = long double;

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

}  // namespace indicators
